// Short interface sounds. They are our own WAV files under resources/Sounds/<category>/, played
// by a player that the UI registers (a QSoundEffect one); core code only asks for a sound.
#pragma once

#include "Extensions/Resources.h"

#include <QString>

#include <memory>

namespace vessa {

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // Plays the file once and returns without waiting. Called on the GUI thread.
    virtual void play(const QString& path) = 0;
};

// Installs the player (none: sounds are checked but not played, as in a process without audio).
void setSoundPlayer(std::shared_ptr<SoundPlayer> player);

// The file a sound name stands for: <resources>/Sounds/<category>/<name>.wav, or empty text with
// a reason when the name or category is empty or holds "/", "\" or "..".
QString systemSoundPath(const QString& name, const QString& category, QString* refusal = nullptr);

// Plays the named sound once without waiting. A refused name or a missing file prints one ⚠️ line
// and plays nothing; the user sees no message.
void playSystemFile(const QString& name, const QString& category);

} // namespace vessa
