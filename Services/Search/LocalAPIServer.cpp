/*
 * Moves one listener through idle, running and ended, and turns requests into answers. start() and
 * stop() queue performStart() and performStop() on a one-thread pool, while the listener reports
 * its own end through runEnded(). preRoute() screens the headers; answer() then replies directly,
 * reads on the calling thread, or hands handle() to the handler pool and waits. State, port,
 * listener and stop source are shared between these threads under mutex_, which is released before
 * the listener is stopped or an alert is raised.
 */
#include "Services/Search/LocalAPIServer.h"

#include "Extensions/Diagnostics.h"
#include "Services/Database/DatabaseManager.h"
#include "Services/Helper/SystemAlert.h"
#include "Services/Library/LibraryManager.h"
#include "Services/Metadata/UCSManager.h"
#include "Services/Preprocess/AudioLoader.h"
#include "Services/Search/APIFormats.h"
#include "Services/Search/LocalAPIHttp.h"
#include "Services/Search/LocalAPIRoutes.h"
#include "Services/Search/SearchEngine.h"

#include <QCoreApplication>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cctype>
#include <condition_variable>

namespace vessa {

namespace {

// The sizes are compared first because std::equal takes no end for b and would read past a shorter
// one. The casts matter too: std::tolower is undefined for a negative char.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// Strips spaces and tabs at both ends and keeps inner ones: in " a b " first is 1 and last is 3,
// so three characters, "a b", remain. A blank value becomes empty.
std::string trimmedHeader(std::string_view value) {
    const auto first = value.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = value.find_last_not_of(" \t");
    return std::string(value.substr(first, last - first + 1));
}

// A handler that throws answers 500; the text of an exception is ours to read, never a client's.
template <typename Handle>
APIResponse answerOrInternalError(Handle&& handle) {
    // Nothing may escape from here: an exception leaving the pool task would skip both the storing
    // of its response and the decrement of activeHandlers_.
    try {
        return handle();
    } catch (const std::exception& e) {
        diag::failure(std::string("Local API handler failed: ") + e.what());
    } catch (...) {
    }
    return jsonErrorResponse("Internal server error", 500);
}

} // namespace

// Names are matched with case, unlike header names. An item with an empty value gives an empty
// string, which differs from none.
std::optional<std::string> APIRequest::queryValue(std::string_view name) const {
    for (const auto& [key, value] : query)
        if (key == name) return value;
    return std::nullopt;
}

std::optional<std::string> APIRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (equalsIgnoringCase(key, name)) return value;
    return std::nullopt;
}

APIResponse jsonErrorResponse(std::string_view message, int status) {
    return APIResponse{status, api::compactErrorBody(message), {}};
}

APIResponse spacedErrorResponse(std::string_view message, int status) {
    return APIResponse{status, api::spacedErrorBody(message), {}};
}

LocalAPIServer& LocalAPIServer::shared() {
    // Created on the GUI thread by the launch gate; the services are the application's own.
    static LocalAPIServer* const server = [] {
        Services services;
        // A function rather than a reference, so the database manager is asked for its pool at
        // each use and not when the server is created.
        services.pool = []() -> ConnectionPool& { return DatabaseManager::shared().dbPool(); };
        services.search = &SearchEngine::shared();
        services.library = &LibraryManager::shared();
        services.catalogue = &UCSManager::shared();
        services.tags = sharedAPITagStore();
        services.supportedExtensions = [] { return AudioLoader::supportedAudioExtensions(); };
        services.alert = [](const QString& title, const QString& message) {
            showSystemAlert(title, AlertStyle::critical, message);
        };
        // Read once here, so the application's version must be set before the first call of
        // shared().
        services.version = QCoreApplication::applicationVersion();
        return new LocalAPIServer(std::move(services));
    }();
    return *server;
}

LocalAPIServer::LocalAPIServer(Services services) : services_(std::move(services)) {
    // One thread is what makes transitions serial; performStart() relies on it when it releases
    // the mutex between its state check and its later writes.
    transitions_.setMaxThreadCount(1);
    // A transition may wait for the listener to drain; the executor's thread stays available.
    transitions_.setExpiryTimeout(-1);
    handlers_.setMaxThreadCount(std::max(1, services_.handlerThreads));
    if (!services_.alert)
        services_.alert = [](const QString& title, const QString& message) { diag::warning((title + ": " + message).toStdString()); };
}

LocalAPIServer::~LocalAPIServer() {
    // Queued transitions first, so the last stop cannot race one of them.
    transitions_.waitForDone();
    performStop();
    // answer() may have given up on a task that still runs and uses this object, so the members
    // must outlive every pooled handler.
    handlers_.waitForDone();
}

// The future carries no result: a failed start also finishes it, and the caller learns the outcome
// from state().
QFuture<void> LocalAPIServer::start(int port) {
    return QtConcurrent::run(&transitions_, [this, port] { performStart(port); });
}

QFuture<void> LocalAPIServer::stop() {
    return QtConcurrent::run(&transitions_, [this] { performStop(); });
}

LocalAPIServer::State LocalAPIServer::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

int LocalAPIServer::boundPort() const {
    std::lock_guard lock(mutex_);
    // The state must be tested as well, since runEnded() leaves the old port in port_ when a run
    // fails.
    return state_ == State::running ? port_ : 0;
}

void LocalAPIServer::performStart(int port) {
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::idle) return;
    }
    if (port < 0 || port > 65535) {
        {
            std::lock_guard lock(mutex_);
            state_ = State::ended;
        }
        // Called after the lock's scope has closed: the alert is a supplied function, and one that
        // asked for state() would deadlock on the held mutex.
        failRun("Invalid port: " + std::to_string(port));
        return;
    }
    HttpLimits limits = services_.http;
    // Overrides the thread count in services_.http, so listener and handler pool get the same
    // size; a setting of 0 gives one thread to each.
    limits.threads = std::max(1, services_.handlerThreads);
    auto bound = HttpListener::bind(port, *this, limits);
    if (!bound) {
        {
            std::lock_guard lock(mutex_);
            state_ = State::ended;
        }
        failRun(bound.error());
        return;
    }
    // Taken before the unique_ptr moves into listener_, because the pointer is still needed after
    // the lock is released.
    HttpListener* listener = bound->get();
    {
        std::lock_guard lock(mutex_);
        runStop_ = std::make_unique<std::stop_source>();
        listener_ = std::move(*bound);
        // The listener's own port, not the argument: with port 0 the system has picked one, and
        // the Host check needs the real number.
        port_ = listener->port();
        // Set before run(), so that a run failing at once ends in the ended state and is not
        // overwritten with running.
        state_ = State::running;
    }
    diag::line("🚀 ", "Local API service started on [::1]:" + std::to_string(listener->port()));
    listener->run([this](bool stopped, const std::string& error) { runEnded(stopped, error); });
}

void LocalAPIServer::performStop() {
    std::unique_ptr<HttpListener> listener;
    {
        std::lock_guard lock(mutex_);
        if (state_ == State::idle) return;
        // Taking the listener out lets it be stopped without the lock. It is null when the run
        // ended before a listener was bound, and then only the state is reset.
        listener = std::move(listener_);
        // Open handlers stop between their steps; their waits get one more second.
        if (runStop_) runStop_->request_stop();
    }
    diag::line("🛑 ", "Local API service stopping");
    // Outside the lock: the serving thread's last act takes it.
    if (listener) listener->stop();
    std::lock_guard lock(mutex_);
    state_ = State::idle;
    port_ = 0;
    // Answers still waiting hold their own tokens, which keep the stop state alive after the
    // source is gone.
    runStop_.reset();
}

void LocalAPIServer::runEnded(bool stopped, const std::string& error) {
    // An orderly end changes no state here; performStop() is under way and sets idle itself.
    if (stopped) {
        diag::line("⚪️ ", "Local API service stopped safely, socket released");
        return;
    }
    {
        std::lock_guard lock(mutex_);
        state_ = State::ended;
    }
    failRun(error);
}

void LocalAPIServer::failRun(const std::string& details) {
    diag::failure("Local API service aborted: " + details);
    services_.alert(QStringLiteral("API Service Failed"),
                    QStringLiteral("The local API service encountered an unexpected error and stopped. This may "
                                   "affect external integrations.\n\nDetails: ") +
                        QString::fromStdString(details));
}

bool LocalAPIServer::isAllowedHost(const std::optional<std::string>& host, int port) {
    // A request without a Host header passes; one whose value is blank does not.
    if (!host) return true;
    const std::string value = trimmedHeader(*host);
    const std::string suffix = ":" + std::to_string(port);
    // The port is required and something must stand before it. For port 8080, "localhost:8080"
    // leaves the name "localhost", while ":8080" and plain "localhost" are refused.
    if (value.size() <= suffix.size() || !value.ends_with(suffix)) return false;
    const std::string_view name = std::string_view(value).substr(0, value.size() - suffix.size());
    for (const char* allowed : {"[::1]", "localhost", "ip6-localhost", "ip6-loopback"})
        if (equalsIgnoringCase(name, allowed)) return true;
    return false;
}

bool LocalAPIServer::isRefusedOrigin(const std::optional<std::string>& origin) {
    if (!origin) return false;
    const std::string value = trimmedHeader(*origin);
    return equalsIgnoringCase(value, "null") || startsWithIgnoringCase(value, "http://") ||
           startsWithIgnoringCase(value, "https://");
}

std::optional<APIResponse> LocalAPIServer::preRoute(const APIRequest& request, int port) const {
    // Walks the whole list instead of calling header(), which returns the first match: with
    // repeated Host or Origin headers, a single bad one refuses the request.
    for (const auto& [name, value] : request.headers)
        if (equalsIgnoringCase(name, "Host") && !isAllowedHost(value, port))
            return jsonErrorResponse("Forbidden host", 403);
    for (const auto& [name, value] : request.headers)
        if (equalsIgnoringCase(name, "Origin") && isRefusedOrigin(value))
            return jsonErrorResponse("Cross-origin requests are not allowed", 403);
    return std::nullopt;
}

const std::vector<LocalAPIServer::Route>& LocalAPIServer::routes() {
    static const std::vector<Route> table = [] {
        std::vector<Route> list{{"GET", "/", RouteKind::index}};
        const std::pair<const char*, std::pair<const char*, RouteKind>> rows[] = {
            {"POST", {"/search", RouteKind::search}},
            {"GET", {"/search", RouteKind::methodNotAllowed}},
            {"GET", {"/asset", RouteKind::asset}},
            {"POST", {"/asset", RouteKind::addAsset}},
            {"POST", {"/tag", RouteKind::createTag}},
        };
        // Each row yields two routes, such as "/search" and "/api/search" with the same kind. The
        // index is added above, outside the rows, and has no /api form.
        for (const auto& [method, target] : rows) {
            list.push_back({method, target.first, target.second});
            list.push_back({method, std::string("/api") + target.first, target.second});
        }
        return list;
    }();
    return table;
}

APIResponse LocalAPIServer::indexResponse() const {
    APIIndexResponse index;
    index.name = "Vessa Local API";
    index.version = services_.version.toStdString();
    index.endpoints = {
        {"POST", "/search", "Search the audio library with filters"},
        {"GET", "/asset?id=<assetId>", "Retrieve full details for a single asset"},
        {"POST", "/asset", "Add an audio file to a local folder with metadata"},
        {"POST", "/tag", "Create a new tag"},
    };
    return APIResponse{200, api::encodePretty(api::toJson(index)), {}};
}

APIResponse LocalAPIServer::methodNotAllowed() {
    return APIResponse{405, R"({"error": "Method not allowed. Use POST with a JSON body for /search."})", {{"Allow", "POST"}}};
}

APIResponse LocalAPIServer::answer(RouteKind kind, const APIRequest& request) {
    if (kind == RouteKind::index) return indexResponse();
    if (kind == RouteKind::methodNotAllowed) return methodNotAllowed();

    // Counted from before the task is queued, so time spent waiting for a free handler thread uses
    // up the same allowance.
    const auto deadline = services_.clock() + services_.deadline;
    if (kind == RouteKind::asset) return answerHere(kind, request, deadline);
    struct Exchange {
        std::mutex mutex;
        std::condition_variable cv;
        std::optional<APIResponse> response;
        std::stop_source stop;
    };
    // Shared by the waiting thread, the pool task and the stop callback, because the wait can end
    // before the task does and the late response still needs a place to go.
    auto exchange = std::make_shared<Exchange>();
    std::stop_token serverStop;
    {
        std::lock_guard lock(mutex_);
        if (runStop_) serverStop = runStop_->get_token();
    }
    // Runs on the thread that calls request_stop(), with mutex_ held, so it must not take that
    // mutex. If the stop came earlier it runs right here, which is why exchange->mutex is locked
    // only further down. Notifying under that mutex keeps a waiter from missing the wake-up
    // between its check and its sleep.
    std::stop_callback onServerStop(serverStop, [exchange] {
        exchange->stop.request_stop();
        std::lock_guard lock(exchange->mutex);
        exchange->cv.notify_all();
    });

    // Raised before queueing, so the count includes tasks that have no thread yet.
    ++activeHandlers_;
    // The request is captured by copy, as the caller's object may be gone when a task outlives its
    // answer.
    handlers_.start([this, exchange, kind, request, deadline] {
        RouteContext context{exchange->stop.get_token(), deadline, services_.clock};
        APIResponse response = answerOrInternalError([&] { return handle(kind, request, context); });
        {
            std::lock_guard lock(exchange->mutex);
            exchange->response = std::move(response);
        }
        exchange->cv.notify_all();
        --activeHandlers_;
    });

    // Declared after the stop callback and so released before it is destroyed; that destructor
    // waits for a callback in progress, which may itself be waiting for this mutex.
    std::unique_lock lock(exchange->mutex);
    exchange->cv.wait_until(lock, deadline, [&] { return exchange->response || serverStop.stop_requested(); });
    if (!exchange->response && serverStop.stop_requested()) {
        // The server is stopping: a handler about to finish still gets its answer out.
        exchange->cv.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::seconds(1)),
                                [&] { return exchange->response.has_value(); });
        if (!exchange->response) return jsonErrorResponse("The server stopped before the request finished.", 500);
    }
    if (!exchange->response) {
        // Tells the abandoned handler to stop at its next check; a response it still stores is not
        // sent.
        exchange->stop.request_stop();
        return jsonErrorResponse(api::deadlineMessage, 500);
    }
    return *exchange->response;
}

APIResponse LocalAPIServer::answerHere(RouteKind kind, const APIRequest& request, std::chrono::steady_clock::time_point deadline) {
    // No stop token: the read waits on no other thread, and the listener's stop waits for it as
    // for any answer being written. Taking the server's mutex for one would make every request
    // of every connection queue on it.
    RouteContext context{std::stop_token(), deadline, services_.clock};
    ++activeHandlers_;
    APIResponse response = answerOrInternalError([&] { return handle(kind, request, context); });
    --activeHandlers_;
    // An answer past the deadline is the deadline's, as a pooled handler's would be.
    if (services_.clock() >= deadline) return jsonErrorResponse(api::deadlineMessage, 500);
    return response;
}

// Runs on a pool thread when called from answer() and on the caller's thread from answerHere();
// handlers learn of the deadline through the context alone.
APIResponse LocalAPIServer::handle(RouteKind kind, const APIRequest& request, RouteContext& context) {
    switch (kind) {
    case RouteKind::search: return handleSearch(request, context);
    case RouteKind::asset: return handleAsset(request, context);
    case RouteKind::addAsset: return handleAddAsset(request, context);
    case RouteKind::createTag: return handleCreateTag(request, context);
    case RouteKind::index: return indexResponse();
    case RouteKind::methodNotAllowed: return methodNotAllowed();
    }
    return jsonErrorResponse("Not found", 404);
}

} // namespace vessa
