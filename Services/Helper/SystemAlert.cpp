/*
 * Shows alerts and questions through the presenter held in one static slot, and logs a warning
 * instead when the slot is empty. The two public show functions run the matching helper directly
 * when already on the GUI thread, and otherwise hand it over with a copy of the request. The slot
 * and the open flag have no lock, so they depend on being touched from the GUI thread alone.
 */
#include "Services/Helper/SystemAlert.h"

#include "Extensions/Diagnostics.h"
#include "Services/Helper/MainThread.h"

#include <QCoreApplication>

namespace vessa {

namespace {

std::shared_ptr<AlertPresenter>& presenterSlot() {
    static std::shared_ptr<AlertPresenter> presenter;
    return presenter;
}

// Whether an alert of showSystemAlert is open. Touched only on the GUI thread; set before the
// presenter runs its modal loop, so work inside that loop meets it.
bool alertOpen = false;

void presentOnGuiThread(const AlertRequest& request) {
    if (alertOpen) {
        diag::warning(QStringLiteral("Duplicate alert intercepted [%1] %2")
                          .arg(request.title, request.message).toStdString());
        return;
    }
    auto presenter = presenterSlot(); // kept alive even if replaced while the alert is open
    if (!presenter) {
        diag::warning(QStringLiteral("Alert [%1] %2").arg(request.title, request.message).toStdString());
        return;
    }
    alertOpen = true;
    // Resets the flag on scope exit, so an exception from present() cannot leave later alerts
    // blocked.
    struct Clear {
        ~Clear() { alertOpen = false; }
    } clear;
    presenter->present(request);
}

int safeAnswer(const ConfirmationRequest& request) {
    // With the roles accept, reject, destructive this gives 1; with accept, destructive no reject
    // is found, and the last index, also 1, is returned.
    for (int i = 0; i < request.buttons.size(); ++i)
        if (request.buttons[i].role == AlertButtonRole::reject) return i;
    return request.buttons.isEmpty() ? -1 : int(request.buttons.size()) - 1;
}

int confirmOnGuiThread(const ConfirmationRequest& request) {
    auto presenter = presenterSlot();
    if (!presenter || request.buttons.isEmpty()) {
        diag::warning(QStringLiteral("Confirmation not shown [%1] %2").arg(request.title, request.message).toStdString());
        return safeAnswer(request);
    }
    const int chosen = presenter->confirm(request);
    // An index outside the button list is replaced, so a caller with a non-empty list can use the
    // result as an index without checking it.
    if (chosen < 0 || chosen >= request.buttons.size()) return safeAnswer(request);
    return chosen;
}

} // namespace

void setAlertPresenter(std::shared_ptr<AlertPresenter> presenter) { presenterSlot() = std::move(presenter); }

AlertPresenter* alertPresenter() { return presenterSlot().get(); }

QString alertOkTitle() { return QCoreApplication::translate("Vessa", "OK"); }

QFuture<void> showSystemAlert(const QString& title, AlertStyle style, const QString& message) {
    AlertRequest request{title, message, style};
    if (isGuiThread()) {
        presentOnGuiThread(request);
        QPromise<void> done;
        done.start();
        done.finish();
        return done.future();
    }
    return onGuiThread([request] { presentOnGuiThread(request); });
}

QFuture<int> showConfirmation(const ConfirmationRequest& request) {
    if (isGuiThread()) {
        QPromise<int> done;
        done.start();
        // The result has to be added before finish(), because a finished promise takes no more
        // results.
        done.addResult(confirmOnGuiThread(request));
        done.finish();
        return done.future();
    }
    return onGuiThread([request] { return confirmOnGuiThread(request); });
}

} // namespace vessa
