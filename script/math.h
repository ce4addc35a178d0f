// Random numbers and maths tables.
#pragma once

void MATHseedRandom();
void MATHseedRandom2FromTime();
