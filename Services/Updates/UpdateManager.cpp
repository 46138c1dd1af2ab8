/*
 * Fetches the update feed, parses it, compares its version with the running one and shows the
 * outcome in a box. checkForUpdates drives the chain: it refuses an unusable address first, then
 * fetch collects the body under a size limit, parseFeed validates it and compareVersions decides
 * which box appears. Failures along the way travel as error results and end in one warning box.
 * The download page opens only after the user picks it in the confirmation.
 */
#include "Services/Updates/UpdateManager.h"

#include "Services/Helper/SystemAlert.h"

#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPromise>
#include <QRegularExpression>

#include <memory>
#include <nlohmann/json.hpp>

#ifndef VESSA_UPDATE_FEED_URL
// Without an address from the build the feed is empty, and checkForUpdates then says so without
// sending a request, unless the environment variable supplies one.
#define VESSA_UPDATE_FEED_URL ""
#endif
#ifndef VESSA_VERSION
#error "The build defines the version"
#endif

namespace vessa {

namespace {
VessaError feedError(const QString& text) { return VessaError::decode(text.toStdString()); }

std::optional<std::vector<qint64>> versionParts(const QString& version) {
    // Up to nine digits per part keep every number well inside qint64. "1.2.0" gives 1, 2 and 0,
    // while "v1.2", "1..2" and an empty text give none.
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9})*$"));
    if (!pattern.match(version).hasMatch()) return std::nullopt;
    std::vector<qint64> parts;
    for (const QString& part : version.split(u'.')) parts.push_back(part.toLongLong());
    return parts;
}
} // namespace

UpdateManager& UpdateManager::shared() {
    // Created on first use and never deleted, so no network object is torn down during static
    // destruction. The address and version are read at that moment; changing the environment later
    // has no effect on this instance.
    static auto* instance = new UpdateManager(buildFeedUrl(), buildVersion());
    return *instance;
}

QString UpdateManager::buildFeedUrl() {
    // A variable that is set but empty still counts as set. It replaces the built-in address with
    // nothing, which turns the check off.
    if (qEnvironmentVariableIsSet("VESSA_UPDATE_FEED")) return qEnvironmentVariable("VESSA_UPDATE_FEED");
    return QStringLiteral(VESSA_UPDATE_FEED_URL);
}

QString UpdateManager::buildVersion() { return QStringLiteral(VESSA_VERSION); }

UpdateManager::UpdateManager(QString feedUrl, QString currentVersion, QObject* parent)
    : QObject(parent), feedUrl_(std::move(feedUrl)), currentVersion_(std::move(currentVersion)),
      network_(new QNetworkAccessManager(this)), opener_([](const QUrl& url) { QDesktopServices::openUrl(url); }) {
    network_->setTransferTimeout(kTimeoutMs);
}

UpdateManager::~UpdateManager() = default;

std::optional<int> UpdateManager::compareVersions(const QString& a, const QString& b) {
    auto pa = versionParts(a), pb = versionParts(b);
    if (!pa || !pb) return std::nullopt;
    // The shorter version is padded with zeros, so "1.2" equals "1.2.0". Parts compare as numbers,
    // which puts "1.10" after "1.9", where a text comparison would put it before.
    const size_t n = std::max(pa->size(), pb->size());
    pa->resize(n, 0);
    pb->resize(n, 0);
    for (size_t i = 0; i < n; ++i)
        if ((*pa)[i] != (*pb)[i]) return (*pa)[i] < (*pb)[i] ? -1 : 1;
    return 0;
}

Result<UpdateManager::Release> UpdateManager::parseFeed(const QByteArray& body) {
    // The limit is tested here as well as in fetch, for bodies passed in directly and for bytes
    // that fetch picks up in its last read. Exactly 65536 bytes are still accepted.
    if (body.size() > kMaxFeedBytes) return std::unexpected(feedError(QStringLiteral("the feed is larger than 64 KiB")));
    // The last argument turns exceptions off, so malformed text comes back as a discarded value
    // and is tested below.
    const auto document = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return std::unexpected(feedError(QStringLiteral("the feed is not a JSON object")));
    const auto version = document.find("version");
    const auto url = document.find("url");
    if (version == document.end() || !version->is_string() || url == document.end() || !url->is_string())
        return std::unexpected(feedError(QStringLiteral("the feed lacks \"version\" or \"url\"")));
    Release release{QString::fromStdString(version->get<std::string>()),
                    QUrl(QString::fromStdString(url->get<std::string>()), QUrl::StrictMode)};
    // Checking the version here means that a later comparison without a result is down to the
    // running build's version, which is what checkForUpdates reports.
    if (!versionParts(release.version))
        return std::unexpected(feedError(QStringLiteral("the version \"%1\" is not a dotted number").arg(release.version)));
    // Only a web page is ever opened: file:, javascript: and the like are refused.
    const QString scheme = release.url.scheme().toLower();
    if (!release.url.isValid() || (scheme != u"http" && scheme != u"https") || release.url.host().isEmpty())
        return std::unexpected(feedError(QStringLiteral("the download address is not an http or https address")));
    return release;
}

QFuture<Result<QByteArray>> UpdateManager::fetch() {
    // The promise, the body and the flag are shared with the slots, since they must live on after
    // this function has returned the future.
    auto promise = std::make_shared<QPromise<Result<QByteArray>>>();
    promise->start();
    QNetworkRequest request{QUrl(feedUrl_)};
    request.setTransferTimeout(kTimeoutMs);
    QNetworkReply* reply = network_->get(request);
    auto body = std::make_shared<QByteArray>();
    auto tooLarge = std::make_shared<bool>(false);
    connect(reply, &QIODevice::readyRead, reply, [reply, body, tooLarge] {
        *body += reply->readAll();
        if (body->size() > kMaxFeedBytes) {
            *tooLarge = true;
            // abort() itself leads to finished(), so the flag has to be set before this call;
            // otherwise the slot below would report a cancelled request instead of an oversized
            // feed.
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [reply, body, tooLarge, promise] {
        // The reply is still emitting this signal, so it is deleted later from the event loop, not
        // here.
        reply->deleteLater();
        if (*tooLarge) {
            promise->addResult(std::unexpected(feedError(QStringLiteral("the feed is larger than 64 KiB"))));
        } else if (reply->error() != QNetworkReply::NoError) {
            promise->addResult(std::unexpected(VessaError::io(reply->errorString().toStdString())));
        } else {
            *body += reply->readAll();
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // An answer such as 204 raises no network error yet carries no feed, so anything but
            // 200 is turned into an error.
            if (status != 200)
                promise->addResult(std::unexpected(VessaError::io(QStringLiteral("the server answered %1").arg(status).toStdString())));
            else
                promise->addResult(*body);
        }
        promise->finish();
    });
    return promise->future();
}

QFuture<void> UpdateManager::checkForUpdates() {
    const QUrl feed(feedUrl_);
    if (feedUrl_.isEmpty() || !feed.isValid() || (feed.scheme() != u"http" && feed.scheme() != u"https"))
        return showSystemAlert(QStringLiteral("Updates are not configured for this build."), AlertStyle::informational, {});
    // The continuation runs in this object's thread, as the boxes need. It returns the box's own
    // future, and unwrap() flattens the two, so the caller's future finishes when the box closes
    // and not when it appears.
    return fetch()
        .then(this, [this](Result<QByteArray> body) -> QFuture<void> {
            // A failed fetch and a failed parse end up in the same result, which leaves a single
            // failure branch below.
            auto release = body ? parseFeed(*body) : Result<Release>(std::unexpected(body.error()));
            const auto order = release ? compareVersions(currentVersion_, release->version) : std::nullopt;
            if (!release || !order) {
                const QString reason = release ? QStringLiteral("this build's version is not a dotted number")
                                               : QString::fromStdString(release.error().description());
                return showSystemAlert(QStringLiteral("Update check failed: %1").arg(reason), AlertStyle::warning, {});
            }
            // A build newer than the feed also counts as up to date: 1.3.0 against 1.2.0 compares
            // as 1.
            if (*order >= 0) return showSystemAlert(QStringLiteral("Vessa is up to date."), AlertStyle::informational, {});
            // The order of the buttons matters, because the answer 0 tested below is taken as the
            // first one, "Open Download Page".
            ConfirmationRequest request{QStringLiteral("Vessa %1 is available.").arg(release->version), {},
                                        AlertStyle::informational,
                                        {{QStringLiteral("Open Download Page"), AlertButtonRole::accept},
                                         {QStringLiteral("Later"), AlertButtonRole::reject}}};
            // The address is copied into the lambda, since the parsed release is gone by the time
            // the user answers.
            return showConfirmation(request).then(this, [this, url = release->url](int answer) {
                if (answer == 0 && opener_) opener_(url);
            });
        })
        .unwrap();
}

} // namespace vessa
