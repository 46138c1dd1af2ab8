// FFTW's planner is not thread-safe: every plan creation and destruction in the process takes
// this one mutex (the log-mel front end and the spectrogram code alike). Executing a plan on
// new arrays needs no lock.
#pragma once

#include <mutex>

namespace vessa {

std::mutex& fftwPlannerMutex();

} // namespace vessa
