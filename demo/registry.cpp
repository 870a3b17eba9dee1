#include "demo.h"

void demoRegistry(Demo&) {}
