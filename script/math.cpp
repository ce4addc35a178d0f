#include "script/math.h"

void MATHseedRandom() {}
void MATHseedRandom2FromTime() {}
