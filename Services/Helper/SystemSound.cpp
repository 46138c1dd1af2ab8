/*
 * Builds a WAV path from a name and a category, checks that the file exists and passes the path to
 * the registered player. Both checks run on the calling thread; the player slot is read in the
 * part that runs on the GUI thread.
 */
#include "Services/Helper/SystemSound.h"

#include "Extensions/Diagnostics.h"
#include "Extensions/Resources.h"
#include "Services/Helper/MainThread.h"

#include <QFileInfo>

namespace vessa {

namespace {

std::shared_ptr<SoundPlayer>& playerSlot() {
    static std::shared_ptr<SoundPlayer> player;
    return player;
}

// The text becomes one path component, so a name such as ../x must not lead out of its directory.
// The ".." test matches anywhere, which refuses a..b as well.
bool isSafeComponent(const QString& part) {
    return !part.isEmpty() && !part.contains(QLatin1Char('/')) && !part.contains(QLatin1Char('\\')) &&
           !part.contains(QLatin1String("..")) && !part.contains(QChar(0));
}

} // namespace

void setSoundPlayer(std::shared_ptr<SoundPlayer> player) { playerSlot() = std::move(player); }

QString systemSoundPath(const QString& name, const QString& category, QString* refusal) {
    if (!isSafeComponent(name) || !isSafeComponent(category)) {
        if (refusal) *refusal = QStringLiteral("Refused sound name [%1/%2]").arg(category, name);
        return {};
    }
    return resourcesDirectory() + QStringLiteral("/Sounds/") + category + QLatin1Char('/') + name +
           QStringLiteral(".wav");
}

void playSystemFile(const QString& name, const QString& category) {
    QString refusal;
    const QString path = systemSoundPath(name, category, &refusal);
    if (path.isEmpty()) {
        diag::warning(refusal.toStdString());
        return;
    }
    if (!QFileInfo(path).isFile()) {
        diag::warning(QStringLiteral("Sound effect not found: %1").arg(path).toStdString());
        return;
    }
    auto play = [path] {
        // The slot is read when the lambda runs, and the local shared_ptr keeps that player alive
        // through play().
        if (auto player = playerSlot()) player->play(path);
    };
    if (isGuiThread()) play();
    else onGuiThread(play);
}

} // namespace vessa
