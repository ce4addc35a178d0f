// Cell table: sprites and script tasks.
#pragma once

void CELLstartup();
void CELLshutdown();
