// The UI's alert presenter: application-modal QMessageBoxes. installUiHelpers() installs it with
// the QSoundEffect sound player at start-up.
#pragma once

#include "Services/Helper/SystemAlert.h"

#include <memory>

class QMessageBox;

namespace vessa {

class MessageBoxAlertPresenter : public AlertPresenter {
public:
    // The box of an alert, before its buttons: at least as wide as its title needs, so the
    // window manager does not cut the title short in the title bar.
    static std::unique_ptr<QMessageBox> makeBox(AlertStyle style, const QString& title, const QString& message);
    // The width a box gives its title: the title in the window's font and the title bar's
    // buttons and margins beside it, at most most of the screen.
    static int titleWidth(const QString& title);

    void present(const AlertRequest& request) override;
    int confirm(const ConfirmationRequest& request) override;
};

// Installs both; call once on the GUI thread after the QApplication exists.
void installUiHelpers();

} // namespace vessa
