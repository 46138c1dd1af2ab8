/*
 * Asks the linked OpenBLAS which threading model it was built with, once per process however many
 * threads call, and logs a warning unless the answer is OpenMP.
 */
#include "Services/Glap/Tensor/Tensor.h"

#include "Extensions/Diagnostics.h"

#include <cblas.h>

#include <mutex>
#include <string>

namespace vessa::glap {

void checkBlasThreading() {
    static std::once_flag once;
    std::call_once(once, [] {
        // 0 = sequential, 1 = pthreads, 2 = OpenMP.
        const int mode = openblas_get_parallel();
        if (mode != 2)
            diag::warning("OpenBLAS is not the OpenMP build (parallel mode " + std::to_string(mode) +
                          "): model GEMMs may oversubscribe the cores");
    });
}

} // namespace vessa::glap
