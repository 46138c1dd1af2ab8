#include "Services/Helper/ToastManager.h"

#include <cmath>

namespace vessa {

ToastManager::ToastManager(QObject* parent) : QObject(parent) {
    hideTimer_.setSingleShot(true);
    hideTimer_.setTimerType(Qt::PreciseTimer);
    connect(&hideTimer_, &QTimer::timeout, this, [this] { setShowing(false); });
}

ToastManager& ToastManager::shared() {
    static auto* instance = new ToastManager(); // never freed: used until the process ends
    return *instance;
}

int ToastManager::durationToMilliseconds(double seconds) {
    if (!(seconds > 0)) return 0; // NaN and negatives
    if (seconds > kMaxDurationSeconds) seconds = kMaxDurationSeconds;
    return int(std::llround(seconds * 1000.0));
}

void ToastManager::show(const QString& message, double durationSeconds) {
    if (message_ != message) {
        message_ = message;
        emit messageChanged(message_);
    }
    setShowing(true);
    // start() on a running timer restarts it: the earlier toast's time never hides this one.
    hideTimer_.start(durationToMilliseconds(durationSeconds));
}

void ToastManager::setShowing(bool showing) {
    if (isShowing_ == showing) return;
    isShowing_ = showing;
    emit isShowingChanged(isShowing_);
}

} // namespace vessa
