// How the model's OpenMP threads behave in the program, with nothing set in the environment.
#pragma once

namespace vessa {

// OpenMP reads its settings once, from the environment, before main runs, and offers no call to
// change its wait policy afterwards. Unless the user set them, the program starts itself once
// more with waiting threads that sleep instead of spinning (spinning made the model several
// times slower on a busy machine) and one core left for the GUI and the audio output. Returns
// only when the program runs as it should (or cannot start itself again): call it first in main.
void settleThreadPolicy(char** argv);

} // namespace vessa
