#include "App/ThreadPolicy.h"

#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace vessa {

void settleThreadPolicy(char** argv) {
    if (std::getenv("OMP_WAIT_POLICY")) return; // set by the user, or by the start before this one
    setenv("OMP_WAIT_POLICY", "PASSIVE", 0);
    cpu_set_t usable;
    CPU_ZERO(&usable);
    if (!std::getenv("OMP_NUM_THREADS") && sched_getaffinity(0, sizeof usable, &usable) == 0 && CPU_COUNT(&usable) > 1) {
        char count[16];
        std::snprintf(count, sizeof count, "%d", CPU_COUNT(&usable) - 1);
        setenv("OMP_NUM_THREADS", count, 0);
    }
    execv("/proc/self/exe", argv);
    // Still here: the program runs on with OpenMP's defaults.
    std::perror("Vessa could not restart itself with its thread settings");
}

} // namespace vessa
