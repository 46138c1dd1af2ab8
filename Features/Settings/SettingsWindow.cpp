/*
 * Holds the settings tabs and the window around them. The view stores the shown tab as a tag in
 * the settings and follows that key when it changes elsewhere, while the window fits its height to
 * the shown tab. Tabs and tags are matched by position alone. One shared window is made on first
 * use and registered by name, so that other code can find it.
 */
#include "Features/Settings/SettingsWindow.h"

#include "DesignSystem/Symbols.h"
#include "Extensions/Settings.h"
#include "Features/ExternalEditor/ExternalEditorManager.h"
#include "Features/Settings/AboutTab.h"
#include "Features/Settings/BackupSettingsTab.h"
#include "Features/Settings/ExternalAppsSettingsTab.h"
#include "Features/Settings/GeneralSettingsTab.h"
#include "Services/Database/BackupManager.h"
#include "Services/Helper/AppWindows.h"
#include "Services/Helper/GlobalShortcuts.h"
#include "Services/Search/LocalAPIServer.h"
#include "Services/Updates/UpdateManager.h"

#include <QEvent>
#include <algorithm>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace vessa {

SettingsView::SettingsView(Services services, QWidget* parent) : QWidget(parent), settings_(services.settings) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tabs_ = new QTabWidget(this);
    layout->addWidget(tabs_);
    const AboutTab::BuildInfo info = AboutTab::BuildInfo::current();
    // The order of the addTab calls must match kTags: a tab inserted here without its tag at the
    // same position would shift every tab after it.
    tabs_->addTab(new GeneralSettingsTab(services.settings, services.shortcuts), Symbols::icon(QStringLiteral("gearshape")),
                  QStringLiteral("General"));
    tabs_->addTab(new ExternalAppsSettingsTab(services.editors), Symbols::icon(QStringLiteral("link")), QStringLiteral("Editors"));
    tabs_->addTab(new AdvancedSettingsTab(services.settings, services.server, info.siteBase), Symbols::icon(QStringLiteral("hammer")),
                  QStringLiteral("Advanced"));
    tabs_->addTab(new BackupSettingsTab(services.settings, services.backups),
                  Symbols::icon(QStringLiteral("externaldrive.badge.timemachine")), QStringLiteral("Backup"));
    tabs_->addTab(new AboutTab(info, services.checkForUpdates), Symbols::icon(QStringLiteral("info.circle")), QStringLiteral("About"));
    // Runs before the connection below, so restoring the stored tab writes nothing back.
    follow();
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        settings_.set(SettingsKeys::settingsSelectedTab, kTags.value(index));
    });
    connect(&settings_, &Settings::valueChanged, this, [this](const QString& key) {
        if (key == SettingsKeys::settingsSelectedTab.name) follow();
    });
}

QString SettingsView::currentTag() const { return kTags.value(tabs_->currentIndex()); }

// An unknown tag has index -1, for which the tab widget returns null.
QWidget* SettingsView::tab(const QString& tag) const { return tabs_->widget(kTags.indexOf(tag)); }

void SettingsView::follow() {
    // An unknown tag shows General.
    const int index = kTags.indexOf(settings_.get(SettingsKeys::settingsSelectedTab));
    // Unblocked, falling back to General would overwrite an unknown stored tag, and following a
    // change would store it once more.
    const QSignalBlocker block(tabs_);
    tabs_->setCurrentIndex(index < 0 ? 0 : index);
}

SettingsWindow::SettingsWindow(SettingsView::Services services, QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(QStringLiteral("Settings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new SettingsView(std::move(services), this);
    layout->addWidget(view_);
    // Needed once by hand, as currentChanged does not fire for the tab that is already shown.
    fitToTab();
    connect(view_->tabs(), &QTabWidget::currentChanged, this, &SettingsWindow::fitToTab);
    // A tab whose content grows while it is shown (a message appears) takes the height it needs.
    for (int i = 0; i < view_->tabs()->count(); ++i) view_->tabs()->widget(i)->installEventFilter(this);
}

bool SettingsWindow::eventFilter(QObject* watched, QEvent* event) {
    // Hidden tabs are ignored, since they are measured when they are selected. The flag folds a
    // burst of layout requests into one refit.
    if (event->type() == QEvent::LayoutRequest && watched == view_->tabs()->currentWidget() && !refitQueued_) {
        refitQueued_ = true;
        // Queued so that the tab handles this request first and its size hint is up to date when
        // it is measured.
        QMetaObject::invokeMethod(this, [this] {
            // Reset before the refit, so that a request raised by the resize itself can queue
            // another one.
            refitQueued_ = false;
            fitToTab();
        }, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

SettingsWindow::~SettingsWindow() {
    // The name is released only if it still stands for this window; another window registered
    // under it stays.
    if (AppWindows::window(QStringLiteral("settings")) == this) AppWindows::unregisterWindow(QStringLiteral("settings"));
}

SettingsWindow& SettingsWindow::shared() {
    // The lambda runs on the first call only, so the window is built and registered once, and
    // later calls return the same one.
    static auto* window = [] {
        auto* w = new SettingsWindow({Settings::shared(), GlobalShortcuts::shared(), ExternalEditorManager::shared(),
                                      BackupManager::shared(),
                                      {[] { return LocalAPIServer::shared().stop(); },
                                       [](int port) { return LocalAPIServer::shared().start(port); }},
                                      [] { UpdateManager::shared().checkForUpdates(); }});
        AppWindows::registerWindow(QStringLiteral("settings"), w);
        return w;
    }();
    return *window;
}

void SettingsWindow::fitToTab() {
    // Fixed width; the height is the shown tab's.
    QWidget* current = view_->tabs()->currentWidget();
    const int tabBar = view_->tabs()->tabBar()->sizeHint().height();
    // The 300 only serves a view without a current tab.
    int content = current ? current->sizeHint().height() : 300;
    // Wrapped texts (a long refusal under "Last Backup") need the height they take at this width.
    if (current && current->hasHeightForWidth()) content = std::max(content, current->heightForWidth(SettingsView::kWidth - 16));
    // A content height of 420 and a tab bar of 30 give 466. The same 16 is taken off the width
    // above when wrapped text is measured.
    const int height = content + tabBar + 16;
    // A fixed size also keeps the user from resizing the window, so each change of content has to
    // come through here.
    setFixedSize(SettingsView::kWidth, height);
}

} // namespace vessa
