/*
 * Hands out the one process-wide planner mutex, created thread-safely on first use.
 */
#include "Services/Preprocess/FftwPlanner.h"

namespace vessa {

std::mutex& fftwPlannerMutex() {
    static std::mutex mutex;
    return mutex;
}

} // namespace vessa
