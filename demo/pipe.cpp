#include "demo.h"

void demoPipe(Demo&) {}
