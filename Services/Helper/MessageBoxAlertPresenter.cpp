#include "Services/Helper/MessageBoxAlertPresenter.h"

#include "Services/Helper/SoundEffectPlayer.h"

#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QScreen>
#include <QSpacerItem>

#include <algorithm>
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

int MessageBoxAlertPresenter::titleWidth(const QString& title) {
    // The window manager draws the title bold in its own font, with buttons to its right; the
    // application's bold font and room for three buttons stand in for both.
    QFont font = QApplication::font();
    font.setBold(true);
    const int wanted = QFontMetrics(font).horizontalAdvance(title) * 11 / 10 + 140;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int most = screen ? screen->availableGeometry().width() * 8 / 10 : 1000;
    return std::min(wanted, most);
}

std::unique_ptr<QMessageBox> MessageBoxAlertPresenter::makeBox(AlertStyle style, const QString& title, const QString& message) {
    auto box = std::make_unique<QMessageBox>(iconFor(style), title, title, QMessageBox::NoButton, QApplication::activeWindow());
    box->setWindowModality(Qt::ApplicationModal); // a modal alert of the app, not a sheet
    box->setInformativeText(message);
    // QMessageBox sizes itself to its texts and ignores a minimum width; a spacer under them in
    // its grid holds it open.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
        grid->addItem(new QSpacerItem(titleWidth(title), 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
    return box;
}

void MessageBoxAlertPresenter::present(const AlertRequest& request) {
    const auto box = makeBox(request.style, request.title, request.message);
    box->addButton(literalButtonText(alertOkTitle()), QMessageBox::AcceptRole);
    box->exec();
}

int MessageBoxAlertPresenter::confirm(const ConfirmationRequest& request) {
    const auto owned = makeBox(request.style, request.title, request.message);
    QMessageBox& box = *owned;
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
