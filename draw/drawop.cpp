#include "draw/drawop.h"

void DRAWselectTable() {}
