// The settings window: the General, Editors, Advanced, Backup and About tabs, 640 px wide with
// the height of the shown tab, following "SettingsSelectedTab" live (a tag written elsewhere
// switches the open window). Registered in AppWindows as "settings".
#pragma once

#include "Features/Settings/AdvancedSettingsTab.h"

#include <QStringList>
#include <QWidget>

#include <functional>

class QTabWidget;

namespace vessa {

class BackupManager;
class ExternalEditorManager;
class GlobalShortcuts;
class Settings;

class SettingsView : public QWidget {
    Q_OBJECT
public:
    static inline const QStringList kTags{QStringLiteral("general"), QStringLiteral("editors"), QStringLiteral("advanced"),
                                          QStringLiteral("backup"), QStringLiteral("about")};
    static constexpr int kWidth = 640;

    struct Services {
        Settings& settings;
        GlobalShortcuts& shortcuts;
        ExternalEditorManager& editors;
        BackupManager& backups;
        AdvancedSettingsTab::ServerControl server;
        std::function<void()> checkForUpdates;
    };

    explicit SettingsView(Services services, QWidget* parent = nullptr);

    QTabWidget* tabs() const { return tabs_; }
    QString currentTag() const;
    QWidget* tab(const QString& tag) const;

private:
    void follow();

    Settings& settings_;
    QTabWidget* tabs_;
};

class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    explicit SettingsWindow(SettingsView::Services services, QWidget* parent = nullptr);
    ~SettingsWindow() override;
    // The app's window on the shared services, registered as "settings"; created on first use.
    static SettingsWindow& shared();
    SettingsView* view() const { return view_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitToTab();
    SettingsView* view_;
    bool refitQueued_ = false;
};

} // namespace vessa
