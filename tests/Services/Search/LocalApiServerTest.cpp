// The server over real sockets on an ephemeral [::1] port: the pre-routing checks, the index,
// the 405 and the component's own answers, the limits, the state machine and the deadline.
#include "tests/Services/Search/LocalApiFixture.h"

#include <QScopeGuard>

#include <cstring>

namespace vessa::test {
namespace {

TEST(LocalApiHostCheck, AcceptsOnlyLoopbackNamesWithTheBoundPort) {
    const struct {
        std::optional<std::string> host;
        bool allowed;
    } cases[] = {
        {std::nullopt, true},          {"[::1]:4410", true},         {"localhost:4410", true},
        {"LocalHost:4410", true},      {"ip6-localhost:4410", true}, {"IP6-LOOPBACK:4410", true},
        {" localhost:4410 ", true},    {"localhost", false},         {"localhost:4411", false},
        {"[::1]", false},              {"127.0.0.1:4410", false},    {"evil.example:4410", false},
        {"localhost.evil:4410", false}, {"xlocalhost:4410", false},  {"", false},
        {"localhost:44100", false},    {":4410", false},
    };
    for (const auto& c : cases) {
        // An absent value is traced as "(none)", which keeps it apart from the row with an empty
        // string.
        SCOPED_TRACE(c.host.value_or("(none)"));
        EXPECT_EQ(LocalAPIServer::isAllowedHost(c.host, 4410), c.allowed);
    }
}

TEST(LocalApiOriginCheck, RefusesBrowserOrigins) {
    const struct {
        std::optional<std::string> origin;
        bool refused;
    } cases[] = {
        {std::nullopt, false}, {"null", true},         {"NULL", true},
        {"http://a.example", true}, {"https://a.example", true}, {"HTTPS://localhost:4410", true},
        {"http://[::1]:4410", true}, {"file://", false}, {"vessa-tool", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origin.value_or("(none)"));
        EXPECT_EQ(LocalAPIServer::isRefusedOrigin(c.origin), c.refused);
    }
}

class LocalApiServer : public LocalApiTest {};

TEST_F(LocalApiServer, RefusesForeignHostsAndBrowserOriginsBeforeRouting) {
    const std::string p = std::to_string(port);
    // The port is the right one, so the foreign name alone must cause the refusal.
    const HttpReply evilHost = send(httpRequest("GET", "/", {}, {"Host: evil.example:" + p}));
    EXPECT_EQ(evilHost.status, 403);
    EXPECT_EQ(evilHost.body, R"({"error":"Forbidden host"})");
    const HttpReply origin = get("/", {"Origin: https://a.example"});
    EXPECT_EQ(origin.status, 403);
    EXPECT_EQ(origin.body, R"({"error":"Cross-origin requests are not allowed"})");
    EXPECT_EQ(origin.header("content-type"), "application/json");
    // A refused request never reaches a handler: no tag is created.
    const HttpReply tag = post("/tag", R"({"title":"Rain"})", {"Origin: null"});
    EXPECT_EQ(tag.status, 403);
    EXPECT_EQ(tagStore->createCalls, 0);
    // HTTP/1.0 tools send no Host.
    const HttpReply noHost = send("GET / HTTP/1.0\r\n\r\n");
    EXPECT_EQ(noHost.status, 200);
    // Without this header a browser does not let a page from another origin read the answer.
    EXPECT_FALSE(get("/").headers.contains("access-control-allow-origin"));
}

TEST_F(LocalApiServer, IndexListsTheFourEndpoints) {
    const HttpReply reply = get("/");
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("content-type"), "application/json");
    const auto json = reply.json();
    EXPECT_EQ(json["name"], "Vessa Local API");
    EXPECT_EQ(json["version"], "1.2.3");
    ASSERT_EQ(json["endpoints"].size(), 4u);
    // Endpoints are picked by position, so their order in the index is part of what is checked.
    EXPECT_EQ(json["endpoints"][1]["path"], "/asset?id=<assetId>");
    EXPECT_EQ(json["endpoints"][3]["description"], "Create a new tag");
    // Looked up in the raw body, because the parsed form no longer shows how slashes were written.
    EXPECT_NE(reply.body.find("\\/search"), std::string::npos);
}

TEST_F(LocalApiServer, GetOfSearchIsNotAllowedAndOtherRoutesAreNotFound) {
    // GET on the search route has an answer of its own, with an Allow header that names the right
    // method. Both spellings of the path must give it.
    for (const char* path : {"/search", "/api/search"}) {
        const HttpReply reply = get(path);
        EXPECT_EQ(reply.status, 405);
        EXPECT_EQ(reply.header("allow"), "POST");
        EXPECT_EQ(reply.body, R"({"error": "Method not allowed. Use POST with a JSON body for /search."})");
    }
    // Other wrong methods on known paths get the plain 404, not a 405: PUT /search and DELETE
    // /asset are treated like unknown routes. /api without an endpoint does not serve the index.
    for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
             {"GET", "/api"}, {"GET", "/api/"}, {"PUT", "/search"}, {"DELETE", "/asset"}, {"OPTIONS", "/search"}, {"GET", "/tag"}, {"POST", "/"}}) {
        SCOPED_TRACE(method + " " + path);
        const HttpReply reply = send(httpRequest(method, path, "{}", {host()}));
        EXPECT_EQ(reply.status, 404);
        EXPECT_EQ(reply.body, R"({"error":"Not found"})");
        EXPECT_EQ(reply.header("content-type"), "application/json");
    }
}

TEST_F(LocalApiServer, LargeBodiesAreRefusedBeforeReading) {
    // Only the headers are sent: the answer comes without the body ever being read.
    const HttpReply declared = send("POST /search HTTP/1.1\r\n" + host() + "\r\nConnection: close\r\nContent-Length: 10000000\r\n\r\n");
    EXPECT_EQ(declared.status, 413);
    EXPECT_EQ(declared.header("content-type"), "application/json");
    // The text around the letters takes 8 bytes, so the body is 1,048,567 + 8 = 1,048,575 bytes,
    // one less than 1 MiB, and is still accepted.
    const HttpReply atLimit = post("/search", "{\"q\":\"" + std::string((1 << 20) - 9, 'a') + "\"}");
    EXPECT_EQ(atLimit.status, 200);
}

TEST_F(LocalApiServer, ListensOnTheIpv6LoopbackOnly) {
    // Over IPv4 the connection itself must fail; an HTTP refusal would mean that something listens
    // there.
    const HttpReply v4 = send(httpRequest("GET", "/", {}, {}), port, false);
    EXPECT_FALSE(v4.connected);
}

TEST_F(LocalApiServer, ASecondStartKeepsThePort) {
    // Port 0 asks for any free port, so a start that was carried out would most likely move the
    // server. The unchanged port shows that a running server ignores the call.
    start(*server, 0);
    EXPECT_EQ(server->boundPort(), port);
    EXPECT_EQ(server->state(), LocalAPIServer::State::running);
    EXPECT_EQ(get("/").status, 200);
}

TEST_F(LocalApiServer, ATakenPortShowsTheAlertAndStaysEndedUntilStop) {
    auto second = makeServer();
    // The first server still holds this port, so the second cannot bind it and its run ends with
    // an alert.
    start(*second, port);
    EXPECT_EQ(second->state(), LocalAPIServer::State::ended);
    const auto alerts = alertsSoFar();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].first, "API Service Failed");
    EXPECT_TRUE(alerts[0].second.startsWith("The local API service encountered an unexpected error and stopped. This may "
                                            "affect external integrations.\n\nDetails: "));
    // The end of the message is the system's own text for the error, which differs between
    // platforms, so it is compared with strerror and not with a fixed string.
    EXPECT_TRUE(alerts[0].second.endsWith(QString::fromUtf8(std::strerror(EADDRINUSE)))) << alerts[0].second.toStdString();
    // Ended: another start does nothing, even with a free port.
    start(*second, 0);
    EXPECT_EQ(second->state(), LocalAPIServer::State::ended);
    EXPECT_EQ(second->boundPort(), 0);
    // A stop is what leads out of the ended state: it brings the server back to idle, and from
    // there a start works again.
    EXPECT_TRUE(waitFor(second->stop()));
    EXPECT_EQ(second->state(), LocalAPIServer::State::idle);
    start(*second, 0);
    EXPECT_EQ(second->state(), LocalAPIServer::State::running);
    EXPECT_EQ(send(httpRequest("GET", "/", {}, {}), second->boundPort()).status, 200);
    // Still the one alert of the failed bind; the ignored start, the stop and the good start add
    // none.
    EXPECT_EQ(alertsSoFar().size(), 1u);
}

TEST_F(LocalApiServer, InvalidPortsEndTheRunWithTheAlert) {
    auto other = makeServer();
    // Ports end at 65535. A number above that is handled like a failed run, with the ended state
    // and an alert, and is not cut down to 16 bits, which would give 4464.
    start(*other, 70000);
    EXPECT_EQ(other->state(), LocalAPIServer::State::ended);
    ASSERT_EQ(alertsSoFar().size(), 1u);
    EXPECT_TRUE(alertsSoFar()[0].second.endsWith("Details: Invalid port: 70000"));
}

TEST_F(LocalApiServer, StopShowsNoAlertAndReleasesThePort) {
    // A requested stop is no failure, so it leads to idle and not to ended.
    EXPECT_TRUE(waitFor(server->stop()));
    EXPECT_EQ(server->state(), LocalAPIServer::State::idle);
    EXPECT_TRUE(alertsSoFar().empty());
    // Connecting again shows that the socket is really closed, which the state alone would not
    // prove.
    EXPECT_FALSE(send(httpRequest("GET", "/", {}, {}), port).connected);
    // The same port can be taken again at once.
    start(*server, port);
    EXPECT_EQ(server->boundPort(), port);
    EXPECT_TRUE(alertsSoFar().empty());
}

TEST_F(LocalApiServer, OnOffOnGivesOneRunningServer) {
    // Begins from idle, so that the calls below alone decide the outcome.
    EXPECT_TRUE(waitFor(server->stop()));
    // Asked without waiting in between, as a quick toggle does; the last call decides.
    server->start(0);
    server->stop();
    server->start(0);
    // The last stop is overtaken by the start after it, yet its future must finish as well, or a
    // caller waiting for it would hang.
    const QFuture<void> last = server->stop();
    const QFuture<void> final = server->start(0);
    EXPECT_TRUE(waitFor(last));
    EXPECT_TRUE(waitFor(final));
    EXPECT_EQ(server->state(), LocalAPIServer::State::running);
    // Each start on port 0 may get another port, and get() below needs the current one.
    port = server->boundPort();
    EXPECT_EQ(get("/").status, 200);
    EXPECT_TRUE(alertsSoFar().empty());
}

TEST_F(LocalApiServer, TheDeadlineAnswers500AndTheWorkDoneStays) {
    // The fixture's server is stopped before it is replaced by one with a 15-second deadline and a
    // clock that the test can move. The shift is set back to zero first, so the new server starts
    // from an unmoved clock.
    EXPECT_TRUE(waitFor(server->stop()));
    clockAhead = 0;
    server = makeServer(std::chrono::seconds(15), &movedClock);
    start(*server, 0);
    port = server->boundPort();
    // The deadline passes once the store has the creation in hand, while its embedding is held:
    // the answer cannot come before the deadline, nor the insert before the answer.
    auto embedding = std::make_shared<ThreadGate>();
    tagEmbedder.gate = embedding;
    // Releases the held embedding however the test ends, so no thread stays blocked during
    // tear-down. The gate is also opened in the normal course below, so it must accept being
    // opened twice.
    const auto openAtExit = qScopeGuard([embedding] { embedding->open(); });
    // One hour is far beyond the 15 seconds, so the deadline passes without any real waiting.
    tagStore->afterCreate = [] { moveClockAhead(std::chrono::hours(1)); };
    const HttpReply reply = post("/tag", R"({"title":"Slow","color":"#123456"})");
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.body, R"({"error":"The request did not finish within 15 seconds."})");
    // The creation has reached the store, but its row cannot exist yet, because the insert comes
    // after the embedding that is still held.
    EXPECT_EQ(tagStore->createCalls, 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioTag WHERE title = 'Slow'"), 0);
    // The tag store finishes its insert; the tag stays.
    embedding->open();
    // qWaitFor keeps handling events while it waits, which a plain sleep would not, so work queued
    // for this thread can go on and finish the insert.
    EXPECT_TRUE(QTest::qWaitFor([&] { return count("SELECT COUNT(*) FROM audioTag WHERE title = 'Slow'") == 1; }, 30000));
    // The late handler must end too, so that nothing of the request is still running when the
    // server is taken down.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server->activeHandlers() == 0; }, 30000));
}

} // namespace
} // namespace vessa::test
