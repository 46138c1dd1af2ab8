#include "App/LaunchGateView.h"

#include "Extensions/Settings.h"

#include <QGridLayout>
#include <QShowEvent>

namespace vessa {

LaunchGateView::LaunchGateView(Settings& settings, Children children, QWidget* parent)
    : QStackedWidget(parent), settings_(settings), children_(std::move(children)) {}

bool LaunchGateView::shouldShowWelcome(const Settings& settings) {
    // Stored values only: a default registered in memory, or a value of another kind (the text
    // "true", the number 1), is no proof that the flow was finished.
    const QVariant seen = settings.persistentValue(SettingsKeys::hasSeenWelcome);
    if (seen.typeId() != QMetaType::Bool || !seen.toBool()) return true;
    // The clip folder counts as chosen by the settings' own rule (a stale bookmark counts and
    // is left as stored).
    return !ClipDirectorySetting::storedClipFolder(settings).has_value();
}

bool LaunchGateView::hasSeenWelcome() const { return settings_.get(SettingsKeys::hasSeenWelcome); }

void LaunchGateView::setHasSeenWelcome(bool value) {
    (void)settings_.set(SettingsKeys::hasSeenWelcome, value);
    refreshLaunchState();
}

void LaunchGateView::refreshLaunchState() {
    // Nothing moves the window back once the main view is shown.
    if (content_) return;
    showsWelcome_ = shouldShowWelcome(settings_);
    if (showsWelcome_) showWelcome();
    else showContent();
}

void LaunchGateView::showEvent(QShowEvent* event) {
    QStackedWidget::showEvent(event);
    if (!event->spontaneous()) refreshLaunchState();
}

void LaunchGateView::showWelcome() {
    if (welcomePage_ || !children_.welcome) return;
    // The flow has a fixed size: it sits in the middle of whatever the window's size is.
    welcomePage_ = new QWidget(this);
    auto* layout = new QGridLayout(welcomePage_);
    layout->setContentsMargins(0, 0, 0, 0);
    welcome_ = children_.welcome(*this);
    layout->addWidget(welcome_, 0, 0, Qt::AlignCenter);
    addWidget(welcomePage_);
    setCurrentWidget(welcomePage_);
}

void LaunchGateView::showContent() {
    if (!children_.content) return;
    content_ = children_.content(*this);
    addWidget(content_);
    setCurrentWidget(content_);
    if (welcomePage_) {
        // Often reached from a button of the flow itself, so it goes once that click is done.
        removeWidget(welcomePage_);
        welcomePage_->hide();
        welcomePage_->deleteLater();
        welcomePage_ = nullptr;
        welcome_ = nullptr;
    }
    emit contentShown(content_);
}

} // namespace vessa
