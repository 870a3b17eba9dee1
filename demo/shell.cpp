#include "demo.h"

void demoShell(Demo&) {}
