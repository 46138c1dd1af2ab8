// CrashPoint: named places in the steps that change users' files and the library, where a test
// can have the process killed outright (SIGKILL, no clean-up of any kind) to show what a crash at
// exactly that moment leaves behind. VESSA_TEST_KILL_AT holds "step" (the first pass) or
// "step#N" (the N-th pass, counted from 1). Without the variable a crash point costs one load.
#pragma once

namespace vessa {

void crashPoint(const char* step);

} // namespace vessa
