// LocalAPIServer: the local HTTP interface of the application (search, read one asset, import a
// file, create tags), on the IPv6 loopback address only, answering JSON. Start and stop run one
// at a time on a serial executor, so at most one listener exists and the state follows the last
// call. Route handlers run on the server's own bounded thread pool under a deadline; each gets a
// stop token that it checks between steps, and finished steps stay done.
//
// The listener lives in LocalAPIHttp.cpp, the only file that sees the HTTP library.
#pragma once

#include "Extensions/VessaError.h"

#include <QFuture>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace vessa {

class ConnectionPool;
class LibraryManager;
class SearchEngine;
class UCSManager;
class UserFileIO;
class HttpListener;

struct APIRequest {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> query;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first value of a query item or header (header names ignore case).
    std::optional<std::string> queryValue(std::string_view name) const;
    std::optional<std::string> header(std::string_view name) const;
};

struct APIResponse {
    int status = 200;
    std::string body;
    // Beside Content-Type "application/json", which every answer carries.
    std::vector<std::pair<std::string, std::string>> headers;
};

// What the listener allows one client, so that no client can hold memory or a thread for long.
struct HttpLimits {
    size_t bodyBytes = 1 << 20;      // declared or chunked: 413 beyond
    size_t targetBytes = 8192;       // the request line: 414 beyond
    size_t headBytes = 16384;        // request line and headers together: 431 beyond
    size_t headerCount = 100;        // 431 beyond
    size_t connections = 128;        // beyond, the oldest connection that is not being answered is closed
    int threads = 32;                // requests answered at once
    int requestsPerConnection = 1000;
    // From a request's first byte to its last (408 after), the wait for the next request on a
    // kept-alive connection, and the time an answer may take to be written.
    std::chrono::milliseconds requestTime{10000};
    std::chrono::milliseconds idleTime{5000};
    std::chrono::milliseconds writeTime{5000};
};

// The clock a handler's deadline is read on.
using RouteClock = std::chrono::steady_clock::time_point (*)();

// What a handler may spend: its stop token (the deadline passed or the server stopped) and the
// deadline itself, for waits on other threads.
struct RouteContext {
    std::stop_token stop;
    std::chrono::steady_clock::time_point deadline;
    RouteClock now = &std::chrono::steady_clock::now;
    bool expired() const { return stop.stop_requested() || now() >= deadline; }
};

// The tag store as the API uses it. Every call is made on the GUI thread; the futures finish there.
class APITagStore {
public:
    virtual ~APITagStore() = default;
    // The number of tags in the store's list as last fetched.
    virtual int tagCount() const = 0;
    // Inserts a tag with its embeddings; the new id, or the id of the tag that has the title
    // already (without regard to case). Does not refresh the lists.
    virtual QFuture<Result<int64_t>> createTag(const QString& title, const QString& color) = 0;
    // Reloads the list of tags and then the list with counts.
    virtual QFuture<void> refreshAll() = 0;
};

class LocalAPIServer {
public:
    enum class State { idle, running, ended };

    struct Services {
        std::function<ConnectionPool&()> pool;
        SearchEngine* search = nullptr;
        LibraryManager* library = nullptr;
        const UCSManager* catalogue = nullptr;
        APITagStore* tags = nullptr;
        // The lower-case extensions the audio loader decodes.
        std::function<QSet<QString>()> supportedExtensions;
        // The system calls of writes into files (tests fail a step); the system's when null.
        UserFileIO* fileIO = nullptr;
        // The failure alert (critical style); shared() shows it with showSystemAlert.
        std::function<void(const QString& title, const QString& message)> alert;
        // How long a handler may take before the client gets the 500 answer.
        std::chrono::milliseconds deadline{15000};
        // Where the deadline is counted from and read on. Tests move it ahead to pass the deadline
        // at a step of their choosing; it never runs slower than the steady clock, on which the
        // client's wait for its answer is bounded.
        RouteClock clock = &std::chrono::steady_clock::now;
        // The index's "version".
        QString version;
        // Handler threads; equal to the listener's so that keep-alive clients never wait on them.
        int handlerThreads = 32;
        // The listener's limits (tests shorten its times).
        HttpLimits http;
    };

    // The application's server on the shared services; created on first use, never freed.
    static LocalAPIServer& shared();

    explicit LocalAPIServer(Services services);
    ~LocalAPIServer();
    LocalAPIServer(const LocalAPIServer&) = delete;
    LocalAPIServer& operator=(const LocalAPIServer&) = delete;

    // Idle only: binds [::1]:port (0 = an ephemeral port) and serves on its own thread. In the
    // running and ended states it does nothing. A port that cannot be opened ends the run with
    // the "API Service Failed" alert; the server then stays ended until stop().
    QFuture<void> start(int port);
    // Running or ended: stops the listener (open requests get up to a second) and becomes idle.
    QFuture<void> stop();

    State state() const;
    // The bound port while running; 0 otherwise.
    int boundPort() const;

    // Pre-routing checks: a present Host must name the loopback by one of its names with the
    // bound port (this stops DNS rebinding); an Origin of "null" or an http(s) origin is a
    // browser page and is refused.
    static bool isAllowedHost(const std::optional<std::string>& host, int port);
    static bool isRefusedOrigin(const std::optional<std::string>& origin);

    // The routes in registration order (each /api form after its plain path).
    enum class RouteKind { index, methodNotAllowed, search, asset, addAsset, createTag };
    struct Route {
        std::string method;
        std::string path;
        RouteKind kind;
    };
    static const std::vector<Route>& routes();

    // --- used by the listener (any thread) ---
    // The checks above as an answer, or none to go on.
    std::optional<APIResponse> preRoute(const APIRequest& request, int port) const;
    // Runs one route: the index, the 405 answer and the read of one asset at once, the others as
    // a task on the handler pool, waiting until it answers or its deadline passes.
    APIResponse answer(RouteKind kind, const APIRequest& request);

    // Tests: the handlers' task count in flight.
    int activeHandlers() const { return activeHandlers_.load(); }

private:
    void performStart(int port);
    void performStop();
    // The listener's thread ended; `orderly` when stop() asked for it.
    void runEnded(bool orderly, const std::string& error);
    void failRun(const std::string& details);

    APIResponse handle(RouteKind kind, const APIRequest& request, RouteContext& context);
    // A route that only reads a few rows, answered on the connection thread itself: the hand-over
    // to the handler pool and back cost two thread switches per request, more than the read.
    APIResponse answerHere(RouteKind kind, const APIRequest& request, std::chrono::steady_clock::time_point deadline);
    APIResponse indexResponse() const;
    static APIResponse methodNotAllowed();

    // LocalAPIRoutes.cpp
    APIResponse handleSearch(const APIRequest& request, RouteContext& context);
    APIResponse handleAsset(const APIRequest& request, RouteContext& context);
    // LocalAPIImport.cpp
    APIResponse handleAddAsset(const APIRequest& request, RouteContext& context);
    // LocalAPITags.cpp
    APIResponse handleCreateTag(const APIRequest& request, RouteContext& context);
    // The generated colour of a new tag, from the store's tag count (read on the GUI thread).
    Result<QString> autoGeneratedTagColor(RouteContext& context);

    Services services_;
    QThreadPool transitions_;
    QThreadPool handlers_;
    mutable std::mutex mutex_;
    State state_ = State::idle;
    int port_ = 0;
    std::unique_ptr<HttpListener> listener_;
    // Raised by stop(): the run's end is orderly, and open handlers are asked to stop.
    std::unique_ptr<std::stop_source> runStop_;
    std::atomic<int> activeHandlers_{0};
};

// The application's tag store as the shared server reaches it. The store lives above this folder,
// so the application installs its maker at start-up (Features/Tags/TagAPIStore.h); the maker runs
// once, when the shared server is created. None installed: the tag routes answer that the tag
// store is not available.
void setSharedAPITagStoreMaker(std::function<APITagStore*()> make);
APITagStore* sharedAPITagStore();

// A response with the compact error body {"error":"…"}.
APIResponse jsonErrorResponse(std::string_view message, int status);
// A response with the spaced error body {"error": "…"}.
APIResponse spacedErrorResponse(std::string_view message, int status);

} // namespace vessa
