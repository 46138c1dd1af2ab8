// The local API under hostile local clients, over real sockets: the owner check of the peer's
// socket, the limits on a request's head and body (chunked bodies included), slow and idle
// connections, floods with the server's memory measured after them, and numbers and tag titles
// out of range.
#include "tests/Services/Search/LocalApiFixture.h"

#include "Services/Search/LocalAPIHttp.h"

#include <QElapsedTimer>
#include <QScopeGuard>

#include <poll.h>
#include <sys/wait.h>

#include <fstream>

namespace vessa::test {
namespace {

using namespace std::chrono_literals;

// A blocking client socket; `receiveBuffer` shrinks what it takes in before it reads.
int connectTo(int port, int receiveBuffer = 0) {
    // Returns a descriptor that the caller must close, or -1 with nothing left open.
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Set before connect because TCP settles its window scaling in the handshake; a smaller buffer
    // set later would not limit the peer in the same way.
    if (receiveBuffer) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    // Ten seconds for each blocking send or receive, so a server that stops answering fails a test
    // instead of hanging it.
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(uint16_t(port));
    address.sin6_addr = in6addr_loopback;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Repeats send until all is taken, since one call may accept only part. False means the peer
// closed, an error or the timeout; the flood test relies on this to notice that it was cut off.
bool sendAll(int fd, std::string_view data) {
    for (size_t sent = 0; sent < data.size();) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would end the whole test process.
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += size_t(n);
    }
    return true;
}

// Reads until an answer's head has come (its status) or the connection ends (0).
int readStatus(int fd) {
    std::string raw;
    char buffer[4096];
    // The head may arrive in pieces, so it is collected until its blank line. Body bytes read
    // along with it are dropped, which suits a connection whose first answer is the only one
    // wanted.
    while (raw.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return 0;
        raw.append(buffer, size_t(n));
    }
    // In "HTTP/1.1 408 ..." the code starts at offset 9 and ends at 12, hence the length check
    // before it is read.
    return raw.size() > 12 ? std::atoi(raw.c_str() + 9) : 0;
}

// Whether the server ends the connection within `within`, whatever it sent before.
bool endsWithin(int fd, std::chrono::milliseconds within) {
    // Waits in slices of 50 ms so the time limit is checked again even when nothing arrives.
    // Received bytes are thrown away, as the end of the stream shows only after them.
    const auto until = std::chrono::steady_clock::now() + within;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        // Zero is an orderly close, and an error such as a reset counts as an end too. EAGAIN and
        // EINTR say nothing about the peer, so the loop goes on.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
    }
    return false;
}

// Reads the resident memory of this process from Linux's status file. Server and test clients
// share the process, so the figure covers both. atol skips the blanks after "VmRSS:" and stops at
// the unit; -1 means the line was not found.
long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
    return -1;
}

// Takes the port in host order and stores it in network order, the form in which getsockname and
// getpeername give it as well.
sockaddr_in6 loopbackEnd(uint16_t port) {
    sockaddr_in6 end{};
    end.sin6_family = AF_INET6;
    end.sin6_addr = in6addr_loopback;
    end.sin6_port = htons(port);
    return end;
}

// A /proc/net/tcp6 as the kernel writes it: the listener on 44100 (0xAC44), the server's end
// of a connection from port 51000 (0xC738), and the client's end, owned by uid 4242.
std::string tcp6Table(const std::string& clientUid) {
    return "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
           "tm->when retrnsmt   uid  timeout inode\n"
           "   0: 00000000000000000000000001000000:AC44 00000000000000000000000000000000:0000 0A 00000000:00000000 "
           "00:00000000 00000000  1000        0 81234 1 0000000000000000 100 0 0 10 0\n"
           "   1: 00000000000000000000000001000000:AC44 00000000000000000000000001000000:C738 01 00000000:00000000 "
           "00:00000000 00000000  1000        0 81240 1 0000000000000000 20 4 30 10 -1\n"
           "   2: 00000000000000000000000001000000:C738 00000000000000000000000001000000:AC44 01 00000000:00000000 "
           "00:00000000 00000000  " + clientUid + "        0 81239 1 0000000000000000 20 4 29 10 -1\n"
           "   3: 0000000000000000FFFF00000100007F:C738 0000000000000000FFFF00000100007F:AC44 01 00000000:00000000 "
           "00:00000000 00000000     0        0 81300 1 0000000000000000 20 4 29 10 -1\n";
}

// Runs the lookup on a made-up table, so the uids are known and the test needs neither a second
// user nor a connection.
TEST(LocalApiPeerOwner, FindsTheRowWithBothEndsAndReadsItsUid) {
    const std::string table = tcp6Table("4242");
    const auto client = loopbackEnd(51000), server = loopbackEnd(44100);
    // The first address is the local end of the wanted row. Client first finds row 2 with uid
    // 4242; swapped, the same pair finds the server's own row 1 with uid 1000. Mixing up the order
    // would make every peer look like the server's user.
    EXPECT_EQ(tcp6SocketOwner(table, client, server), std::optional<uid_t>(4242));
    EXPECT_EQ(tcp6SocketOwner(table, server, client), std::optional<uid_t>(1000));
    EXPECT_EQ(tcp6SocketOwner(table, loopbackEnd(51001), server), std::nullopt);
    EXPECT_EQ(tcp6SocketOwner(table, client, loopbackEnd(44101)), std::nullopt);
    EXPECT_EQ(tcp6SocketOwner("", client, server), std::nullopt);
    // A uid with trailing characters gives no owner at all, rather than being read as 12.
    EXPECT_EQ(tcp6SocketOwner(tcp6Table("12x"), client, server), std::nullopt);

    // Another user's socket is refused; a row of ours, or no row at all, decides as it should.
    EXPECT_FALSE(peerIsSameUser(table, client, server));
    EXPECT_TRUE(peerIsSameUser(tcp6Table(std::to_string(::geteuid())), client, server));
    // Without a matching row the owner is unknown, and unknown is refused.
    EXPECT_FALSE(peerIsSameUser(tcp6Table(std::to_string(::geteuid())), loopbackEnd(51001), server));
}

// Adds to the fixture a restart with tighter limits, so that timeouts can be tested in seconds,
// and a direct count of the tag rows.
class LocalApiHostile : public LocalApiTest {
protected:
    // The server again, with the listener's limits of a test.
    void restartWith(HttpLimits limits) {
        // The old server has to finish stopping before the assignment below destroys it. The port
        // is read again afterwards because port 0 asks for a new free one, and host() and the
        // request helpers build on `port`.
        ASSERT_TRUE(waitFor(server->stop()));
        server = makeServer(std::chrono::seconds(15), &std::chrono::steady_clock::now, limits);
        start(*server, 0);
        port = server->boundPort();
        ASSERT_GT(port, 0);
    }
    // Counts in the database itself, so a tag written by a way round the counting store would show
    // too.
    int tagRows() { return int(count("SELECT COUNT(*) FROM audioTag")); }
};

// Checks the owner lookup against the kernel's own table first, then sends a request from a
// process of another user. The second half needs root and is skipped without it.
TEST_F(LocalApiHostile, APeerOfThisUserIsServedAndOneOfAnotherUserGets403) {
    // The lookup on the real table, for a real connection of ours.
    const int fd = connectTo(port);
    ASSERT_GE(fd, 0);
    sockaddr_in6 mine{}, theirs{};
    socklen_t length = sizeof mine;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &length);
    // Reset because getsockname writes the size it used into this variable.
    length = sizeof theirs;
    ::getpeername(fd, reinterpret_cast<sockaddr*>(&theirs), &length);
    // From the server's side the peer's local end is the client's own address, so `mine` goes
    // first.
    EXPECT_TRUE(peerIsSameUser(mine, theirs));
    // The table's row of the same socket says the same.
    std::ifstream file("/proc/net/tcp6");
    // Read while the descriptor is still open; once it is closed the row may no longer carry its
    // owner.
    const std::string table((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(tcp6SocketOwner(table, mine, theirs), std::optional<uid_t>(::geteuid()));
    ::close(fd);
    EXPECT_EQ(get("/").status, 200);

    // The checks above have already run, so a normal user's run still covers the lookup.
    if (::geteuid() != 0) GTEST_SKIP() << "another user's client needs root to switch users";
    // A child that becomes another user connects and asks; its bytes come back through a pipe.
    const std::string request = httpRequest("POST", "/tag", R"({"title":"Intruder"})", {host()});
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    // The child gets a copy of only the calling thread, and a lock held by another thread at this
    // moment stays locked in it. That is why the request text is built before the fork and the
    // child keeps to plain system calls.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        // The group goes first: after setuid has given up root, setgid would be refused. Each step
        // exits with its own code, 2 to 5, so the status checked below tells which one failed.
        // _exit skips the test process's cleanup handlers.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        const int c = connectTo(port);
        if (c < 0) ::_exit(3);
        if (!sendAll(c, request)) ::_exit(4);
        static char buffer[4096];
        ssize_t n;
        while ((n = ::recv(c, buffer, sizeof buffer, 0)) > 0)
            if (::write(pipeFds[1], buffer, size_t(n)) != n) ::_exit(5);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string raw;
    // Runs on a worker while waitFor keeps the event loop turning. The read ends when no write end
    // of the pipe is left open, which is why the parent closes its own copy before this.
    const QFuture<void> reading = QtConcurrent::run([&] {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) raw.append(buffer, size_t(n));
    });
    ASSERT_TRUE(waitFor(reading, 30000));
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Proves that the child really switched user and sent its request; otherwise an empty answer
    // could come from a failure on the client's side.
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(raw.starts_with("HTTP/1.1 403 ")) << raw;
    EXPECT_NE(raw.find(R"({"error":"Only the user who runs Vessa can use its local API"})"), std::string::npos) << raw;
    // Neither the store nor the table saw the tag, so the refusal came before the route did its
    // work.
    EXPECT_EQ(tagStore->createCalls, 0);
    EXPECT_EQ(tagRows(), 0);
}

// Frames the parts as a chunked body: chunked({"{}"}) gives "2", "{}", "0" and an empty line, each
// ended by CRLF. A trailer must bring its own line end. An empty part would write size 0 and end
// the body early.
std::string chunked(const std::vector<std::string>& chunks, const std::string& trailer = {}) {
    std::string text;
    for (const std::string& chunk : chunks) {
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
        text += size + chunk + "\r\n";
    }
    return text + "0\r\n" + trailer + "\r\n";
}

// Sends one raw request per rule. Limits are tried on both sides where the exact border matters,
// so a limit moved by one is noticed.
TEST_F(LocalApiHostile, HeadsAndBodiesOverTheirLimitsAreRefused) {
    const std::string h = host() + "\r\n";
    const std::string headers100 = [] {
        std::string text;
        // 98 lines here, plus Host and Connection, make exactly 100 headers; the next case adds
        // one more.
        for (int i = 0; i < 98; ++i) text += "X-Header-" + std::to_string(i) + ": v\r\n";
        return text;
    }();
    // 700,012 bytes with the JSON around it, below the 1 MiB limit on its own. With the 400,000
    // blanks of a second chunk it comes to 1,100,012, past 1,048,576, so the limit has to count
    // the sum and not just each chunk.
    const std::string title = R"({"title":")" + std::string(700000, 'a') + R"("})";
    const struct {
        const char* what;
        std::string request;
        int status;
    } cases[] = {
        {"100 headers", "GET / HTTP/1.1\r\n" + h + headers100 + "Connection: close\r\n\r\n", 200},
        {"101 headers", "GET / HTTP/1.1\r\n" + h + headers100 + "X-One-More: v\r\nConnection: close\r\n\r\n", 431},
        {"a 17 kB header", "GET / HTTP/1.1\r\n" + h + "X-Big: " + std::string(17000, 'b') + "\r\nConnection: close\r\n\r\n", 431},
        {"a 9 kB target", "GET /" + std::string(9000, 'p') + " HTTP/1.1\r\n" + h + "Connection: close\r\n\r\n", 414},
        {"lines ended by LF", "GET / HTTP/1.1\n" + host() + "\nConnection: close\n\n", 200},
        {"a folded header", "GET / HTTP/1.1\r\n" + h + " folded\r\nConnection: close\r\n\r\n", 400},
        {"no version", "GET /\r\n" + h + "Connection: close\r\n\r\n", 400},
        {"HTTP/2.0", "GET / HTTP/2.0\r\n" + h + "Connection: close\r\n\r\n", 400},
        {"a length that is no number", "POST /search HTTP/1.1\r\n" + h + "Content-Length: 1e3\r\nConnection: close\r\n\r\n", 400},
        {"two different lengths",
         "POST /search HTTP/1.1\r\n" + h + "Content-Length: 2\r\nContent-Length: 3\r\nConnection: close\r\n\r\n{}", 400},
        {"a length and chunks",
         "POST /search HTTP/1.1\r\n" + h + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n" + chunked({"{}"}), 400},
        {"an unknown coding", "POST /search HTTP/1.1\r\n" + h + "Transfer-Encoding: gzip\r\nConnection: close\r\n\r\n", 501},
        {"a chunk size that is no number",
         "POST /search HTTP/1.1\r\n" + h + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\nzz\r\n{}\r\n0\r\n\r\n", 400},
        {"chunks within the limit, with a trailer",
         "POST /search HTTP/1.1\r\n" + h + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n" +
             chunked({"{\"q\":", "\"rain\"" + std::string(900000, ' '), "}"}, "X-Trailer: t\r\n"), 200},
        {"one chunk over the limit",
         "POST /tag HTTP/1.1\r\n" + h + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n" +
             chunked({std::string((1 << 20) + 1, 'x')}), 413},
        {"small chunks past the limit",
         "POST /tag HTTP/1.1\r\n" + h + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n" +
             chunked({title, std::string(400000, ' ')}), 413},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // These requests carry Connection: close because exchange reads until the server ends the
        // connection.
        const HttpReply reply = send(c.request);
        EXPECT_EQ(reply.status, c.status) << reply.body.substr(0, 200);
        if (c.status != 200) {
            // Errors raised while the request is still being read must look like the routes' own:
            // JSON with an `error` key.
            EXPECT_EQ(reply.header("content-type"), "application/json");
            EXPECT_TRUE(reply.json().contains("error")) << reply.body;
        }
    }
    EXPECT_EQ(tagStore->createCalls, 0);
    EXPECT_EQ(tagRows(), 0);

    // A chunked request below the limit reaches its route like any other.
    const HttpReply tag = send("POST /tag HTTP/1.1\r\n" + h + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n" +
                               chunked({R"({"title":)", R"("Chunked"})"}));
    // The JSON is split between its key and its value, so it parses only if the chunks are joined
    // before decoding.
    EXPECT_EQ(tag.status, 201) << tag.body;
    EXPECT_EQ(tagRows(), 1);
}

// Covers the two ends of a kept connection: requests queued on it are answered in order, and one
// without traffic does not stay open.
TEST_F(LocalApiHostile, KeptAliveConnectionsAnswerInTurnAndIdleOnesAreClosed) {
    HttpLimits limits;
    // Ten times shorter than the 3 s the checks below allow, which leaves room for a loaded
    // machine.
    limits.idleTime = 300ms;
    restartWith(limits);
    // Two requests in one write: both answered on the one connection.
    const int fd = connectTo(port);
    ASSERT_GE(fd, 0);
    // Has no Connection header, and HTTP/1.1 then keeps the connection open. httpRequest cannot be
    // used here because it adds "close".
    const std::string one = "GET / HTTP/1.1\r\n" + host() + "\r\n\r\n";
    ASSERT_TRUE(sendAll(fd, one + "GET /nothing HTTP/1.1\r\n" + host() + "\r\n\r\n"));
    // Both answers, in order, on the one connection (they may come in one read).
    std::string raw;
    char buffer[65536];
    while (raw.find("HTTP/1.1 404") == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // Zero or less means that the connection ended or timed out before the second answer came.
        ASSERT_GT(n, 0) << raw;
        raw.append(buffer, size_t(n));
    }
    // The 200 stands at the very front and the loop waited for the 404, so the answers kept the
    // order of the requests.
    EXPECT_TRUE(raw.starts_with("HTTP/1.1 200 ")) << raw;
    // Then nothing more: the idle connection is closed by the server.
    EXPECT_TRUE(endsWithin(fd, 3s));
    ::close(fd);

    // A connection that never says a word is closed as well.
    const int silent = connectTo(port);
    ASSERT_GE(silent, 0);
    EXPECT_TRUE(endsWithin(silent, 3s));
    ::close(silent);
}

// A slow client must cost neither a thread for as long as it likes nor an unlimited stay.
TEST_F(LocalApiHostile, SlowClientsNeitherStarveOthersNorKeepTheirPlace) {
    HttpLimits limits;
    // Covers the whole request, not the gap between bytes. The dripped line has 23 bytes at 200 ms
    // each, about 4.6 s, so a limit on silence would never fire while a total of 1.5 s does.
    limits.requestTime = 1500ms;
    restartWith(limits);
    // 40 clients, more than there are connection threads, each dripping one byte at a time.
    std::vector<int> slow;
    for (int i = 0; i < 40; ++i) {
        slow.push_back(connectTo(port));
        ASSERT_GE(slow.back(), 0);
    }
    std::atomic<bool> dripping{true};
    std::thread dripper([&] {
        const std::string text = "POST /search HTTP/1.1\r\n";
        for (size_t at = 0; dripping && at < text.size(); ++at) {
            // MSG_DONTWAIT stops one full socket from delaying the other clients. The result is
            // ignored because the server may already have closed some of them.
            for (const int fd : slow) (void)::send(fd, text.data() + at, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            std::this_thread::sleep_for(200ms);
        }
    });
    // A failed ASSERT leaves the function early, and destroying a thread that was not joined would
    // end the process. The guard joins it on every way out.
    const auto stopDripping = qScopeGuard([&] {
        dripping = false;
        dripper.join();
    });

    // Meanwhile others are answered at once.
    QElapsedTimer timer;
    for (int i = 0; i < 20; ++i) {
        timer.start();
        EXPECT_EQ(get("/").status, 200);
        // Shorter than the 1.5 s limit above, so a request that had to wait for slow clients to
        // time out would fail.
        EXPECT_LT(timer.elapsed(), 1000);
    }
    // The dripping clients get 408 once their time is up, and lose their connection.
    std::this_thread::sleep_for(600ms);
    // Stops further rounds of bytes before the sockets are read and closed below.
    dripping = false;
    for (const int fd : slow) {
        EXPECT_EQ(readStatus(fd), 408);
        EXPECT_TRUE(endsWithin(fd, 3s));
        ::close(fd);
    }
    EXPECT_EQ(get("/").status, 200);
}

// Here the client is slow at the other end: it asks properly and then leaves the answer unread, so
// the server's writes stall.
TEST_F(LocalApiHostile, ClientsThatDoNotReadTheirAnswersHoldNoThread) {
    HttpLimits limits;
    limits.writeTime = 1500ms;
    restartWith(limits);
    // The import's not-found answer names the path: a large answer, which these clients never read.
    const std::string body = nlohmann::json{{"filePath", "/" + std::string(300000, 'p')}, {"folderPath", "/no"}}.dump();
    // A path of 300,000 characters is far more than the 4,096-byte receive buffer asked for below,
    // so the answer cannot simply disappear into the client's socket.
    const std::string request = httpRequest("POST", "/asset", body, {host()});
    std::vector<int> stuck;
    for (int i = 0; i < 40; ++i) {
        stuck.push_back(connectTo(port, 4096));
        ASSERT_GE(stuck.back(), 0);
        ASSERT_TRUE(sendAll(stuck.back(), request));
    }
    // Their answers are made and stuck in the sockets by now; what follows waits on no reader.
    std::this_thread::sleep_for(500ms);
    QElapsedTimer timer;
    for (int i = 0; i < 10; ++i) {
        timer.start();
        EXPECT_EQ(get("/").status, 200);
        // Below the write limit of 1.5 s, so waiting for a stuck answer to be given up would show
        // as a failure.
        EXPECT_LT(timer.elapsed(), 1000);
    }
    for (const int fd : stuck) {
        // endsWithin has to drain what is already in the socket before it can see the end of the
        // connection.
        EXPECT_TRUE(endsWithin(fd, 5s));
        ::close(fd);
    }
}

// Opens more connections than the limit and keeps them open on the client's side, so each later
// request succeeds only if the server gives up a held one.
TEST_F(LocalApiHostile, ANewClientGetsInWhenEveryConnectionIsTaken) {
    HttpLimits limits;
    // 16 places against 40 held clients, so the limit is passed well before the real requests
    // start.
    limits.connections = 16;
    restartWith(limits);
    std::vector<int> held;
    for (int i = 0; i < 40; ++i) {
        held.push_back(connectTo(port));
        ASSERT_GE(held.back(), 0);
        // Half of the clients send a request line and stop, the others stay silent, so both states
        // of an unfinished connection fill the places.
        if (i % 2) {
            ASSERT_TRUE(sendAll(held.back(), "GET / HTTP/1.1\r\n"));
        }
    }
    for (int i = 0; i < 5; ++i) EXPECT_EQ(get("/").status, 200);
    for (const int fd : held) ::close(fd);
}

// Runs 16 header floods, 16 chunk floods and 64 unfinished requests together, and checks that the
// server still answers, cuts the floods off and does not keep their bytes.
TEST_F(LocalApiHostile, FloodsOfHeadersChunksAndSlowClientsLeaveTheMemoryBounded) {
    // A first request before the measurement, so that memory allocated once on first use is not
    // counted as growth.
    EXPECT_EQ(get("/").status, 200);
    const long before = residentKiB();
    ASSERT_GT(before, 0);
    // 40 MiB of headers or 100 MiB of chunks for each client. Sixteen of each would send 2,240 MiB
    // if nothing stopped them.
    constexpr size_t headerFlood = 40u << 20, chunkFlood = 100u << 20;
    std::atomic<size_t> largestSent{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 32; ++i) {
        clients.emplace_back([&, i] {
            const int fd = connectTo(port);
            if (fd < 0) return;
            const bool headers = i % 2 == 0;
            std::string block;
            // Each block is built once and sent again and again, so the clients' own memory stays
            // small in the measured process. The header block is a run of complete lines of 111
            // bytes, just over 64 KiB.
            if (headers) {
                sendAll(fd, "GET / HTTP/1.1\r\n" + host() + "\r\n");
                while (block.size() < 65536) block += "X-Flood: " + std::string(100, 'f') + "\r\n";
            } else {
                sendAll(fd, "POST /tag HTTP/1.1\r\n" + host() + "\r\nTransfer-Encoding: chunked\r\n\r\n");
                // Chunk sizes are hexadecimal: 10000 is 65,536, the length of the data after it.
                block = "10000\r\n" + std::string(0x10000, 'c') + "\r\n";
            }
            size_t sent = 0;
            while (sent < (headers ? headerFlood : chunkFlood) && sendAll(fd, block)) sent += block.size();
            // Keeps the largest value over all threads. When another thread changed it first, the
            // failed exchange loads the new value into `seen` and the loop compares again.
            size_t seen = largestSent.load();
            while (sent > seen && !largestSent.compare_exchange_weak(seen, sent)) {}
            ::close(fd);
        });
    }
    std::vector<int> slow;
    for (int i = 0; i < 64; ++i) {
        const int fd = connectTo(port);
        // Left in the middle of the Host header, so the server still waits for the rest of these
        // heads.
        if (fd >= 0 && sendAll(fd, "POST /search HTTP/1.1\r\nHost: ")) slow.push_back(fd);
    }
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(get("/").status, 200);
    // Timed while the flooding clients may still be running, so it measures service under load.
    EXPECT_LT(timer.elapsed(), 2000);
    // The threads use local variables by reference and set the maximum when they end, so they are
    // joined before it is read.
    for (std::thread& client : clients) client.join();
    for (const int fd : slow) ::close(fd);

    // Every flood was cut short, far below what it tried to send.
    EXPECT_LT(largestSent.load(), size_t(32) << 20);
    EXPECT_EQ(tagRows(), 0);
    EXPECT_EQ(get("/").status, 200);
    const long after = residentKiB();
    // 64 MiB of growth at most, against more than 2 GiB offered. The bound is loose because an
    // allocator may keep freed pages for itself.
    EXPECT_LT(after - before, 64 * 1024) << "before " << before << " KiB, after " << after << " KiB";
}

// Each refused value must get a message made for the client, which names the key and its range or
// type.
TEST_F(LocalApiHostile, NumbersOutOfRangeOrTypeAnswer400WithAPlainMessage) {
    // Both borders are inclusive: limit 0 and 1000 pass, -1 and 1001 do not. 1e999 is beyond a
    // double, so it already fails in the parser. The routes word that differently: /search gives
    // the decoder's text, /asset puts a prefix before it and /tag sends a general sentence.
    const struct {
        const char* path;
        const char* body;
        int status;
        const char* message; // the whole error text; empty to check only its start
    } cases[] = {
        {"/search", R"({"limit":-1})", 400, "'limit' must be an integer from 0 to 1000."},
        {"/search", R"({"limit":1001})", 400, "'limit' must be an integer from 0 to 1000."},
        {"/search", R"({"offset":-1})", 400, "'offset' must be an integer from 0 to 1000000000."},
        {"/search", R"({"offset":1000000001})", 400, "'offset' must be an integer from 0 to 1000000000."},
        {"/search", R"({"limit":1e999})", 400, "Data corrupted: The given data was not valid JSON. (number overflow parsing '1e999')"},
        {"/search", R"({"minDuration":-1e999})", 400, ""},
        {"/search", R"({"limit":"10"})", 400, "Type mismatch for field 'limit'. Expected type: Int"},
        {"/search", R"({"limit":2.5})", 400, "Data corrupted: Parsed JSON number <2.5> does not fit in Int."},
        {"/search", R"({"minDuration":-1})", 400, "'minDuration' must be a number of seconds from 0 to 1000000000."},
        {"/search", R"({"maxDuration":1e300})", 400, "'maxDuration' must be a number of seconds from 0 to 1000000000."},
        {"/search", R"({"sampleRates":[44100,0]})", 400, "Every value of 'sampleRates' must be an integer from 1 to 1536000."},
        {"/search", R"({"channels":[65]})", 400, "Every value of 'channels' must be an integer from 1 to 64."},
        {"/search", R"({"bitDepths":[-16]})", 400, "Every value of 'bitDepths' must be an integer from 1 to 64."},
        {"/search", R"({"limit":0})", 200, ""},
        {"/search", R"({"limit":1000,"offset":1000000000})", 200, ""},
        {"/search", R"({"sampleRates":[48000],"channels":[2],"bitDepths":[24],"minDuration":0,"maxDuration":10})", 200, ""},
        {"/asset", R"({"filePath":"/no.wav","folderPath":"/no","bpm":0})", 400, "'bpm' must be an integer from 1 to 999."},
        {"/api/asset", R"({"filePath":"/no.wav","folderPath":"/no","bpm":1000})", 400, "'bpm' must be an integer from 1 to 999."},
        {"/asset", R"({"filePath":"/no.wav","folderPath":"/no","bpm":1e999})", 400,
         "Invalid request format: Data corrupted: The given data was not valid JSON. (number overflow parsing '1e999')"},
        {"/tag", R"({"title":1e999})", 400, "Invalid request format: The data could not be read because it is not in the correct format."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.body);
        const HttpReply reply = post(c.path, c.body);
        EXPECT_EQ(reply.status, c.status) << reply.body;
        // The accepted rows only need their status; their bodies are not error objects.
        if (c.status == 200) continue;
        const auto json = reply.json();
        // is_object has to come first: a body that is not JSON parses to a discarded value, and
        // indexing that would throw.
        ASSERT_TRUE(json.is_object() && json["error"].is_string()) << reply.body;
        if (*c.message) {
            EXPECT_EQ(json["error"], c.message);
        }
        // The JSON library starts its exception texts with this name; finding it would mean that a
        // raw exception text went out to the client.
        EXPECT_EQ(reply.body.find("json.exception"), std::string::npos);
    }
}

// Titles are checked before the store is asked, so a refused one leaves neither a call nor a row.
TEST_F(LocalApiHostile, TagTitlesTooLongOrWithControlCharactersAreRefused) {
    const std::string tooLong = "A tag title can have at most 32767 characters.";
    const std::string control = "A tag title cannot contain control characters.";
    // A title of 1,000,000 characters still fits the 1 MiB body limit, so the title rule has to
    // refuse it. The NUL case gives its length, 9, because a plain literal would end at "Rain". C2
    // 85 is the UTF-8 form of U+0085, a control character that a test for bytes below 0x20 would
    // miss.
    const std::pair<std::string, std::string> refused[] = {
        {std::string(1000000, 'a'), tooLong},
        {std::string(kMaxTagTitleLength + 1, 'a'), tooLong},
        {std::string("Rain\0Drop", 9), control},
        {"Bell\x07", control},
        {"Two\nLines", control},
        {"C1 \xC2\x85 control", control},
    };
    for (const auto& [title, error] : refused) {
        SCOPED_TRACE(title.substr(0, 20));
        // dump writes control characters as JSON escapes, so the body is valid and the decoded
        // title is what gets refused.
        const HttpReply reply = post("/tag", nlohmann::json{{"title", title}}.dump());
        EXPECT_EQ(reply.status, 400) << reply.body.substr(0, 200);
        EXPECT_EQ(reply.json().value("error", ""), error);
    }
    EXPECT_EQ(tagStore->createCalls, 0);
    EXPECT_EQ(tagRows(), 0);

    // Exactly the longest title allowed, next to the refused one with a single character more,
    // which fixes the border from both sides.
    const HttpReply longest = post("/tag", nlohmann::json{{"title", std::string(kMaxTagTitleLength, 'z')}}.dump());
    EXPECT_EQ(longest.status, 201);
    // The one row is this title, so none of the refused ones was stored.
    EXPECT_EQ(tagRows(), 1);
}

} // namespace
} // namespace vessa::test
