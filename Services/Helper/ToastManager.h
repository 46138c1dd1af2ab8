// The transient message at the bottom of the main window. One process-wide instance on the GUI
// thread; the main content view draws it while isShowing is true. A toast shown while another is
// on screen replaces the text at once and restarts the time: one single-shot timer, restarted.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

namespace vessa {

class ToastManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isShowing READ isShowing NOTIFY isShowingChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
public:
    // Durations are clamped to this (and NaN or negative ones count as 0), so a wrong caller can
    // never leave a toast up for good or overflow the timer.
    static constexpr double kMaxDurationSeconds = 3600.0;

    explicit ToastManager(QObject* parent = nullptr);
    static ToastManager& shared();

    bool isShowing() const { return isShowing_; }
    // Keeps the last text after the toast hides.
    const QString& message() const { return message_; }

    // Shows the message for the given seconds (every caller passes 3). GUI thread only.
    void show(const QString& message, double durationSeconds);

    // The hide timer, for tests that read its state (and fire it) instead of sleeping.
    QTimer& hideTimer() { return hideTimer_; }

    static int durationToMilliseconds(double seconds);

signals:
    void isShowingChanged(bool isShowing);
    void messageChanged(const QString& message);

private:
    void setShowing(bool showing);

    bool isShowing_ = false;
    QString message_;
    QTimer hideTimer_;
};

} // namespace vessa
