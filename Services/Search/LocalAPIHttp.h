// The listener of the local API: one HTTP server on [::1]:port with its own accept thread and a
// pool of connection threads, which hands every request to the LocalAPIServer (pre-routing
// checks, then the route). Kept apart so that only LocalAPIHttp.cpp sees the HTTP library.
#pragma once

#include "Services/Search/LocalAPIServer.h"

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace vessa {

class HttpListener {
public:
    // Configures the server (limits, timeouts, checks, routes) and binds [::1]:port; port 0
    // takes an ephemeral one. The error is the system's text for the failed bind.
    static std::expected<std::unique_ptr<HttpListener>, std::string> bind(int port, LocalAPIServer& server);
    ~HttpListener();

    int port() const { return port_; }
    // Serves on a thread of its own; `ended` runs on that thread when serving ends, with true
    // when it ended because stop() asked, and the system's error text otherwise.
    void run(std::function<void(bool stopped, const std::string& error)> ended);
    // Closes the listener and waits for the serving thread (open connections end with their
    // keep-alive time). Safe to call more than once.
    void stop();

private:
    struct Impl;
    explicit HttpListener(std::unique_ptr<Impl> impl, int port);

    std::unique_ptr<Impl> impl_;
    int port_ = 0;
    std::thread thread_;
};

} // namespace vessa
