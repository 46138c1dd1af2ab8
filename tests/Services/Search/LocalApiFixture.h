// The local API on a real library: a hub with generated folder trees, a search engine over a
// small UCS catalogue with a text encoder that is not installed, a recording tag store, and the
// server bound to an ephemeral port of [::1]. Requests go over real sockets from a worker while
// the test's thread keeps the GUI event loop turning (the hub and the tag store live there).
#pragma once

#include "DataModels/AudioTag.h"
#include "Services/Database/ConnectionPool.h"
#include "Services/Search/LocalAPIServer.h"
#include "Services/Search/SearchEngine.h"
#include "tests/Services/Library/ScanFixture.h"
#include "tests/Services/Metadata/UcsFixture.h"

#include <QPromise>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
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

// The tag store on the GUI thread over the library database: inserts rows as the real store
// does (without vectors), keeps its list "as last fetched", and fails or delays titles on request.
class RecordingTagStore : public APITagStore {
public:
    explicit RecordingTagStore(std::function<ConnectionPool&()> pool) : pool_(std::move(pool)) {}

    int tagCount() const override {
        EXPECT_TRUE(isGuiThread());
        return int(allTags.size());
    }
    QFuture<Result<int64_t>> createTag(const QString& title, const QString& color) override {
        EXPECT_TRUE(isGuiThread());
        ++createCalls;
        auto promise = std::make_shared<QPromise<Result<int64_t>>>();
        promise->start();
        auto insert = [this, promise, title, color] {
            if (failingTitles.contains(title)) {
                promise->addResult(std::unexpected(VessaError(VessaError::Kind::generic, "The text model failed.")));
            } else {
                promise->addResult(pool_().write([&](Connection& db) {
                    AudioTag tag{std::nullopt, title, color};
                    TagTable::insert(db, tag);
                    return *tag.id;
                }));
            }
            promise->finish();
        };
        if (delayMilliseconds > 0) QTimer::singleShot(delayMilliseconds, insert);
        else insert();
        return promise->future();
    }
    QFuture<void> refreshAll() override {
        EXPECT_TRUE(isGuiThread());
        ++refreshCalls;
        allTags = pool_().read([](Connection& db) { return TagTable::fetchAll(db); }).value_or(std::vector<AudioTag>{});
        QPromise<void> done;
        done.start();
        done.finish();
        return done.future();
    }

    std::vector<AudioTag> allTags;
    QSet<QString> failingTitles;
    int delayMilliseconds = 0;
    int createCalls = 0;
    int refreshCalls = 0;

private:
    std::function<ConnectionPool&()> pool_;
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
        tagStore = std::make_unique<RecordingTagStore>([this]() -> ConnectionPool& { return manager->dbPool(); });
        server = makeServer();
        start(*server, 0);
        port = server->boundPort();
        ASSERT_GT(port, 0);
    }
    void TearDown() override {
        if (server) EXPECT_TRUE(waitFor(server->stop()));
        server.reset();
        ScanTest::TearDown();
    }

    std::unique_ptr<LocalAPIServer> makeServer(std::chrono::milliseconds deadline = std::chrono::seconds(15)) {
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
        services.version = QStringLiteral("1.2.3");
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
    std::unique_ptr<RecordingTagStore> tagStore;
    UserFileIO* fileIO = nullptr;
    std::unique_ptr<LocalAPIServer> server;
    int port = 0;
    std::mutex alertMutex;
    std::vector<std::pair<QString, QString>> serverAlerts;
};

} // namespace vessa::test
