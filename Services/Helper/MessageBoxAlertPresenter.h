// The UI's alert presenter: application-modal QMessageBoxes. installUiHelpers() installs it with
// the QSoundEffect sound player at start-up.
#pragma once

#include "Services/Helper/SystemAlert.h"

namespace vessa {

class MessageBoxAlertPresenter : public AlertPresenter {
public:
    void present(const AlertRequest& request) override;
    int confirm(const ConfirmationRequest& request) override;
};

// Installs both; call once on the GUI thread after the QApplication exists.
void installUiHelpers();

} // namespace vessa
