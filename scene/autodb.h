// AutoDB sequencer.
#pragma once

void ADBupdate(int advance, int slot);
