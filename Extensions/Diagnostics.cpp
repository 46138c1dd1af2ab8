#include "Extensions/Diagnostics.h"

#include <mutex>

namespace vessa::diag {

void line(std::string_view prefix, std::string_view text) {
    // One lock so lines from several threads never interleave.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fwrite(prefix.data(), 1, prefix.size(), stdout);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace vessa::diag
