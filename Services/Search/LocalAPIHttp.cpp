#include "Services/Search/LocalAPIHttp.h"

#include "Services/Search/APIFormats.h"

#include <httplib.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace vessa {

namespace {

constexpr size_t maximumBodyBytes = 1 << 20;
constexpr int connectionThreads = 32;

// The JSON texts of the answers the HTTP component gives by itself.
std::string componentMessage(int status) {
    switch (status) {
    case 400: return "Bad request";
    case 404: return "Not found";
    case 408: return "Request timeout";
    case 413: return "Payload too large";
    case 414: return "URI too long";
    case 416: return "Range not satisfiable";
    case 500: return "Internal server error";
    case 503: return "Service unavailable";
    default: return "HTTP error " + std::to_string(status);
    }
}

APIRequest toRequest(const httplib::Request& request) {
    APIRequest out;
    out.method = request.method;
    out.path = request.path;
    for (const auto& [name, value] : request.params) out.query.emplace_back(name, value);
    for (const auto& [name, value] : request.headers) out.headers.emplace_back(name, value);
    out.body = request.body;
    return out;
}

void apply(const APIResponse& answer, httplib::Response& response) {
    response.status = answer.status;
    for (const auto& [name, value] : answer.headers) response.set_header(name, value);
    response.set_content(answer.body, "application/json");
}

// Only SO_REUSEADDR (a restart must not wait for TIME_WAIT): the library's default would also
// set SO_REUSEPORT, which lets another process bind the same port beside us. IPv6 only.
void socketOptions(socket_t socket) {
    const int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    ::setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
}

} // namespace

struct HttpListener::Impl {
    httplib::Server server;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> finished{false};
};

HttpListener::HttpListener(std::unique_ptr<Impl> impl, int port) : impl_(std::move(impl)), port_(port) {}

HttpListener::~HttpListener() { stop(); }

std::expected<std::unique_ptr<HttpListener>, std::string> HttpListener::bind(int port, LocalAPIServer& owner) {
    auto impl = std::make_unique<Impl>();
    httplib::Server& server = impl->server;
    server.new_task_queue = [] { return new httplib::ThreadPool(connectionThreads); };
    server.set_address_family(AF_INET6);
    server.set_socket_options(socketOptions);
    server.set_payload_max_length(maximumBodyBytes);
    server.set_read_timeout(5, 0);
    server.set_keep_alive_timeout(1);
    server.set_keep_alive_max_count(1000);

    // The bound port is known only after binding; the checks read it from here.
    auto boundPort = std::make_shared<std::atomic<int>>(port);
    server.set_pre_routing_handler([&owner, boundPort](const httplib::Request& request, httplib::Response& response) {
        const auto refused = owner.preRoute(toRequest(request), boundPort->load());
        if (!refused) return httplib::Server::HandlerResponse::Unhandled;
        apply(*refused, response);
        return httplib::Server::HandlerResponse::Handled;
    });
    server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& response) {
        // Called for every status from 400 on, the routes' own answers included.
        if (!response.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        response.set_content(api::compactErrorBody(componentMessage(response.status)), "application/json");
        return httplib::Server::HandlerResponse::Handled;
    }));
    server.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        response.status = 500;
        response.set_content(api::compactErrorBody(componentMessage(500)), "application/json");
    });
    for (const LocalAPIServer::Route& route : LocalAPIServer::routes()) {
        auto handler = [&owner, kind = route.kind](const httplib::Request& request, httplib::Response& response) {
            apply(owner.answer(kind, toRequest(request)), response);
        };
        // The library's patterns are regular expressions; ours are plain paths without special
        // characters, matched whole.
        if (route.method == "GET") server.Get(route.path, handler);
        else server.Post(route.path, handler);
    }

    errno = 0;
    int bound = port;
    bool ok = false;
    if (port == 0) {
        bound = server.bind_to_any_port("::1");
        ok = bound > 0;
    } else {
        ok = server.bind_to_port("::1", port);
    }
    if (!ok) {
        const int code = errno;
        return std::unexpected(std::string(code ? std::strerror(code) : "The address could not be bound."));
    }
    boundPort->store(bound);
    return std::unique_ptr<HttpListener>(new HttpListener(std::move(impl), bound));
}

void HttpListener::run(std::function<void(bool stopped, const std::string& error)> ended) {
    thread_ = std::thread([this, ended = std::move(ended)] {
        errno = 0;
        const bool ok = impl_->server.listen_after_bind();
        const int code = errno;
        impl_->finished = true;
        const bool stopped = impl_->stopRequested.load();
        std::string error;
        if (!stopped) error = ok ? "The listener closed." : (code ? std::strerror(code) : "The listener failed.");
        ended(stopped, error);
    });
}

void HttpListener::stop() {
    impl_->stopRequested = true;
    if (!thread_.joinable()) return;
    // The library's stop() acts only once its loop runs; a stop that comes before that is repeated
    // until the loop has seen it.
    while (!impl_->finished) {
        impl_->server.stop();
        if (impl_->finished) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    thread_.join();
}

} // namespace vessa
