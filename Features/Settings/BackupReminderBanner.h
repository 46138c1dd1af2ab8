// The strip above the search bar that says backups are not set up, with "Settings…" (opens the
// settings on the Backup tab) and "Don't Remind Again". Hidden, taking no space, by its rule.
#pragma once

#include <QWidget>

#include <functional>

class QPushButton;

namespace vessa {

class Settings;

class BackupReminderBanner : public QWidget {
    Q_OBJECT
public:

    // `openSettings` opens the settings window (the app's settings command).
    BackupReminderBanner(Settings& settings, std::function<void()> openSettings, QWidget* parent = nullptr);

    static bool shouldShow(const Settings& settings);

    QPushButton* settingsButton() const { return settingsButton_; }
    QPushButton* dismissButton() const { return dismissButton_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshVisibility();

    Settings& settings_;
    std::function<void()> openSettings_;
    QPushButton* settingsButton_;
    QPushButton* dismissButton_;
};

} // namespace vessa
