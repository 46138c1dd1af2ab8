// The application: its start-up steps, the three windows ("main", "settings", "aboutWindow"),
// the menus, the colour theme and the way out through the quit controller. main() creates the
// QApplication, then one VessaApp, then runs the event loop.
#pragma once

#include "App/LaunchGateView.h"
#include "App/QuitController.h"

#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QUrl>

#include <functional>

class QAction;
class QMainWindow;
class QMenu;

namespace vessa {

class Settings;
enum class AppTheme;

class VessaApp : public QObject {
    Q_OBJECT
public:
    static inline const QString kMainWindowId = QStringLiteral("main");
    static inline const QString kSettingsWindowId = QStringLiteral("settings");
    static inline const QString kAboutWindowId = QStringLiteral("aboutWindow");
    static constexpr int kMainWidth = 1200;
    static constexpr int kMainHeight = 800;

    struct Options {
        LaunchGateView::Children gate;
        QuitEnvironment quit = QuitEnvironment::standard();
        // Opens the help links (the browser and the mail program by default).
        std::function<void(const QUrl&)> openUrl;
    };

    // The gate's real children: the welcome flow and the main content view.
    static LaunchGateView::Children standardChildren();

    // Fusion, and the names and version of the build. Right after the QApplication exists.
    static void configureApplication();
    // The defaults of the four launch settings (memory only: the gate never reads them).
    static void registerDefaults(Settings& settings);

    // Runs the start-up steps in their order and shows the main window.
    explicit VessaApp(Options options, QObject* parent = nullptr);
    ~VessaApp() override;

    QMainWindow* mainWindow() const;
    LaunchGateView* gate() const { return gate_; }
    QWidget* aboutWindow() const { return about_; }
    QuitController& quitController() { return quit_; }
    QMenu* applicationMenu() const { return appMenu_; }
    QMenu* helpMenu() const { return helpMenu_; }

    void openAbout();
    void openSettings();
    // Stores the main window's geometry and its splits' fractions as they are now (at quit).
    void saveWindowLayout();

    static QUrl tutorialUrl();
    static QUrl contactUrl();

    // The palettes: Light and Dark are Fusion's, System is whatever the platform gave at start-up.
    static QPalette lightPalette();
    static QPalette darkPalette();
    QPalette paletteFor(AppTheme theme) const;
    // Applies the stored theme after the current event (always queued).
    void syncAppearance();

private:
    void buildMenus();
    void applyTheme();

    Options options_;
    QuitController quit_;
    QPalette startupPalette_;
    QPointer<QMainWindow> main_;
    LaunchGateView* gate_ = nullptr;
    QPointer<QWidget> about_;
    QMenu* appMenu_ = nullptr;
    QMenu* helpMenu_ = nullptr;
    bool aboutPlaced_ = false;
};

} // namespace vessa
