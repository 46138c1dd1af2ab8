#include "App/VessaApp.h"

#include "App/AppVersion.h"
#include "App/ContentView.h"
#include "DesignSystem/AppColor.h"
#include "DesignSystem/FractionSplitter.h"
#include "Extensions/Diagnostics.h"
#include "Extensions/Settings.h"
#include "Extensions/SettingsKeys.h"
#include "Features/ExternalEditor/EditorViews.h"
#include "Features/ExternalEditor/ExternalEditorManager.h"
#include "Features/Settings/AboutTab.h"
#include "Features/Settings/GeneralSettingsTab.h"
#include "Features/Settings/SettingsWindow.h"
#include "Features/Sidebar/FolderPickerDialog.h"
#include "Features/Tags/TagAPIStore.h"
#include "Features/VST3/VST3Manager.h"
#include "Features/Welcome/WelcomeCarouselView.h"
#include "Features/Waveform/AudioExportManager.h"
#include "Features/Waveform/PlayerHooks.h"
#include "Services/DAWInsertion/DAWInsertionManager.h"
#include "Services/Database/BackupManager.h"
#include "Services/Glap/GlapModel.h"
#include "Services/Helper/AppWindows.h"
#include "Services/Helper/FileManagerReveal.h"
#include "Services/Helper/GlobalShortcuts.h"
#include "Services/Helper/MessageBoxAlertPresenter.h"
#include "Services/Helper/ToastManager.h"
#include "Services/Library/LibraryManager.h"
#include "Services/Preprocess/AppModelFiles.h"
#include "Services/Updates/UpdateManager.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QVBoxLayout>

namespace vessa {

namespace {

// Closing the main window is a quit request like any other, so it runs the clean-up too.
class MainWindow : public QMainWindow {
public:
    explicit MainWindow(std::function<void()> onClose) : onClose_(std::move(onClose)) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        onClose_();
    }

private:
    std::function<void()> onClose_;
};

} // namespace

LaunchGateView::Children VessaApp::standardChildren() {
    LaunchGateView::Children children;
    children.welcome = [](LaunchGateView& gate) -> QWidget* {
        return new WelcomeCarouselView(
            {[&gate] { return gate.hasSeenWelcome(); }, [&gate](bool value) { gate.setHasSeenWelcome(value); }});
    };
    children.content = [](LaunchGateView&) -> QWidget* { return new ContentView; };
    return children;
}

void VessaApp::configureApplication() {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setApplicationName(QStringLiteral(VESSA_APP_NAME));
    QApplication::setOrganizationName(QStringLiteral(VESSA_APP_NAME));
    QApplication::setApplicationVersion(QStringLiteral(VESSA_APP_VERSION));
    QApplication::setDesktopFileName(QStringLiteral(VESSA_APP_ID));
    // Only the quit controller ends the process; closing About or Settings last must not.
    QApplication::setQuitOnLastWindowClosed(false);
}

void VessaApp::registerDefaults(Settings& settings) {
    settings.registerDefaults(Settings::launchDefaults());
}

VessaApp::VessaApp(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)), quit_(options_.quit, this) {
    if (!options_.openUrl) options_.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    startupPalette_ = QApplication::palette();
    Settings& settings = Settings::shared();
    registerDefaults(settings);
    installUiHelpers(); // alerts as message boxes, interface sounds through QSoundEffect
    installFolderPickerDialog(); // the add-folder button's chooser
    LibraryManager::setFileRevealer([](const QString& path) { FileManagerReveal::reveal(path); }); // "Show List"
    installPreviewPlayerHooks(); // a drag out of the app pauses the preview
    installAPITagStore();        // the local API creates tags through the tag store
    VST3Manager::shared();       // the effect list feeds the preview's plug-in port
    // The registry serves the row menu's "Open In..." from the first window on, not only once
    // the settings have been opened; it reads the library when the library opens. Its file
    // dialog and icons come from the views, and it names the editor the insert button shows.
    ExternalEditorManager& editors = ExternalEditorManager::shared();
    installExternalEditorViews(editors);
    DAWInsertionManager::installHooks(editors);
    installInsertionClipExport(); // the insert shortcut pastes a selected range as a new clip

    // Core has no QtGui: the application forwards its activation to the backup scheduler.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) BackupManager::shared().applicationActivated();
    });

    // The sound model is looked for in the user's models folder, then in the resources; without
    // its weights the model-based features report that it is not installed.
    GlapModel::configureShared(appModelFiles());
    if (!GlapModel::shared().isInstalled())
        diag::warning("The sound model is not installed: description and similarity search are unavailable");

    // A restore chosen in the last session replaces the database files before anything opens
    // them; the library itself opens with its first user.
    BackupManager::applyPendingRestoreIfNeeded();
    BackupManager::shared().setToastPresenter(
        [](const QString& text, double seconds) { ToastManager::shared().show(text, seconds); });
    BackupManager::shared().start();
    UpdateManager::shared();

    main_ = new MainWindow([this] { quit_.requestQuit(); });
    main_->setWindowTitle(QStringLiteral("Vessa"));
    main_->resize(kMainWidth, kMainHeight);
    // The size and place it was quit at; a stored value that does not restore leaves the default.
    if (const auto geometry = settings.find(SettingsKeys::layoutMainWindowGeometry))
        if (!main_->restoreGeometry(*geometry)) main_->resize(kMainWidth, kMainHeight);
    connect(&quit_, &QuitController::quitStarted, this, &VessaApp::saveWindowLayout);
    gate_ = new LaunchGateView(settings, options_.gate, main_);
    main_->setCentralWidget(gate_);
    AppWindows::registerWindow(kMainWindowId, main_);

    about_ = new QWidget(nullptr, Qt::Window);
    about_->setWindowTitle(QStringLiteral("About Vessa"));
    auto* aboutLayout = new QVBoxLayout(about_);
    aboutLayout->setContentsMargins(0, 0, 0, 0);
    aboutLayout->addWidget(new AboutTab(AboutTab::BuildInfo::current(), [] { UpdateManager::shared().checkForUpdates(); }));
    aboutLayout->setSizeConstraint(QLayout::SetFixedSize); // the window takes its content's size
    AppWindows::registerWindow(kAboutWindowId, about_);

    buildMenus();

    connect(&settings, &Settings::valueChanged, this, [this](const QString& key) {
        if (key == SettingsKeys::appTheme.name) syncAppearance();
    });
    syncAppearance();

    quit_.listenForSignals();
    main_->show();

    // Bound once the event loop runs, so the key grab has a display connection to work on.
    QTimer::singleShot(0, this, [] {
        GlobalShortcuts::shared().onKeyDown(GlobalShortcuts::insertIntoEditor,
                                            [] { DAWInsertionManager::insertCurrentSelection(); });
    });
}

VessaApp::~VessaApp() {
    AppWindows::unregisterWindow(kMainWindowId);
    AppWindows::unregisterWindow(kAboutWindowId);
    // Every window is hidden while the views in it are whole: hiding the active one takes the
    // focus away and sends hide events, which views answer. Inside ~QWidget those would reach
    // views whose window has already lost its own parts.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible()) window->hide();
    delete about_.data();
    delete main_.data();
}

QMainWindow* VessaApp::mainWindow() const { return main_.data(); }

void VessaApp::saveWindowLayout() {
    if (!main_) return;
    // Only a window that was on screen has a geometry worth keeping.
    if (main_->testAttribute(Qt::WA_WState_Created))
        Settings::shared().set(SettingsKeys::layoutMainWindowGeometry, main_->saveGeometry());
    for (FractionSplitter* split : main_->findChildren<FractionSplitter*>()) split->store();
}

void VessaApp::buildMenus() {
    QMenuBar* bar = main_->menuBar();
    appMenu_ = bar->addMenu(QStringLiteral("Vessa"));
    connect(appMenu_->addAction(QStringLiteral("About Vessa")), &QAction::triggered, this, &VessaApp::openAbout);
    connect(appMenu_->addAction(QStringLiteral("Check for Updates...")), &QAction::triggered, this,
            [] { UpdateManager::shared().checkForUpdates(); });
    QAction* settingsAction = appMenu_->addAction(QStringLiteral("Settings…"));
    settingsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(settingsAction, &QAction::triggered, this, &VessaApp::openSettings);
    appMenu_->addSeparator();
    QAction* quitAction = appMenu_->addAction(QStringLiteral("Quit"));
    quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quitAction->setMenuRole(QAction::QuitRole);
    connect(quitAction, &QAction::triggered, this, [this] { quit_.requestQuit(); });

    helpMenu_ = bar->addMenu(QStringLiteral("Help"));
    QAction* tutorial = helpMenu_->addAction(QStringLiteral("Tutorial"));
    tutorial->setEnabled(tutorialUrl().isValid());
    connect(tutorial, &QAction::triggered, this, [this] { options_.openUrl(tutorialUrl()); });
    helpMenu_->addSeparator();
    QAction* contact = helpMenu_->addAction(QStringLiteral("Contact Us"));
    contact->setEnabled(contactUrl().isValid());
    connect(contact, &QAction::triggered, this, [this] { options_.openUrl(contactUrl()); });
}

QUrl VessaApp::tutorialUrl() {
    const QUrl base(AboutTab::BuildInfo::current().siteBase, QUrl::StrictMode);
    if (!base.isValid() || base.scheme().isEmpty() || base.host().isEmpty()) return {};
    QUrl url = base;
    QString path = url.path();
    if (path.endsWith(u'/')) path.chop(1);
    url.setPath(path + QStringLiteral("/tutorials"));
    return url;
}

QUrl VessaApp::contactUrl() {
    const QString address = AboutTab::BuildInfo::current().supportEmail;
    if (address.isEmpty() || !address.contains(u'@')) return {};
    return QUrl(QStringLiteral("mailto:") + address, QUrl::StrictMode);
}

void VessaApp::openAbout() {
    if (!aboutPlaced_) {
        // Centred the first time; after that it stays where the user put it.
        about_->adjustSize();
        if (QScreen* screen = main_->screen() ? main_->screen() : QGuiApplication::primaryScreen())
            about_->move(screen->availableGeometry().center() - about_->rect().center());
        aboutPlaced_ = true;
    }
    AppWindows::open(kAboutWindowId);
}

void VessaApp::openSettings() {
    SettingsWindow::shared(); // registers itself as "settings" when first made
    AppWindows::open(kSettingsWindowId);
}

QPalette VessaApp::lightPalette() {
    static const QPalette palette = [] {
        std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
        return AppColor::withSecondaryText(fusion->standardPalette());
    }();
    return palette;
}

QPalette VessaApp::darkPalette() {
    QPalette p;
    const QColor window(0x35, 0x35, 0x35), base(0x2a, 0x2a, 0x2a), text(0xe6, 0xe6, 0xe6);
    const QColor disabledText(0x80, 0x80, 0x80), highlight(0x2a, 0x82, 0xda);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(0x42, 0x42, 0x42));
    p.setColor(QPalette::ToolTipBase, QColor(0x20, 0x20, 0x20));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabledText);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Light, QColor(0x4a, 0x4a, 0x4a));
    p.setColor(QPalette::Midlight, QColor(0x40, 0x40, 0x40));
    p.setColor(QPalette::Mid, QColor(0x2f, 0x2f, 0x2f));
    p.setColor(QPalette::Dark, QColor(0x23, 0x23, 0x23));
    p.setColor(QPalette::Shadow, QColor(0x14, 0x14, 0x14));
    p.setColor(QPalette::Link, highlight.lighter(120));
    p.setColor(QPalette::LinkVisited, highlight.lighter(140));
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText})
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x50, 0x50, 0x50));
    return AppColor::withSecondaryText(p);
}

QPalette VessaApp::paletteFor(AppTheme theme) const {
    switch (theme) {
    case AppTheme::system: return AppColor::withSecondaryText(startupPalette_);
    case AppTheme::light: return lightPalette();
    case AppTheme::dark: break;
    }
    return darkPalette();
}

void VessaApp::syncAppearance() {
    // Queued even on the GUI thread, so it lands after the change that asked for it.
    QMetaObject::invokeMethod(this, &VessaApp::applyTheme, Qt::QueuedConnection);
}

void VessaApp::applyTheme() {
    QApplication::setPalette(paletteFor(AppThemes::stored(Settings::shared())));
    // A style sheet takes its palette() colours when it is set: those of the widgets made before
    // this change (the first view of every start, all of them on a change in the settings) are
    // set again, or their links and accents keep the old theme's colours.
    for (QWidget* widget : QApplication::allWidgets())
        if (!widget->styleSheet().isEmpty()) widget->setStyleSheet(widget->styleSheet());
}

} // namespace vessa
