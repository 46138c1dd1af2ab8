// The user-initiated update check. It GETs a small JSON feed ({"version": "1.2.0", "url":
// "https://..."}) from the address the build names, compares the version with ours and shows one
// box with the outcome. It never checks by itself and never downloads or installs anything: the
// download page opens in the browser when the user asks.
#pragma once

#include "Extensions/VessaError.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace vessa {

class UpdateManager : public QObject {
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 10'000;
    static constexpr qint64 kMaxFeedBytes = 64 * 1024;

    struct Release {
        QString version;
        QUrl url;
    };

    // The build's feed (VESSA_UPDATE_FEED in the environment overrides it) and version.
    static UpdateManager& shared();
    UpdateManager(QString feedUrl, QString currentVersion, QObject* parent = nullptr);
    ~UpdateManager() override;

    static QString buildFeedUrl();
    static QString buildVersion();

    // Checks and shows the outcome; finishes when the box is closed.
    QFuture<void> checkForUpdates();
    // What opens the download page (the browser by default).
    void setOpener(std::function<void(const QUrl&)> opener) { opener_ = std::move(opener); }

    // Feed parsing and version comparison, for the check and its tests.
    static Result<Release> parseFeed(const QByteArray& body);
    // Negative, zero or positive as a < b; none when either is not dotted decimal numbers.
    static std::optional<int> compareVersions(const QString& a, const QString& b);

private:
    QFuture<Result<QByteArray>> fetch();

    QString feedUrl_;
    QString currentVersion_;
    QNetworkAccessManager* network_;
    std::function<void(const QUrl&)> opener_;
};

} // namespace vessa
