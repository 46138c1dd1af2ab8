// Lumbra end to end: its command line, exit codes and JSON lines, run as the app runs it.
#include "tests/Features/VST3/Vst3TestSupport.h"

#include <QTemporaryDir>

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

using namespace vst3test;

namespace {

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
        close(outPipe[0]);
        close(errPipe[0]);
        std::vector<char*> argv{const_cast<char*>(LUMBRA_EXE)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(LUMBRA_EXE, argv.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    LumbraRun run;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int open = 2;
    bool killed = false;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0 && !killed) {
            kill(pid, SIGKILL);
            killed = true;
        }
        if (poll(fds, 2, left > 0 ? static_cast<int>(left) : 100) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? run.out : run.err).append(buffer, static_cast<size_t>(n));
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    return run;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    size_t start = 0;
    for (size_t at; (at = text.find('\n', start)) != std::string::npos; start = at + 1) result.push_back(text.substr(start, at - start));
    if (start < text.size()) result.push_back(text.substr(start) + "<no line feed>");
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
    EXPECT_EQ(lines(run.out), (std::vector<std::string>{expected, "{\"event\":\"done\",\"found\":1}"}));
}

TEST(Lumbra, TwoFoldersInOrderWithOneCount) {
    const LumbraRun run = runLumbra({fixtures("lumbra-print"), fixtures("lumbra-escape")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto got = lines(run.out);
    ASSERT_EQ(got.size(), 3u) << run.out;
    EXPECT_NE(got[0].find("\"name\":\"Chatty\""), std::string::npos);
    EXPECT_NE(got[1].find("Escape.vst3"), std::string::npos);
    EXPECT_EQ(got[2], "{\"event\":\"done\",\"found\":2}");
    const LumbraRun reversed = runLumbra({fixtures("lumbra-escape"), fixtures("lumbra-print")});
    const auto other = lines(reversed.out);
    ASSERT_EQ(other.size(), 3u);
    EXPECT_NE(other[0].find("Escape.vst3"), std::string::npos);
}

TEST(Lumbra, PluginPrintsStayOffTheJson) {
    const LumbraRun run = runLumbra({fixtures("lumbra-print")});
    ASSERT_EQ(run.exitCode, 0);
    for (const auto& line : lines(run.out)) EXPECT_EQ(line.rfind("{\"event\":", 0), 0u) << line;
    EXPECT_NE(run.err.find("chatty plug-in says hello from GetPluginFactory"), std::string::npos);
    EXPECT_NE(run.err.find("raw chatter"), std::string::npos);
}

TEST(Lumbra, NoDoneLineAfterACrash) {
    const LumbraRun run = runLumbra({fixtures("lumbra-print"), fixtures("lumbra-crash")});
    EXPECT_EQ(run.signal, SIGSEGV);
    const auto got = lines(run.out);
    ASSERT_EQ(got.size(), 1u) << run.out;  // the effect found before the crash, complete
    EXPECT_NE(got[0].find("\"name\":\"Chatty\""), std::string::npos);
}

TEST(Lumbra, NoDoneLineWhenAPluginHangs) {
    const LumbraRun run = runLumbra({fixtures("lumbra-print"), fixtures("lumbra-hang")}, 1500);
    EXPECT_EQ(run.signal, SIGKILL);
    EXPECT_EQ(run.out.find("\"done\""), std::string::npos);
    EXPECT_EQ(lines(run.out).size(), 1u);
}
