// Draw-operation table.
#pragma once

void DRAWselectTable();
