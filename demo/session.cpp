#include "demo.h"

void demoSession(Demo&) {}
