// The main window's root: the welcome flow until "hasSeenWelcome" is stored as true and the clip
// folder bookmark resolves, then the main content view. It decides on stored values only (no
// registered defaults, no database), each time it comes on screen and whenever the welcome flow
// writes "hasSeenWelcome". The main view is created only when it is shown, since its search model
// opens the library; once shown it stays, and the welcome flow is let go.
#pragma once

#include "Features/Settings/ClipDirectorySetting.h"

#include <QPointer>
#include <QStackedWidget>

#include <functional>

namespace vessa {

class Settings;

class LaunchGateView : public QStackedWidget {
    Q_OBJECT
public:
    // The two children, made on demand. The welcome flow reads and writes "hasSeenWelcome"
    // through the gate's hasSeenWelcome() and setHasSeenWelcome().
    struct Children {
        std::function<QWidget*(LaunchGateView& gate)> welcome;
        std::function<QWidget*(LaunchGateView& gate)> content;
    };

    LaunchGateView(Settings& settings, Children children, QWidget* parent = nullptr);

    // The decision: true unless a stored Boolean true and a clip bookmark that resolves (stale
    // counts) are both there.
    static bool shouldShowWelcome(const Settings& settings);

    // The welcome flow's binding.
    bool hasSeenWelcome() const;
    void setHasSeenWelcome(bool value);

    // Decides again and shows the chosen child.
    void refreshLaunchState();

    bool showsWelcome() const { return showsWelcome_; }
    QWidget* welcomeView() const { return welcome_; }
    QWidget* contentView() const { return content_; }

signals:
    void contentShown(QWidget* content);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showWelcome();
    void showContent();

    Settings& settings_;
    Children children_;
    bool showsWelcome_ = true;
    QPointer<QWidget> welcomePage_; // the centring page around the welcome flow
    QPointer<QWidget> welcome_;
    QPointer<QWidget> content_;
};

} // namespace vessa
