#include "Services/Helper/MessageBoxAlertPresenter.h"

#include "Services/Helper/SoundEffectPlayer.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace vessa {

namespace {
QMessageBox::Icon iconFor(AlertStyle style) {
    switch (style) {
    case AlertStyle::warning: return QMessageBox::Warning;
    case AlertStyle::informational: return QMessageBox::Information;
    case AlertStyle::critical: return QMessageBox::Critical;
    }
    return QMessageBox::Critical;
}

QMessageBox::ButtonRole roleFor(AlertButtonRole role) {
    switch (role) {
    case AlertButtonRole::accept: return QMessageBox::AcceptRole;
    case AlertButtonRole::reject: return QMessageBox::RejectRole;
    case AlertButtonRole::destructive: return QMessageBox::DestructiveRole;
    }
    return QMessageBox::AcceptRole;
}

// Button titles are plain texts: an "&" in them ("Restore & Quit") is shown, never taken for
// a mnemonic marker.
QString literalButtonText(const QString& title) {
    QString text = title;
    return text.replace(u'&', QStringLiteral("&&"));
}
} // namespace

void MessageBoxAlertPresenter::present(const AlertRequest& request) {
    QMessageBox box(iconFor(request.style), request.title, request.title, QMessageBox::NoButton,
                    QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal); // a modal alert of the app, not a sheet
    box.setInformativeText(request.message);
    box.addButton(literalButtonText(alertOkTitle()), QMessageBox::AcceptRole);
    box.exec();
}

int MessageBoxAlertPresenter::confirm(const ConfirmationRequest& request) {
    QMessageBox box(iconFor(request.style), request.title, request.title, QMessageBox::NoButton,
                    QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    box.setInformativeText(request.message);
    QList<QAbstractButton*> buttons;
    for (const auto& button : request.buttons) buttons.append(box.addButton(literalButtonText(button.title), roleFor(button.role)));
    for (int i = 0; i < request.buttons.size(); ++i)
        if (request.buttons[i].role == AlertButtonRole::reject) box.setEscapeButton(buttons[i]);
    box.exec();
    return int(buttons.indexOf(box.clickedButton())); // -1 (closed otherwise) becomes the safe answer
}

void installUiHelpers() {
    setAlertPresenter(std::make_shared<MessageBoxAlertPresenter>());
    setSoundPlayer(std::make_shared<SoundEffectPlayer>());
}

} // namespace vessa
