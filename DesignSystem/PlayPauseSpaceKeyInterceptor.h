// Lets Space play or pause the preview while the result table has the focus, before the table
// takes the key itself, and only while the in-app play/pause shortcut is Space alone. One
// application event filter serves the interceptor whose host was shown most recently.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QKeyEvent;
class QWidget;

namespace vessa {

class PlayPauseSpaceKeyInterceptor : public QObject {
    Q_OBJECT
public:
    // host: the widget whose window the key must come from (the result table's view).
    explicit PlayPauseSpaceKeyInterceptor(QWidget* host);
    ~PlayPauseSpaceKeyInterceptor() override;

    std::function<void()> handler;  // toggle playback
    std::function<bool()> isActive; // may Space be taken now (the table has the focus)

    // The stored text of the play/pause shortcut; the settings store unless a test replaces it.
    static void setShortcutTextSource(std::function<QString()> source);

    // The interceptor that keys go to now, if any.
    static PlayPauseSpaceKeyInterceptor* activeInterceptor();
    void makeActive();

    // Whether a key event should be taken (checked in this order: the key is Space; no Shift,
    // Ctrl, Alt, Meta, keypad or Caps Lock; isActive answers true; the focus is not in a text
    // view; the play/pause shortcut is Space alone).
    bool shouldConsume(const QKeyEvent& event) const;

    // Called by the application filter for every key press and shortcut override.
    bool interceptKey(QObject* watched, QEvent* event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> host_;
};

} // namespace vessa
