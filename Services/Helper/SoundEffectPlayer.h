// Interface sounds through QSoundEffect: the UI's SoundPlayer.
#pragma once

#include "Services/Helper/SystemSound.h"

namespace vessa {

class SoundEffectPlayer : public SoundPlayer {
public:
    void play(const QString& path) override;
};

} // namespace vessa
