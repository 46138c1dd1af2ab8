#include "Services/Search/LocalAPIHttp.h"

#include "Extensions/Diagnostics.h"
#include "Services/Search/APIFormats.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <vector>

namespace vessa {

namespace {

using Clock = std::chrono::steady_clock;

// How long a connection thread waits for a kept-alive peer's next request before it hands the
// connection back: all the peer's requests in that time cost no thread switch, and no peer
// holds a thread longer, however it times its requests.
constexpr auto keepServingTime = std::chrono::milliseconds(50);

std::string reasonPhrase(int status) {
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// The JSON texts of the answers the listener gives by itself.
std::string componentMessage(int status) {
    switch (status) {
    case 400: return "Bad request";
    case 403: return "Only the user who runs Vessa can use its local API";
    case 404: return "Not found";
    case 408: return "Request timeout";
    case 413: return "Payload too large";
    case 414: return "URI too long";
    case 431: return "Request header fields too large";
    case 500: return "Internal server error";
    case 501: return "Not implemented";
    case 503: return "Service unavailable";
    default: return "HTTP error " + std::to_string(status);
    }
}

APIResponse componentAnswer(int status) { return APIResponse{status, api::compactErrorBody(componentMessage(status)), {}}; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool isTokenChar(char c) {
    if (std::isalnum(static_cast<unsigned char>(c))) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent escapes decoded; in query items "+" is a space, as forms send it.
std::string decodedURL(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out.push_back(char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Where a line ends in `text` from `from`, and the length of its terminator (CRLF or a lone LF).
std::optional<std::pair<size_t, size_t>> lineEnd(std::string_view text, size_t from) {
    const size_t lf = text.find('\n', from);
    if (lf == std::string_view::npos) return std::nullopt;
    if (lf > from && text[lf - 1] == '\r') return std::pair{lf - 1, size_t(2)};
    return std::pair{lf, size_t(1)};
}

struct Head {
    std::string method;
    std::string target;
    bool http10 = false;
    std::vector<std::pair<std::string, std::string>> headers;
    bool keepAlive = true;
    bool chunked = false;
    bool expectContinue = false;
    size_t contentLength = 0;
};

// Parses a complete head (the request line and the header lines, without the blank line).
// Returns 0, or the status of the refusal.
int parseHead(std::string_view text, const HttpLimits& limits, Head& head) {
    size_t position = 0;
    const auto first = lineEnd(text, 0);
    const size_t requestLineEnd = first ? first->first : text.size();
    if (requestLineEnd > limits.targetBytes) return 414;
    const std::string_view requestLine = text.substr(0, requestLineEnd);
    const size_t space1 = requestLine.find(' ');
    const size_t space2 = space1 == std::string_view::npos ? space1 : requestLine.find(' ', space1 + 1);
    if (space1 == std::string_view::npos || space2 == std::string_view::npos || space1 == 0 || space2 == space1 + 1)
        return 400;
    head.method = std::string(requestLine.substr(0, space1));
    for (const char c : head.method)
        if (!isTokenChar(c)) return 400;
    head.target = std::string(requestLine.substr(space1 + 1, space2 - space1 - 1));
    const std::string_view version = requestLine.substr(space2 + 1);
    if (version == "HTTP/1.0") head.http10 = true;
    else if (version != "HTTP/1.1") return 400;
    if (head.target.empty() || head.target[0] != '/') return 400;
    head.keepAlive = !head.http10;
    position = first ? first->first + first->second : text.size();

    bool hasLength = false;
    while (position < text.size()) {
        const auto end = lineEnd(text, position);
        const size_t stop = end ? end->first : text.size();
        const std::string_view line = text.substr(position, stop - position);
        position = end ? end->first + end->second : text.size();
        if (head.headers.size() >= limits.headerCount) return 431;
        const size_t colon = line.find(':');
        // No folded lines, no space before the colon, a token for a name.
        if (colon == std::string_view::npos || colon == 0) return 400;
        const std::string_view name = line.substr(0, colon);
        for (const char c : name)
            if (!isTokenChar(c)) return 400;
        const std::string_view value = trimmed(line.substr(colon + 1));
        for (const char c : value)
            if (c == '\0' || c == '\r' || c == '\n') return 400;
        head.headers.emplace_back(std::string(name), std::string(value));

        if (equalsIgnoringCase(name, "Content-Length")) {
            size_t length = 0;
            const auto [ptr, error] = std::from_chars(value.data(), value.data() + value.size(), length);
            if (value.empty() || error != std::errc() || ptr != value.data() + value.size()) return 400;
            if (hasLength && length != head.contentLength) return 400;
            hasLength = true;
            head.contentLength = length;
        } else if (equalsIgnoringCase(name, "Transfer-Encoding")) {
            if (!equalsIgnoringCase(value, "chunked") || head.chunked) return 501;
            head.chunked = true;
        } else if (equalsIgnoringCase(name, "Connection")) {
            if (equalsIgnoringCase(value, "close")) head.keepAlive = false;
            else if (equalsIgnoringCase(value, "keep-alive")) head.keepAlive = true;
        } else if (equalsIgnoringCase(name, "Expect")) {
            if (equalsIgnoringCase(value, "100-continue")) head.expectContinue = true;
        }
    }
    // Both framings at once is how requests are smuggled past a reader; neither is allowed.
    if (hasLength && head.chunked) return 400;
    if (head.contentLength > limits.bodyBytes) return 413;
    return 0;
}

APIRequest toRequest(Head& head, std::string body) {
    APIRequest out;
    out.method = head.method;
    const size_t question = head.target.find('?');
    out.path = decodedURL(std::string_view(head.target).substr(0, question), false);
    if (question != std::string::npos) {
        const std::string_view query = std::string_view(head.target).substr(question + 1);
        size_t start = 0;
        while (start <= query.size()) {
            size_t end = query.find('&', start);
            if (end == std::string_view::npos) end = query.size();
            const std::string_view item = query.substr(start, end - start);
            if (!item.empty()) {
                const size_t equals = item.find('=');
                out.query.emplace_back(decodedURL(item.substr(0, equals), true),
                                       equals == std::string_view::npos ? std::string() : decodedURL(item.substr(equals + 1), true));
            }
            start = end + 1;
        }
    }
    out.headers = std::move(head.headers);
    out.body = std::move(body);
    return out;
}

std::string serialized(const APIResponse& answer, bool withBody, bool keepAlive) {
    std::string text = "HTTP/1.1 " + std::to_string(answer.status) + " " + reasonPhrase(answer.status) + "\r\n";
    text += "Content-Type: application/json\r\n";
    for (const auto& [name, value] : answer.headers) {
        if (equalsIgnoringCase(name, "Content-Type") || equalsIgnoringCase(name, "Content-Length")) continue;
        text += name + ": " + value + "\r\n";
    }
    text += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
    if (!keepAlive) text += "Connection: close\r\n";
    text += "\r\n";
    if (withBody) text += answer.body;
    return text;
}

// Sends what the socket takes now; false when the peer is gone.
bool sendSome(int fd, const std::string& data, size_t& sent) {
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

std::string procAddress(const in6_addr& address) {
    // The kernel prints the four 32-bit words of the address, each as the machine holds it.
    char text[33];
    for (int i = 0; i < 4; ++i) {
        uint32_t word = 0;
        std::memcpy(&word, address.s6_addr + 4 * i, 4);
        std::snprintf(text + 8 * i, 9, "%08X", word);
    }
    return std::string(text, 32);
}

bool sameEnd(std::string_view field, const sockaddr_in6& end) {
    const size_t colon = field.find(':');
    if (colon == std::string_view::npos) return false;
    if (!equalsIgnoringCase(field.substr(0, colon), procAddress(end.sin6_addr))) return false;
    unsigned port = 0;
    const std::string_view digits = field.substr(colon + 1);
    const auto [ptr, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port, 16);
    return error == std::errc() && ptr == digits.data() + digits.size() && port == ntohs(end.sin6_port);
}

std::string readWholeFile(const char* path) {
    std::string text;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[16384];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, size_t(n));
    }
    ::close(fd);
    return text;
}

// The owner of the socket with these two ends, asked of the kernel's socket diagnostics by the
// exact ends (what `ss -e` reads): microseconds, where printing the whole table per connection
// takes milliseconds on a busy machine. None when the kernel cannot say.
std::optional<uid_t> socketOwnerByDiagnostics(const sockaddr_in6& socketEnd, const sockaddr_in6& otherEnd) {
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return std::nullopt;
    timeval timeout{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = AF_INET6;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    message.request.id.idiag_sport = socketEnd.sin6_port;
    message.request.id.idiag_dport = otherEnd.sin6_port;
    std::memcpy(message.request.id.idiag_src, &socketEnd.sin6_addr, 16);
    std::memcpy(message.request.id.idiag_dst, &otherEnd.sin6_addr, 16);
    message.request.id.idiag_cookie[0] = message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    std::optional<uid_t> owner;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) == ssize_t(sizeof message)) {
        alignas(nlmsghdr) char buffer[8192];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n >= ssize_t(sizeof(nlmsghdr))) {
            const auto* reply = reinterpret_cast<const nlmsghdr*>(buffer);
            if (NLMSG_OK(reply, size_t(n)) && reply->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
                reply->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(reply));
                if (found->id.idiag_sport == socketEnd.sin6_port && found->id.idiag_dport == otherEnd.sin6_port)
                    owner = found->idiag_uid;
            }
        }
    }
    ::close(fd);
    return owner;
}

} // namespace

std::optional<uid_t> tcp6SocketOwner(std::string_view table, const sockaddr_in6& socketEnd, const sockaddr_in6& otherEnd) {
    size_t start = 0;
    bool header = true;
    while (start < table.size()) {
        size_t end = table.find('\n', start);
        if (end == std::string_view::npos) end = table.size();
        const std::string_view line = table.substr(start, end - start);
        start = end + 1;
        if (header) { // "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid ..."
            header = false;
            continue;
        }
        std::vector<std::string_view> fields;
        for (size_t i = 0; i < line.size() && fields.size() < 8;) {
            const size_t first = line.find_first_not_of(' ', i);
            if (first == std::string_view::npos) break;
            const size_t last = std::min(line.find(' ', first), line.size());
            fields.push_back(line.substr(first, last - first));
            i = last;
        }
        if (fields.size() < 8) continue;
        if (!sameEnd(fields[1], socketEnd) || !sameEnd(fields[2], otherEnd)) continue;
        uid_t uid = 0;
        const auto [ptr, error] = std::from_chars(fields[7].data(), fields[7].data() + fields[7].size(), uid);
        if (error != std::errc() || ptr != fields[7].data() + fields[7].size()) return std::nullopt;
        return uid;
    }
    return std::nullopt;
}

bool peerIsSameUser(std::string_view procNetTcp6, const sockaddr_in6& peer, const sockaddr_in6& local) {
    // The peer's socket has the peer's address as its own end and ours as the other.
    const auto owner = tcp6SocketOwner(procNetTcp6, peer, local);
    return owner && *owner == ::geteuid();
}

bool peerIsSameUser(const sockaddr_in6& peer, const sockaddr_in6& local) {
    if (const auto owner = socketOwnerByDiagnostics(peer, local)) return *owner == ::geteuid();
    return peerIsSameUser(readWholeFile("/proc/net/tcp6"), peer, local);
}

namespace {

// One client connection. Owned by the reading thread; while a request is being answered it is
// handed to a connection thread, and the reading thread leaves it alone until it comes back.
struct HttpConnection {
    int fd = -1;
    bool sameUser = false;
    std::string in; // bytes read and not yet taken
    // The request being read.
    bool started = false;
    bool headDone = false;
    Head head;
    std::string body;
    bool inTrailers = false;
    size_t trailerBytes = 0;
    bool continueSent = false;
    Clock::time_point startedAt;
    Clock::time_point deadline;
    int served = 0;
    bool answering = false;
    // An answer the socket did not take at once: the reading thread writes the rest as the
    // peer reads, so a peer that does not read holds no connection thread.
    std::string out;
    size_t outSent = 0;
    // Refused: the answer is out, what the peer still sends is read and dropped for a moment so
    // that closing does not reset the connection before the peer has read the answer.
    bool draining = false;
    size_t drainLeft = 0;
    // Made ready for its next request by the connection thread, which may have read part of it.
    bool prepared = false;

    void resetRequest() {
        started = headDone = inTrailers = continueSent = false;
        head = Head{};
        body.clear();
        body.shrink_to_fit();
        if (in.capacity() > 65536 && in.size() < 4096) in.shrink_to_fit();
        trailerBytes = 0;
    }
};

} // namespace

struct HttpListener::Impl {
    LocalAPIServer* owner = nullptr;
    HttpLimits limits;
    int port = 0;
    int listenFd = -1;
    int wakeFd = -1;
    std::atomic<bool> stopRequested{false};

    std::list<std::unique_ptr<HttpConnection>> connections;
    std::vector<std::thread> workers;
    std::mutex queueMutex;
    std::condition_variable queueReady;
    std::deque<HttpConnection*> toAnswer;
    std::vector<HttpConnection*> answeredList;
    bool workersEnd = false;

    ~Impl() {
        if (listenFd >= 0) ::close(listenFd);
        if (wakeFd >= 0) ::close(wakeFd);
        for (auto& connection : connections)
            if (connection->fd >= 0) ::close(connection->fd);
    }

    void wake() const {
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wakeFd, &one, sizeof one);
    }

    // The reading thread's loop; the system's error text when it fails, empty after stop().
    std::string serve();
    void acceptAll();
    // Reads what the connection has; false when it is to be closed.
    bool readFrom(HttpConnection& connection);
    // Takes what the buffer holds of the request: hands a whole one to a connection thread, or
    // refuses a bad one.
    void advance(HttpConnection& connection);
    // The same without the hand-over: whether a whole request is ready.
    bool take(HttpConnection& connection);
    // After an answer on a kept-alive connection: the state for the next request.
    void prepareNext(HttpConnection& connection);
    // On a connection thread, after an answer: the next requests that arrive within
    // keepServingTime are answered here, sparing two thread switches each; then the connection
    // goes back to the reading thread (and through the queue, after the others waiting).
    void keepServing(HttpConnection& connection);
    void refuse(HttpConnection& connection, int status);
    void closeConnection(HttpConnection& connection);
    void makeRoom();
    void answerLoop();
    void answer(HttpConnection& connection);
    // After the whole answer is out: closed, or ready for the next request.
    void answered(HttpConnection& connection);
};

void HttpListener::Impl::refuse(HttpConnection& connection, int status) {
    // A small answer on a socket whose buffer is empty: written at once or not at all.
    const std::string text = serialized(componentAnswer(status), true, false);
    [[maybe_unused]] const auto sent = ::send(connection.fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(connection.fd, SHUT_WR);
    connection.draining = true;
    connection.drainLeft = 2 * limits.bodyBytes;
    connection.deadline = Clock::now() + std::chrono::seconds(1);
    connection.in.clear();
    connection.in.shrink_to_fit();
    connection.body.clear();
    connection.body.shrink_to_fit();
}

void HttpListener::Impl::closeConnection(HttpConnection& connection) {
    if (connection.fd >= 0) ::close(connection.fd);
    connection.fd = -1;
}

void HttpListener::Impl::makeRoom() {
    // At the limit, the connection that has waited longest without a whole request makes room:
    // an idle kept-alive one first, else the slowest sender. Clients that send their request at
    // once are answered; one that drips its bytes loses its place to the next.
    HttpConnection* victim = nullptr;
    for (auto& candidate : connections) {
        HttpConnection& c = *candidate;
        if (c.answering || c.fd < 0) continue;
        const auto rank = [](const HttpConnection& x) { return x.draining ? 0 : x.started ? 2 : 1; };
        if (!victim || rank(c) < rank(*victim) || (rank(c) == rank(*victim) && c.startedAt < victim->startedAt)) victim = &c;
    }
    if (!victim) return;
    if (victim->started && !victim->draining) refuse(*victim, 503);
    closeConnection(*victim);
}

void HttpListener::Impl::acceptAll() {
    for (int accepted = 0; accepted < 64; ++accepted) {
        sockaddr_in6 peer{};
        socklen_t peerLength = sizeof peer;
        const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        sockaddr_in6 local{};
        socklen_t localLength = sizeof local;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength);
        // Small answers on kept-alive connections would otherwise wait for the peer's delayed ACK.
        const int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        size_t open = 0;
        for (const auto& c : connections) open += c->fd >= 0 ? 1 : 0;
        if (open >= limits.connections) makeRoom();
        auto connection = std::make_unique<HttpConnection>();
        connection->fd = fd;
        connection->sameUser = peer.sin6_family == AF_INET6 && peerIsSameUser(peer, local);
        connection->startedAt = Clock::now();
        connection->deadline = connection->startedAt + limits.idleTime;
        connections.push_back(std::move(connection));
    }
}

bool HttpListener::Impl::readFrom(HttpConnection& connection) {
    char buffer[65536];
    while (true) {
        const ssize_t n = ::recv(connection.fd, buffer, sizeof buffer, 0);
        if (n > 0 && connection.draining) {
            if (size_t(n) >= connection.drainLeft) return false;
            connection.drainLeft -= size_t(n);
            continue;
        }
        if (n > 0) {
            connection.in.append(buffer, size_t(n));
            if (!connection.started) {
                connection.started = true;
                connection.startedAt = Clock::now();
                connection.deadline = connection.startedAt + limits.requestTime;
            }
            advance(connection);
            if (connection.answering) return true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false; // closed by the peer, or failed
    }
}

bool HttpListener::Impl::take(HttpConnection& c) {
    if (!c.headDone) {
        const auto end = c.in.find("\r\n\r\n");
        const auto bareEnd = c.in.find("\n\n");
        size_t headLength = std::string::npos;
        size_t skip = 0;
        if (end != std::string::npos && (bareEnd == std::string::npos || end <= bareEnd)) {
            headLength = end;
            skip = 4;
        } else if (bareEnd != std::string::npos) {
            headLength = bareEnd;
            skip = 2;
        }
        if (headLength == std::string::npos) {
            if (c.in.size() > limits.headBytes) {
                const bool lineDone = c.in.find('\n') != std::string::npos;
                refuse(c, !lineDone && c.in.size() > limits.targetBytes ? 414 : 431);
                return false;
            }
            return false;
        }
        if (headLength > limits.headBytes) {
            refuse(c, 431);
            return false;
        }
        if (const int status = parseHead(std::string_view(c.in).substr(0, headLength), limits, c.head)) {
            refuse(c, status);
            return false;
        }
        c.in.erase(0, headLength + skip);
        c.headDone = true;
        if (c.head.expectContinue && (c.head.chunked || c.head.contentLength > 0) && c.in.empty() && !c.continueSent) {
            c.continueSent = true;
            const std::string_view text = "HTTP/1.1 100 Continue\r\n\r\n";
            [[maybe_unused]] const auto sent = ::send(c.fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
    }

    if (!c.head.chunked) {
        const size_t wanted = c.head.contentLength - c.body.size();
        const size_t taken = std::min(wanted, c.in.size());
        c.body.append(c.in, 0, taken);
        c.in.erase(0, taken);
        if (c.body.size() < c.head.contentLength) return false;
    } else {
        while (true) {
            const auto end = lineEnd(c.in, 0);
            if (!end) {
                if (c.in.size() > (c.inTrailers ? limits.headBytes : size_t(1024))) {
                    refuse(c, c.inTrailers ? 431 : 400);
                    return false;
                }
                return false;
            }
            const std::string_view line = std::string_view(c.in).substr(0, end->first);
            const size_t lineLength = end->first + end->second;
            if (c.inTrailers) {
                if (line.empty()) {
                    c.in.erase(0, lineLength);
                    break;
                }
                c.trailerBytes += lineLength;
                if (c.trailerBytes > limits.headBytes) {
                    refuse(c, 431);
                    return false;
                }
                c.in.erase(0, lineLength);
                continue;
            }
            // The size in hex, then any extensions after ";".
            const std::string_view digits = trimmed(line.substr(0, line.find(';')));
            size_t size = 0;
            const auto [ptr, error] = std::from_chars(digits.data(), digits.data() + digits.size(), size, 16);
            if (digits.empty() || digits.size() > 15 || error != std::errc() || ptr != digits.data() + digits.size()) {
                refuse(c, 400);
                return false;
            }
            if (size == 0) {
                c.in.erase(0, lineLength);
                c.inTrailers = true;
                continue;
            }
            if (size > limits.bodyBytes - c.body.size()) {
                refuse(c, 413);
                return false;
            }
            if (c.in.size() < lineLength + size + 1) return false;
            size_t terminator = 0;
            if (c.in[lineLength + size] == '\n') terminator = 1;
            else if (c.in.size() < lineLength + size + 2) return false;
            else if (c.in[lineLength + size] == '\r' && c.in[lineLength + size + 1] == '\n') terminator = 2;
            if (terminator == 0) {
                refuse(c, 400);
                return false;
            }
            c.body.append(c.in, lineLength, size);
            c.in.erase(0, lineLength + size + terminator);
        }
    }

    return true;
}

void HttpListener::Impl::advance(HttpConnection& c) {
    if (!take(c)) return;
    // A whole request: to a connection thread.
    c.answering = true;
    {
        std::lock_guard lock(queueMutex);
        toAnswer.push_back(&c);
    }
    queueReady.notify_one();
}

void HttpListener::Impl::answer(HttpConnection& c) {
    const bool headOnly = c.head.method == "HEAD";
    const bool keepAlive = c.head.keepAlive && c.served + 1 < limits.requestsPerConnection && !stopRequested;
    APIRequest request = toRequest(c.head, std::move(c.body));
    APIResponse response;
    try {
        if (!c.sameUser) {
            response = componentAnswer(403);
        } else if (auto refused = owner->preRoute(request, port)) {
            response = std::move(*refused);
        } else {
            const std::string method = headOnly ? std::string("GET") : request.method;
            const LocalAPIServer::Route* match = nullptr;
            for (const LocalAPIServer::Route& route : LocalAPIServer::routes())
                if (route.method == method && route.path == request.path) {
                    match = &route;
                    break;
                }
            response = match ? owner->answer(match->kind, request) : componentAnswer(404);
        }
    } catch (const std::exception& e) {
        diag::failure(std::string("Local API request failed: ") + e.what());
        response = componentAnswer(500);
    } catch (...) {
        response = componentAnswer(500);
    }
    c.out = serialized(response, !headOnly, keepAlive);
    c.outSent = 0;
    const bool alive = sendSome(c.fd, c.out, c.outSent);
    ++c.served;
    if (!keepAlive) c.head.keepAlive = false;
    if (!alive) {
        c.head.keepAlive = false;
        c.out.clear();
    }
    if (c.outSent == c.out.size()) c.out.clear();
}

void HttpListener::Impl::prepareNext(HttpConnection& c) {
    c.resetRequest();
    const auto now = Clock::now();
    c.startedAt = now;
    c.deadline = now + limits.idleTime;
    if (!c.in.empty()) {
        // The next request came with the last one.
        c.started = true;
        c.deadline = now + limits.requestTime;
    }
}

void HttpListener::Impl::answered(HttpConnection& c) {
    if (!c.head.keepAlive) {
        closeConnection(c);
        return;
    }
    prepareNext(c);
    advance(c);
}

void HttpListener::Impl::keepServing(HttpConnection& c) {
    const auto until = Clock::now() + keepServingTime;
    while (c.out.empty() && c.head.keepAlive && !stopRequested) {
        prepareNext(c);
        c.prepared = true;
        bool whole = take(c);
        while (!whole && !c.draining) {
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - Clock::now()).count();
            if (left <= 0) return;
            pollfd p{c.fd, POLLIN, 0};
            if (::poll(&p, 1, int((left + 999) / 1000)) <= 0) return;
            char buffer[65536];
            const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
            if (n <= 0) {
                // The peer is gone: the reading thread closes the connection.
                c.prepared = false;
                c.head.keepAlive = false;
                return;
            }
            c.in.append(buffer, size_t(n));
            if (!c.started) {
                c.started = true;
                c.startedAt = Clock::now();
                c.deadline = c.startedAt + limits.requestTime;
            }
            whole = take(c);
        }
        if (c.draining) {
            c.prepared = false;
            return;
        }
        c.prepared = false;
        answer(c);
    }
}

void HttpListener::Impl::answerLoop() {
    while (true) {
        HttpConnection* connection = nullptr;
        {
            std::unique_lock lock(queueMutex);
            queueReady.wait(lock, [this] { return workersEnd || !toAnswer.empty(); });
            if (toAnswer.empty()) return;
            connection = toAnswer.front();
            toAnswer.pop_front();
        }
        answer(*connection);
        keepServing(*connection);
        {
            std::lock_guard lock(queueMutex);
            answeredList.push_back(connection);
        }
        wake();
    }
}

std::string HttpListener::Impl::serve() {
    std::string failure;
    auto lastTrouble = Clock::time_point{};
    while (!stopRequested) {
        // Connections back from their answer: kept alive, or closed.
        std::vector<HttpConnection*> back;
        {
            std::lock_guard lock(queueMutex);
            back.swap(answeredList);
        }
        for (HttpConnection* c : back) {
            c->answering = false;
            if (!c->out.empty()) {
                c->startedAt = Clock::now();
                c->deadline = c->startedAt + limits.writeTime;
            } else if (c->draining) {
                // Refused on the connection thread; its drain time runs.
            } else if (c->prepared) {
                // Waiting for its next request, or part way through it.
                c->prepared = false;
            } else {
                answered(*c);
            }
        }
        // Time-outs, and the closed ones dropped.
        const auto now = Clock::now();
        auto nextDeadline = now + std::chrono::seconds(1);
        for (auto it = connections.begin(); it != connections.end();) {
            HttpConnection& c = **it;
            if (c.fd >= 0 && !c.answering && c.deadline <= now) {
                // A peer too slow to read its answer loses it; one too slow to send gets 408.
                if (c.started && !c.draining && c.out.empty()) refuse(c, 408);
                else closeConnection(c);
            }
            if (c.fd < 0 && !c.answering) {
                it = connections.erase(it);
                continue;
            }
            if (!c.answering) nextDeadline = std::min(nextDeadline, c.deadline);
            ++it;
        }

        std::vector<pollfd> fds;
        std::vector<HttpConnection*> polled;
        fds.push_back({wakeFd, POLLIN, 0});
        // After a failed accept (no descriptors left) the listener rests a moment instead of spinning.
        const bool listening = now - lastTrouble > std::chrono::milliseconds(100);
        if (listening) fds.push_back({listenFd, POLLIN, 0});
        for (auto& connection : connections)
            if (!connection->answering && connection->fd >= 0) {
                fds.push_back({connection->fd, short(connection->out.empty() ? POLLIN : POLLOUT), 0});
                polled.push_back(connection.get());
            }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextDeadline - now).count();
        const int ready = ::poll(fds.data(), fds.size(), int(std::clamp<long long>(wait, 0, 1000)) + 1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            failure = std::strerror(errno);
            break;
        }
        if (fds[0].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] const auto read = ::read(wakeFd, &count, sizeof count);
        }
        const size_t firstConnection = listening ? 2 : 1;
        for (size_t i = 0; i < polled.size(); ++i) {
            const pollfd& p = fds[firstConnection + i];
            if (!p.revents) continue;
            HttpConnection& c = *polled[i];
            if (c.fd < 0 || c.answering) continue;
            if (!c.out.empty()) {
                if (!sendSome(c.fd, c.out, c.outSent)) {
                    closeConnection(c);
                } else if (c.outSent == c.out.size()) {
                    c.out.clear();
                    c.out.shrink_to_fit();
                    answered(c);
                }
                continue;
            }
            if (!readFrom(c)) closeConnection(c);
        }
        if (listening && (fds[1].revents & POLLIN)) {
            errno = 0;
            acceptAll();
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) lastTrouble = Clock::now();
        }
    }

    // Stopping: no new requests; those being answered finish (their handlers were told to stop).
    ::close(listenFd);
    listenFd = -1;
    {
        std::lock_guard lock(queueMutex);
        workersEnd = true;
    }
    queueReady.notify_all();
    for (std::thread& worker : workers) worker.join();
    workers.clear();
    for (auto& connection : connections) closeConnection(*connection);
    connections.clear();
    return failure;
}

HttpListener::HttpListener(std::unique_ptr<Impl> impl, int port) : impl_(std::move(impl)), port_(port) {}

HttpListener::~HttpListener() { stop(); }

std::expected<std::unique_ptr<HttpListener>, std::string> HttpListener::bind(int port, LocalAPIServer& owner,
                                                                             HttpLimits limits) {
    auto impl = std::make_unique<Impl>();
    impl->owner = &owner;
    impl->limits = limits;
    const auto systemError = [](const char* fallback) {
        const int code = errno;
        return std::unexpected(std::string(code ? std::strerror(code) : fallback));
    };
    impl->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (impl->wakeFd < 0) return systemError("The listener could not be created.");
    impl->listenFd = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (impl->listenFd < 0) return systemError("The listener could not be created.");
    // Only SO_REUSEADDR (a restart must not wait for TIME_WAIT), never SO_REUSEPORT, which would
    // let another process bind the same port beside us. IPv6 only.
    const int yes = 1;
    ::setsockopt(impl->listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    ::setsockopt(impl->listenFd, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    address.sin6_port = htons(uint16_t(port));
    errno = 0;
    if (::bind(impl->listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(impl->listenFd, 128) != 0)
        return systemError("The address could not be bound.");
    socklen_t length = sizeof address;
    ::getsockname(impl->listenFd, reinterpret_cast<sockaddr*>(&address), &length);
    impl->port = ntohs(address.sin6_port);
    const int bound = impl->port;
    return std::unique_ptr<HttpListener>(new HttpListener(std::move(impl), bound));
}

void HttpListener::run(std::function<void(bool stopped, const std::string& error)> ended) {
    for (int i = 0; i < std::max(1, impl_->limits.threads); ++i)
        impl_->workers.emplace_back([impl = impl_.get()] { impl->answerLoop(); });
    thread_ = std::thread([this, ended = std::move(ended)] {
        const std::string failure = impl_->serve();
        const bool stopped = impl_->stopRequested.load();
        ended(stopped, stopped ? std::string() : (failure.empty() ? std::string("The listener closed.") : failure));
    });
}

void HttpListener::stop() {
    impl_->stopRequested = true;
    impl_->wake();
    if (thread_.joinable()) thread_.join();
}

} // namespace vessa
