// The local API on a real library: a hub with generated folder trees, a search engine over a
// small UCS catalogue with a text encoder that is not installed, a recording tag store, and the
// server bound to an ephemeral port of [::1]. Requests go over real sockets from a worker while
// the test's thread keeps the GUI event loop turning (the hub and the tag store live there).
#pragma once

#include "DataModels/AudioTag.h"
#include "Features/Tags/TagAPIStore.h"
#include "Features/Tags/TagManager.h"
#include "Services/Database/ConnectionPool.h"
#include "Services/Search/LocalAPIServer.h"
#include "Services/Search/SearchEngine.h"
#include "tests/Services/Library/ScanFixture.h"
#include "tests/Services/Metadata/UcsFixture.h"
#include "tests/support/ThreadGate.h"

#include <QPromise>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <set>
#include <thread>
#include <nlohmann/json.hpp>

namespace vessa::test {

struct HttpReply {
    bool connected = false;
    int status = 0;
    std::map<std::string, std::string> headers; // lower-case names
    std::string body;

    std::string header(const std::string& name) const {
        const auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
    nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
};

// One request over a fresh connection (closed after the answer), raw bytes both ways, so tests
// decide every header, or leave Host out as HTTP/1.0 tools do.
inline HttpReply exchange(int port, const std::string& request, bool ipv6 = true) {
    HttpReply reply;
    const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return reply;
    timeval timeout{60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    int rc = -1;
    if (ipv6) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(uint16_t(port));
        address.sin6_addr = in6addr_loopback;
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    } else {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    if (rc != 0) {
        ::close(fd);
        return reply;
    }
    reply.connected = true;
    for (size_t sent = 0; sent < request.size();) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
    }
    std::string raw;
    char buffer[65536];
    while (true) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        raw.append(buffer, size_t(n));
    }
    ::close(fd);
    const auto headerEnd = raw.find("\r\n\r\n");
    if (headerEnd == std::string::npos) return reply;
    std::string head = raw.substr(0, headerEnd);
    reply.body = raw.substr(headerEnd + 4);
    size_t lineEnd = head.find("\r\n");
    const std::string statusLine = head.substr(0, lineEnd);
    if (statusLine.size() > 12) reply.status = std::atoi(statusLine.c_str() + 9);
    while (lineEnd != std::string::npos) {
        const size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
        reply.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
    }
    return reply;
}

inline std::string httpRequest(const std::string& method, const std::string& target, const std::string& body,
                               const std::vector<std::string>& headers) {
    std::string text = method + " " + target + " HTTP/1.1\r\n";
    for (const std::string& header : headers) text += header + "\r\n";
    text += "Connection: close\r\n";
    if (!body.empty() || method == "POST") text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

// The steady clock moved ahead by what a test adds, to pass a handler's deadline at a chosen step
// whatever the machine's load (a server made with makeServer(..., &movedClock)).
inline std::atomic<std::chrono::steady_clock::rep> clockAhead{0};
inline std::chrono::steady_clock::time_point movedClock() {
    return std::chrono::steady_clock::now() + std::chrono::steady_clock::duration(clockAhead.load());
}
inline void moveClockAhead(std::chrono::hours by) {
    clockAhead = std::chrono::duration_cast<std::chrono::steady_clock::duration>(by).count();
}

// The text encoder behind the tag store: a unit vector per prompt; a title in `failing` fails,
// and every call waits `delay` first, then at `gate` when one is set (the store embeds on a worker).
class ScriptedTagEmbedder : public TextEmbedder {
public:
    Result<Embeddings> computeTextEmbeds(const std::vector<std::string>& texts, bool, std::optional<AudioIntent>) override {
        std::this_thread::sleep_for(delay.load());
        if (gate) gate->wait();
        std::lock_guard lock(mutex);
        ++calls;
        for (const std::string& text : texts)
            for (const std::string& title : failing)
                if (text.find(" " + title + " ") != std::string::npos || text.find(" " + title + ".") != std::string::npos)
                    return std::unexpected(VessaError(VessaError::Kind::generic, "The text model failed."));
        Embeddings out(texts.size(), Embeddings::kDimension);
        for (std::size_t r = 0; r < texts.size(); ++r) out.row(r)[r] = 1.0f;
        return out;
    }
    std::mutex mutex;
    std::set<std::string> failing;
    std::atomic<std::chrono::milliseconds> delay{std::chrono::milliseconds(0)};
    std::shared_ptr<ThreadGate> gate; // set before the request that embeds
    int calls = 0;
};

// The API's seam over the real tag store, counting what the routes ask of it.
class CountingTagStore : public APITagStore {
public:
    explicit CountingTagStore(std::unique_ptr<APITagStore> inner) : inner_(std::move(inner)) {}
    int tagCount() const override {
        EXPECT_TRUE(isGuiThread());
        return inner_->tagCount();
    }
    QFuture<Result<int64_t>> createTag(const QString& title, const QString& color) override {
        EXPECT_TRUE(isGuiThread());
        ++createCalls;
        QFuture<Result<int64_t>> created = inner_->createTag(title, color);
        if (afterCreate) afterCreate();
        return created;
    }
    QFuture<void> refreshAll() override {
        EXPECT_TRUE(isGuiThread());
        ++refreshCalls;
        return inner_->refreshAll();
    }
    std::atomic<int> createCalls{0};
    std::atomic<int> refreshCalls{0};
    // Runs on the GUI thread once each creation has been handed to the store.
    std::function<void()> afterCreate;

private:
    std::unique_ptr<APITagStore> inner_;
};

class NoModelEmbedder : public TextEmbedder {
public:
    Result<Embeddings> computeTextEmbeds(const std::vector<std::string>&, bool, std::optional<AudioIntent>) override {
        return std::unexpected(VessaError::modelNotInstalled());
    }
};

class LocalApiTest : public ScanTest {
protected:
    void SetUp() override {
        ScanTest::SetUp();
        catalogueManager = catalogue.manager();
        engine = std::make_unique<SearchEngine>(*manager, *catalogueManager, embedder, [] { return std::optional<double>(); });
        TagManagerDependencies deps;
        deps.pool = [this]() -> ConnectionPool& { return manager->dbPool(); };
        deps.library = hub.get();
        deps.embedder = [this]() -> TextEmbedder& { return tagEmbedder; };
        deps.isModelInstalled = [] { return true; };
        tags = std::make_unique<TagManager>(std::move(deps));
        ASSERT_TRUE(waitFor(tags->refreshAll()));
        tagStore = std::make_unique<CountingTagStore>(makeAPITagStore(*tags));
        server = makeServer();
        start(*server, 0);
        port = server->boundPort();
        ASSERT_GT(port, 0);
    }
    void TearDown() override {
        if (server) {
            EXPECT_TRUE(waitFor(server->stop()));
        }
        server.reset();
        tagStore.reset();
        tags.reset();
        ScanTest::TearDown();
    }

    std::unique_ptr<LocalAPIServer> makeServer(std::chrono::milliseconds deadline = std::chrono::seconds(15),
                                               RouteClock clock = &std::chrono::steady_clock::now, HttpLimits http = {}) {
        LocalAPIServer::Services services;
        services.pool = [this]() -> ConnectionPool& { return manager->dbPool(); };
        services.search = engine.get();
        services.library = hub.get();
        services.catalogue = catalogueManager.get();
        services.tags = tagStore.get();
        services.supportedExtensions = [] { return QSet<QString>{"wav", "flac", "mp3", "aiff"}; };
        services.fileIO = fileIO;
        services.alert = [this](const QString& title, const QString& message) {
            std::lock_guard lock(alertMutex);
            serverAlerts.push_back({title, message});
        };
        services.deadline = deadline;
        services.clock = clock;
        services.version = QStringLiteral("1.2.3");
        services.http = http;
        return std::make_unique<LocalAPIServer>(std::move(services));
    }
    static void start(LocalAPIServer& s, int port) { EXPECT_TRUE(waitFor(s.start(port))); }

    std::vector<std::pair<QString, QString>> alertsSoFar() {
        std::lock_guard lock(alertMutex);
        return serverAlerts;
    }

    // One request from a worker, pumping the GUI thread until it is answered.
    HttpReply send(const std::string& raw, int toPort = 0, bool ipv6 = true) {
        const int target = toPort ? toPort : port;
        const QFuture<HttpReply> reply = QtConcurrent::run([raw, target, ipv6] { return exchange(target, raw, ipv6); });
        EXPECT_TRUE(waitFor(reply, 120000));
        return reply.result();
    }
    std::string host() const { return "Host: [::1]:" + std::to_string(port); }
    HttpReply get(const std::string& target, std::vector<std::string> headers = {}) {
        headers.insert(headers.begin(), host());
        return send(httpRequest("GET", target, {}, headers));
    }
    HttpReply post(const std::string& target, const std::string& body, std::vector<std::string> headers = {}) {
        headers.insert(headers.begin(), host());
        return send(httpRequest("POST", target, body, headers));
    }

    vessa::testing::CatalogueFolder catalogue;
    std::unique_ptr<UCSManager> catalogueManager;
    NoModelEmbedder embedder;
    std::unique_ptr<SearchEngine> engine;
    ScriptedTagEmbedder tagEmbedder;
    std::unique_ptr<TagManager> tags;
    std::unique_ptr<CountingTagStore> tagStore;
    UserFileIO* fileIO = nullptr;
    std::unique_ptr<LocalAPIServer> server;
    int port = 0;
    std::mutex alertMutex;
    std::vector<std::pair<QString, QString>> serverAlerts;
};

} // namespace vessa::test
