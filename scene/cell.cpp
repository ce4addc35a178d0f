/*
 * Gives the cell table's start and stop hooks empty bodies, so calling either changes nothing.
 */
#include "scene/cell.h"

void CELLstartup() {}
void CELLshutdown() {}
