// Lumbra: scans VST 3 plug-in folders (or single bundles) in a process of its own and prints one
// JSON line per insert effect, then a done line. Before each bundle is loaded it says which one it
// is on, so that when a plug-in crashes or hangs this process, the reader knows which bundle to
// blame and where to go on; a missing done line means an incomplete scan.
#include "Features/VST3/Host/VST3Host.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// The JSON lines' own descriptor. Standard output itself is pointed at stderr, so whatever a
// plug-in prints can never land inside (or between) our lines.
int gJsonFd = STDOUT_FILENO;
int gWritten = 0;

// One write per line, so a reader never sees half a line from us.
void writeLine(const std::string& line) {
    const char* data = line.data();
    size_t left = line.size();
    while (left > 0) {
        const ssize_t n = write(gJsonFd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
}

std::string jsonEscape(const char* text) {
    std::string out;
    std::string_view in(text);
    out.reserve(in.size() + 8);
    for (const char ch : in) {
        const auto byte = static_cast<unsigned char>(ch);
        switch (byte) {
        case 0x22: out += "\\\""; break;
        case 0x5C: out += "\\\\"; break;
        case 0x0A: out += "\\n"; break;
        case 0x0D: out += "\\r"; break;
        case 0x09: out += "\\t"; break;
        default:
            if (byte < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                out += escaped;
            } else {
                out += ch;  // UTF-8 sequences and 0x7F pass through unchanged
            }
        }
    }
    return out;
}

void foundCb(void*, const char* bundlePath, const char* classID, const char* name, const char* vendor,
             const char* subCategories) {
    std::string line = "{\"event\":\"effect\",\"bundlePath\":\"" + jsonEscape(bundlePath) + "\",\"classID\":\"" +
                       jsonEscape(classID) + "\",\"name\":\"" + jsonEscape(name) + "\",\"vendor\":\"" +
                       jsonEscape(vendor) + "\",\"subCategories\":\"" + jsonEscape(subCategories) + "\"}\n";
    writeLine(line);
    ++gWritten;
}

// Printed before the bundle is loaded: if the process dies now, this bundle is the culprit.
void bundleCb(void*, const char* bundlePath) {
    writeLine("{\"event\":\"bundle\",\"bundlePath\":\"" + jsonEscape(bundlePath) + "\"}\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        static constexpr char usage[] = "usage: Lumbra <searchPath1> [searchPath2 ...]\n";
        ssize_t ignored = write(STDERR_FILENO, usage, sizeof usage - 1);
        (void)ignored;
        return 2;
    }
    const int json = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (json >= 0 && dup2(STDERR_FILENO, STDOUT_FILENO) >= 0) gJsonFd = json;
    std::setvbuf(stdout, nullptr, _IONBF, 0);

    vst3_scan_reporting(argv + 1, argc - 1, bundleCb, foundCb, nullptr);
    writeLine("{\"event\":\"done\",\"found\":" + std::to_string(gWritten) + "}\n");
    return 0;
}
