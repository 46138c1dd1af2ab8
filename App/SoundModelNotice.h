// The main window's one notice that the sound model is missing: a strip above the search bar that
// names the folder its files go into (the same text as the launch prompt and the indexing row),
// with a button that dismisses it for the rest of the session. Without it, a source build would
// learn of the missing model only from each model-based action failing in turn.
#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

namespace vessa {

class SoundModelNotice : public QWidget {
    Q_OBJECT
public:
    // `isInstalled` is asked when the notice is made and each time the window comes back to the
    // front, so files put in place while the app runs take the notice away.
    explicit SoundModelNotice(std::function<bool()> isInstalled, QWidget* parent = nullptr);

    // Asks again; shows the notice while the model is missing and it has not been dismissed.
    void refresh();
    bool isDismissed() const { return dismissed_; }
    QLabel* message() const { return message_; }
    QToolButton* dismissButton() const { return dismiss_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<bool()> isInstalled_;
    bool dismissed_ = false;
    QLabel* message_;
    QToolButton* dismiss_;
};

} // namespace vessa
