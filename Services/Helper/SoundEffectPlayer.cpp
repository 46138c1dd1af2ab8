#include "Services/Helper/SoundEffectPlayer.h"

#include <QCoreApplication>
#include <QSoundEffect>
#include <QUrl>

namespace vessa {

void SoundEffectPlayer::play(const QString& path) {
    // Each sound owns its effect until it has played; nothing repeats or stops it.
    auto* effect = new QSoundEffect(qApp);
    QObject::connect(effect, &QSoundEffect::playingChanged, effect, [effect] {
        if (!effect->isPlaying()) effect->deleteLater();
    });
    QObject::connect(effect, &QSoundEffect::statusChanged, effect, [effect] {
        if (effect->status() == QSoundEffect::Error) effect->deleteLater();
    });
    effect->setSource(QUrl::fromLocalFile(path));
    effect->play();
}

} // namespace vessa
