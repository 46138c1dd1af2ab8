// Lumbra end to end: its command line, exit codes and JSON lines, run as the app runs it.
#include "tests/Features/VST3/Vst3TestSupport.h"

#include <QTemporaryDir>

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <string>

using namespace vst3test;

namespace {

// Tells the two ways a process can end apart: a normal exit sets exitCode and leaves signal at 0,
// while death by a signal sets signal and leaves exitCode at -1.
struct LumbraRun {
    std::string out, err;
    int exitCode = -1;  // -1 when ended by a signal
    int signal = 0;
};

// Runs Lumbra with stdin from /dev/null; kills it after `timeoutMs`.
LumbraRun runLumbra(const std::vector<std::string>& args, int timeoutMs = 20000) {
#if defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer a crashing plug-in would end Lumbra with the sanitizer's report and
    // exit code 1; the crash must reach the test as the signal the app sees. Set once, before any
    // fork: the running process read its own options at start.
    static const bool segvPassesThrough = [] {
        const char* given = std::getenv("ASAN_OPTIONS");
        std::string options = given ? given : "";
        // The new setting is appended with a colon, so options already given by the environment
        // are kept. For example "detect_leaks=0" becomes "detect_leaks=0:handle_segv=0". The child
        // gets the result because execv passes on the current environment.
        options += options.empty() ? "handle_segv=0" : ":handle_segv=0";
        return ::setenv("ASAN_OPTIONS", options.c_str(), 1) == 0;
    }();
    EXPECT_TRUE(segvPassesThrough);
#endif
    int outPipe[2], errPipe[2];
    EXPECT_EQ(pipe(outPipe), 0);
    EXPECT_EQ(pipe(errPipe), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        // The child needs only the write ends, which are now its stdout and stderr.
        close(outPipe[0]);
        close(errPipe[0]);
        std::vector<char*> argv{const_cast<char*>(LUMBRA_EXE)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(LUMBRA_EXE, argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the test process, which exit would run and flush a second time. 127 is the shell's
        // code for a command that could not be run.
        _exit(127);
    }
    // The parent must drop its copies of the write ends. While one is open, read never reports the
    // end of the stream and the loop below would not finish.
    close(outPipe[1]);
    close(errPipe[1]);
    LumbraRun run;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int open = 2;
    bool killed = false;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        // The kill is sent once, and the loop goes on afterwards to collect what was written
        // before it. The pipes then reach their end because the process is gone.
        if (left <= 0 && !killed) {
            kill(pid, SIGKILL);
            killed = true;
        }
        // Once the deadline has passed the wait becomes 100 ms, since a negative timeout would
        // make poll block without limit.
        if (poll(fds, 2, left > 0 ? static_cast<int>(left) : 100) < 0) break;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP counts too: a closed pipe with no data left may report only that, and read
            // has to be called to see the end.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                // poll ignores entries with a negative descriptor, so the finished pipe drops out
                // while the other is still read.
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? run.out : run.err).append(buffer, static_cast<size_t>(n));
            }
        }
    }
    int status = 0;
    // Waiting comes after both pipes are drained. The other way round, a child with more output
    // than a pipe holds would block on writing while the parent waited for it.
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    return run;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    size_t start = 0;
    for (size_t at; (at = text.find('\n', start)) != std::string::npos; start = at + 1) result.push_back(text.substr(start, at - start));
    // An unfinished last line gets a visible mark, so comparisons with it fail: "a\nb" gives "a"
    // and "b<no line feed>". Empty text gives no lines.
    if (start < text.size()) result.push_back(text.substr(start) + "<no line feed>");
    return result;
}

// The path goes in unescaped, so this fits only paths without quotes, backslashes or control
// characters.
std::string bundleLine(const std::string& path) { return "{\"event\":\"bundle\",\"bundlePath\":\"" + path + "\"}"; }

// The lines without the "bundle" lines that say which bundle comes next.
std::vector<std::string> effectAndDoneLines(const std::string& text) {
    // rfind with position 0 can match only at the start of the line, so it serves as a prefix
    // test.
    std::vector<std::string> result;
    for (const std::string& line : lines(text))
        if (line.rfind("{\"event\":\"bundle\"", 0) != 0) result.push_back(line);
    return result;
}

}  // namespace

TEST(Lumbra, NoArgumentsPrintsUsageAndExitsTwo) {
    const LumbraRun run = runLumbra({});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "usage: Lumbra <searchPath1> [searchPath2 ...]\n");
}

TEST(Lumbra, EmptyOrMissingFolderGivesOnlyTheDoneLine) {
    QTemporaryDir empty;
    // A folder that does not exist is treated like an empty one: exit code 0 and a count of 0, not
    // an error.
    for (const std::string& folder : {empty.path().toStdString(), std::string("/nonexistent/vst3")}) {
        const LumbraRun run = runLumbra({folder});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, "{\"event\":\"done\",\"found\":0}\n");
    }
}

TEST(Lumbra, EscapesValuesAndKeepsUtf8BytesAndSlashes) {
    const LumbraRun run = runLumbra({fixtures("lumbra-escape")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string expected = "{\"event\":\"effect\",\"bundlePath\":\"" + fixtures("lumbra-escape/Escape.vst3") +
                                 "\",\"classID\":\"4D494E4942554E444C45000000000001\","
                                 "\"name\":\"Quote\\\" Back\\\\slash /path \xC3\xA9\","
                                 "\"vendor\":\"Tab\\tNL\\nCR\\r\\u0001 end\",\"subCategories\":\"Fx|Delay\"}";
    EXPECT_EQ(lines(run.out), (std::vector<std::string>{bundleLine(fixtures("lumbra-escape/Escape.vst3")), expected,
                                                         "{\"event\":\"done\",\"found\":1}"}));
}

TEST(Lumbra, TwoFoldersInOrderWithOneCount) {
    const LumbraRun run = runLumbra({fixtures("lumbra-print"), fixtures("lumbra-escape")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto got = effectAndDoneLines(run.out);
    ASSERT_EQ(got.size(), 3u) << run.out;
    EXPECT_NE(got[0].find("\"name\":\"Chatty\""), std::string::npos);
    EXPECT_NE(got[1].find("Escape.vst3"), std::string::npos);
    EXPECT_EQ(got[2], "{\"event\":\"done\",\"found\":2}");
    // The same folders the other way round must swap the effects, which shows that the order
    // follows the arguments and not the names.
    const LumbraRun reversed = runLumbra({fixtures("lumbra-escape"), fixtures("lumbra-print")});
    const auto other = effectAndDoneLines(reversed.out);
    ASSERT_EQ(other.size(), 3u);
    EXPECT_NE(other[0].find("Escape.vst3"), std::string::npos);
}

TEST(Lumbra, PluginPrintsStayOffTheJson) {
    const LumbraRun run = runLumbra({fixtures("lumbra-print")});
    ASSERT_EQ(run.exitCode, 0);
    // A single stray print on stdout would break a reader that parses it line by line, so every
    // line has to start like an event. The plug-in's text is expected on stderr instead.
    for (const auto& line : lines(run.out)) EXPECT_EQ(line.rfind("{\"event\":", 0), 0u) << line;
    EXPECT_NE(run.err.find("chatty plug-in says hello from GetPluginFactory"), std::string::npos);
    EXPECT_NE(run.err.find("raw chatter"), std::string::npos);
}

TEST(Lumbra, NamesEachBundleBeforeLoadingItSoACrashOrHangPointsAtIt) {
    struct Row {
        const char* folder;
        const char* bundle;
        int signal;
        int timeoutMs;
    };
    // The crash ends Lumbra by its own SIGSEGV, but the SIGKILL of the hang comes from runLumbra's
    // timeout. Those 1500 ms must be enough to scan the good bundle and name the bad one.
    for (const Row& row : {Row{"lumbra-crash", "Crash.vst3", SIGSEGV, 20000}, Row{"lumbra-hang", "Hang.vst3", SIGKILL, 1500}}) {
        SCOPED_TRACE(row.bundle);
        const LumbraRun run = runLumbra({fixtures("lumbra-print"), fixtures(row.folder)}, row.timeoutMs);
        EXPECT_EQ(run.signal, row.signal);
        // The good bundle's lines, then the bad one named last, and no done line.
        const auto got = lines(run.out);
        // Three complete lines also show that the name is written out before the load starts, as
        // text still in a buffer would be lost with the killed process.
        ASSERT_EQ(got.size(), 3u) << run.out;
        EXPECT_EQ(got[0], bundleLine(fixtures("lumbra-print/Chatty.vst3")));
        EXPECT_NE(got[1].find("\"name\":\"Chatty\""), std::string::npos);
        EXPECT_EQ(got[2], bundleLine(fixtures(std::string(row.folder) + "/" + row.bundle)));
    }
}

TEST(Lumbra, ABundlePathScansThatBundle) {
    const std::string echo = fixtures("host/Echo.vst3");
    for (const std::string& given : {echo, echo + "/"}) {
        SCOPED_TRACE(given);
        const LumbraRun run = runLumbra({given, fixtures("lumbra-escape")});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto got = lines(run.out);
        // Two bundles give a bundle line and an effect line each, plus the done line. The path is
        // reported without the trailing slash in both rounds.
        ASSERT_EQ(got.size(), 5u) << run.out;
        EXPECT_EQ(got[0], bundleLine(echo));
        EXPECT_EQ(got[1], "{\"event\":\"effect\",\"bundlePath\":\"" + echo +
                              "\",\"classID\":\"4D494E4942554E444C45000000000001\",\"name\":\"Echo.vst3\","
                              "\"vendor\":\"Echo Works\",\"subCategories\":\"Fx|Delay\"}");
        EXPECT_NE(got[3].find("Escape.vst3"), std::string::npos);
        EXPECT_EQ(got[4], "{\"event\":\"done\",\"found\":2}");
    }
    // A bundle that is not there is named and yields nothing.
    const LumbraRun missing = runLumbra({fixtures("host/Missing.vst3")});
    // Unlike a missing folder, a missing bundle still gets its bundle line, but the run ends
    // normally with a count of 0.
    EXPECT_EQ(missing.exitCode, 0);
    EXPECT_EQ(lines(missing.out), (std::vector<std::string>{bundleLine(fixtures("host/Missing.vst3")),
                                                             "{\"event\":\"done\",\"found\":0}"}));
}

TEST(Lumbra, ARealInstalledBundleByItsPath) {
    const std::string zam = "/usr/lib/vst3/ZamDelay.vst3";
    // This plug-in comes from the system, not from the fixtures, so the test is skipped where it
    // is not installed.
    if (!std::filesystem::exists(zam)) GTEST_SKIP() << "zam-plugins is not installed";
    const LumbraRun run = runLumbra({zam});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto got = effectAndDoneLines(run.out);
    ASSERT_EQ(got.size(), 2u) << run.out;
    EXPECT_NE(got[0].find("\"name\":\"ZamDelay\""), std::string::npos) << got[0];
    EXPECT_EQ(got[1], "{\"event\":\"done\",\"found\":1}");
}
