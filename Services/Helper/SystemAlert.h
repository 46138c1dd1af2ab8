// The modal alert of the application, reached only through these functions so that tests can
// replace what shows it. Core code: the UI installs a QMessageBox presenter at start-up; with none
// installed an alert is a ⚠️ line on stdout.
#pragma once

#include <QFuture>
#include <QList>
#include <QString>

#include <memory>

namespace vessa {

enum class AlertStyle { warning, informational, critical };

enum class AlertButtonRole { accept, reject, destructive };

struct AlertButton {
    QString title;
    AlertButtonRole role = AlertButtonRole::accept;
};

struct AlertRequest {
    QString title;
    QString message;
    AlertStyle style = AlertStyle::critical;
};

struct ConfirmationRequest {
    QString title;
    QString message;
    AlertStyle style = AlertStyle::warning;
    QList<AlertButton> buttons;
};

// What shows an alert. Both calls run on the GUI thread and return when the user has closed the
// alert (a modal loop keeps other GUI work running meanwhile).
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    virtual void present(const AlertRequest& request) = 0;
    // Returns the index of the chosen button in request.buttons.
    virtual int confirm(const ConfirmationRequest& request) = 0;
};

// Installs the presenter (none: alerts become ⚠️ lines). Call on the GUI thread.
void setAlertPresenter(std::shared_ptr<AlertPresenter> presenter);
AlertPresenter* alertPresenter();

// Shows one alert with an "OK" button. On the GUI thread it returns when the alert closes, with a
// finished future; elsewhere it hops to the GUI thread and returns at once, the future finishing
// when the alert closes. While an alert of this function is open, another one is dropped with a
// ⚠️ line (not queued): a failure reported from inside the modal loop must not stack alerts.
QFuture<void> showSystemAlert(const QString& title, AlertStyle style, const QString& message);

// Asks a question with the given buttons and gives the index of the one chosen. Not subject to
// the duplicate guard (the caller needs its answer). Without a presenter, or without buttons, the
// answer is the first button with the reject role (else the last button, else -1): a question that
// cannot be asked must never be taken as a yes.
QFuture<int> showConfirmation(const ConfirmationRequest& request);

// "OK", as the alert's only button.
QString alertOkTitle();

} // namespace vessa
