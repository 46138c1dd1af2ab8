/*
 * Reads a target step and pass from the environment on first use, then counts matching calls and
 * kills the process at that pass.
 */
#include "Extensions/CrashPoint.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace vessa {

namespace {

struct Target {
    std::string step;
    long pass = 1;
    std::atomic<long> seen{0};
    bool armed = false;
};

Target& target() {
    // Never deleted, so a crash point reached during static destruction can still use it.
    static Target* const t = [] {
        auto* made = new Target;
        const char* value = std::getenv("VESSA_TEST_KILL_AT");
        if (!value || !*value) return made;
        std::string text(value);
        if (const auto hash = text.rfind('#'); hash != std::string::npos) {
            // "copy#3" gives pass 3 and step "copy"; "copy#x" parses as 0 and stays unarmed.
            made->pass = std::strtol(text.c_str() + hash + 1, nullptr, 10);
            text.resize(hash);
        }
        made->step = text;
        made->armed = !text.empty() && made->pass >= 1;
        return made;
    }();
    return *t;
}

} // namespace

void crashPoint(const char* step) {
    Target& t = target();
    if (!t.armed || t.step != step) return;
    // fetch_add returns the old count, so for pass 3 only the call that reads 2 goes on, even with
    // racing threads.
    if (t.seen.fetch_add(1) + 1 != t.pass) return;
    // Said first, so a test can tell the kill happened where it asked.
    static const char said[] = "crash point reached\n";
    (void)!::write(2, said, sizeof said - 1);
    ::kill(::getpid(), SIGKILL);
}

} // namespace vessa
