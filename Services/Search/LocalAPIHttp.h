// The listener of the local API: one HTTP/1.1 server on [::1]:port. A single reading thread
// takes every connection's bytes without blocking, under limits on the request's head, body and
// time, so that slow or oversized clients cost neither a thread nor memory; only whole requests
// go to the pool of connection threads, which hand them to the LocalAPIServer (pre-routing
// checks, then the route). A connection is served only when its peer socket belongs to the
// user who runs the server.
#pragma once

#include "Services/Search/LocalAPIServer.h"

#include <netinet/in.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace vessa {

class HttpListener {
public:
    // Binds [::1]:port; port 0 takes an ephemeral one. The error is the system's text for the
    // failed bind.
    static std::expected<std::unique_ptr<HttpListener>, std::string> bind(int port, LocalAPIServer& server,
                                                                           HttpLimits limits = {});
    ~HttpListener();

    int port() const { return port_; }
    // Serves on a thread of its own; `ended` runs on that thread when serving ends, with true
    // when it ended because stop() asked, and the system's error text otherwise.
    void run(std::function<void(bool stopped, const std::string& error)> ended);
    // Closes the listener and waits for the serving thread and for the requests being answered
    // (their handlers are told to stop by the server first). Safe to call more than once.
    void stop();

    struct Impl;

private:
    explicit HttpListener(std::unique_ptr<Impl> impl, int port);

    std::unique_ptr<Impl> impl_;
    int port_ = 0;
    std::thread thread_;
};

// The uid that owns the socket whose own end is `socketEnd` and whose other end is `otherEnd`,
// read from the text of /proc/net/tcp6 (the "uid" column, as `ss -e` shows it); none when no row
// has those two ends.
std::optional<uid_t> tcp6SocketOwner(std::string_view procNetTcp6, const sockaddr_in6& socketEnd, const sockaddr_in6& otherEnd);

// Whether the process at the other end of an accepted loopback connection runs as this process's
// user: its socket (local end = our peer, remote end = us) is looked up by its exact ends in the
// kernel's socket diagnostics, or where those cannot answer, in /proc/net/tcp6. False when
// neither finds it.
bool peerIsSameUser(const sockaddr_in6& peer, const sockaddr_in6& local);
// The same decision on a given text of the table.
bool peerIsSameUser(std::string_view procNetTcp6, const sockaddr_in6& peer, const sockaddr_in6& local);

} // namespace vessa
