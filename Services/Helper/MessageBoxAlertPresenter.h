// The UI's alert presenter and sound player, installed at start-up by installUiHelpers(): alerts
// are application-modal QMessageBoxes, interface sounds play through QSoundEffect.
#pragma once

#include "Services/Helper/SystemAlert.h"
#include "Services/Helper/SystemSound.h"

namespace vessa {

class MessageBoxAlertPresenter : public AlertPresenter {
public:
    void present(const AlertRequest& request) override;
    int confirm(const ConfirmationRequest& request) override;
};

class SoundEffectPlayer : public SoundPlayer {
public:
    void play(const QString& path) override;
};

// Installs both; call once on the GUI thread after the QApplication exists.
void installUiHelpers();

} // namespace vessa
