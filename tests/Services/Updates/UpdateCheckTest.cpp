// The update check against a feed served on the loopback interface by the test itself.
#include "Services/Updates/UpdateManager.h"

#include "../../Features/ExternalEditor/EditorTestSupport.h"

#include <QTcpServer>
#include <QTcpSocket>

using namespace vessa;
using namespace vessa::test;

namespace {

// Answers every request with one fixed HTTP response.
struct FeedServer {
    QTcpServer server;
    // The body and status are read when a request arrives, so a test can change them between
    // checks without a new server.
    QByteArray body;
    int status = 200;
    FeedServer() {
        // No port is given, so the system picks a free one; url() therefore asks the server for
        // it.
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost));
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            // One signal can stand for several waiting connections, so they are taken until none
            // is left.
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // Nothing is answered until the blank line that ends the request head has been
                    // read.
                    if (!socket->readAll().contains("\r\n\r\n")) return;
                    socket->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\n"
                                  "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    // Disconnecting waits for the pending bytes to be written, so the response is
                    // not cut off. The socket then deletes itself once it is closed.
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/feed.json").arg(server.serverPort()); }
};

struct UpdateFixture : ::testing::Test {
    std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
    FeedServer feed;
    QList<QUrl> opened;
    void SetUp() override { setAlertPresenter(presenter); }
    // The presenter is set globally, so it is taken out again before the next test.
    void TearDown() override { setAlertPresenter(nullptr); }
    // Runs one check to its end and returns the title of the last dialog, a confirmation before an
    // alert. The presenter's lists grow over all checks of a test, so once a confirmation was
    // shown, later calls return a confirmation title as well.
    QString check(const QString& url, const QString& version = "1.0.0") {
        UpdateManager manager(url, version);
        // Pages to open are recorded in place of starting a browser.
        manager.setOpener([this](const QUrl& u) { opened << u; });
        EXPECT_TRUE(waitFor(manager.checkForUpdates()));
        if (!presenter->confirmations.isEmpty()) return presenter->confirmations.back().title;
        return presenter->alerts.isEmpty() ? QString() : presenter->alerts.back().title;
    }
};

} // namespace

using UpdateCheck = UpdateFixture;

TEST_F(UpdateCheck, ANewerVersionOffersTheDownloadPage) {
    feed.body = R"({"version": "1.10.0", "url": "https://example.org/vessa"})";
    // An answer is the index of the button pressed: 0 opens the download page, 1 is "Later".
    presenter->answers = {0};
    EXPECT_EQ(check(feed.url(), "1.9.3"), "Vessa 1.10.0 is available.");
    ASSERT_EQ(presenter->confirmations.size(), 1);
    EXPECT_EQ(presenter->confirmations.front().buttons.at(0).title, "Open Download Page");
    EXPECT_EQ(presenter->confirmations.front().buttons.at(1).title, "Later");
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://example.org/vessa")});
    // "Later" opens nothing.
    presenter->answers = {1};
    check(feed.url(), "1.9.3");
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(UpdateCheck, TheSameOrAnOlderVersionIsUpToDate) {
    // A missing part counts as zero, so 1.2 equals the running 1.2.0.
    for (const char* version : {"1.2", "1.2.0", "1.1.9"}) {
        feed.body = QByteArray(R"({"version": ")") + version + R"(", "url": "http://example.org/"})";
        EXPECT_EQ(check(feed.url(), "1.2.0"), "Vessa is up to date.") << version;
    }
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(UpdateCheck, MalformedFeedsFail) {
    // Wherever a version can be read it is 2.0, newer than the default 1.0.0, so a feed that was
    // wrongly accepted would show an offer. The cases cover the JSON shape, missing or mistyped
    // fields, malformed versions, schemes other than web ones and a valid feed padded by 71680
    // bytes. The javascript case needs the x delimiter because its text contains the sequence that
    // would end a plain raw string.
    const std::vector<QByteArray> bodies{
        "not json",
        R"(["1.0"])",
        R"({"version": "2.0"})",
        R"({"version": 2, "url": "https://example.org/"})",
        R"({"version": "2.0beta", "url": "https://example.org/"})",
        R"({"version": "2..0", "url": "https://example.org/"})",
        R"({"version": "2.0", "url": "file:///etc/passwd"})",
        R"x({"version": "2.0", "url": "javascript:alert(1)"})x",
        QByteArray(R"x({"version": "2.0", "url": "https://example.org/", "pad": ")x") + QByteArray(70 * 1024, 'x') + "\"}",
    };
    for (const auto& body : bodies) {
        feed.body = body;
        EXPECT_TRUE(check(feed.url()).startsWith("Update check failed: ")) << body.left(60).toStdString();
    }
    // This feed is valid and newer, so only the status can make the check fail.
    feed.status = 404;
    feed.body = R"({"version": "9.0", "url": "https://example.org/"})";
    EXPECT_TRUE(check(feed.url()).startsWith("Update check failed: "));
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(presenter->confirmations.isEmpty());
}

TEST_F(UpdateCheck, AnUnreachableFeedFailsAndNoFeedIsNotConfigured) {
    // Listening and closing again gives a port number on which nobody answers.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    EXPECT_TRUE(check(QStringLiteral("http://127.0.0.1:%1/feed.json").arg(port)).startsWith("Update check failed: "));
    EXPECT_EQ(check(QString()), "Updates are not configured for this build.");
}

TEST_F(UpdateCheck, VersionOrderIsNumericPerPart) {
    // Parts compare as numbers, 10 above 9, though "1.10" sorts before "1.9" as text.
    EXPECT_EQ(UpdateManager::compareVersions("1.10", "1.9"), 1);
    EXPECT_EQ(UpdateManager::compareVersions("1.0", "1"), 0);
    EXPECT_EQ(UpdateManager::compareVersions("0.9.9", "1.0"), -1);
    // An unreadable version gives an empty optional, which is distinct from a held 0 for equal
    // versions. The eleven-digit part is too large for 32 bits and is refused, not wrapped.
    EXPECT_FALSE(UpdateManager::compareVersions("1.a", "1"));
    EXPECT_FALSE(UpdateManager::compareVersions("12345678901.0", "1"));
}
