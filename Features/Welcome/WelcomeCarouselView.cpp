/*
 * Runs the welcome flow around one number, currentPage_. The buttons change it through
 * setCurrentPage(), which slides in a newly made page and then brings the buttons, the clip folder
 * row and the reminder into line with it. The import runs on a worker thread and reports back
 * through setMigrationState(); its state lives here, so the user may leave the import page and
 * come back while it runs. The flow ends in getStarted(), which calls the binding's setter once a
 * clip folder is stored.
 */
#include "Features/Welcome/WelcomeCarouselView.h"

#include "Extensions/Settings.h"
#include "Features/Settings/AboutTab.h"
#include "DesignSystem/RoundedPanel.h"
#include "Features/Welcome/LegacyMigrationPage.h"
#include "Features/Welcome/PageView.h"
#include "Features/Welcome/WelcomeClipFolderReminder.h"
#include "Features/Welcome/WelcomePageDots.h"
#include "Features/Welcome/WelcomeStyle.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QEvent>
#include <QFutureWatcher>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <exception>

namespace vessa {

namespace {

constexpr int kCardPadding = 20;
constexpr qreal kCardRadius = 12;
constexpr int kBarPadding = 24;

// Runs on a worker thread. An exception caught here becomes an ordinary error value, so the code
// that reads the result has one path for failures, whether returned or thrown.
Result<bool> runMigration(const LegacyMigrationEnvironment& environment) {
    // Whatever escapes the import becomes its failure, shown on the page, never a crash.
    try {
        return LegacyDatabaseMigration::migrateFromAppStoreVersion(environment);
    } catch (const VessaException& error) {
        return std::unexpected(VessaError(error));
    } catch (const std::exception& error) {
        return std::unexpected(VessaError::io(error.what()));
    }
}

} // namespace

WelcomeCarouselView::WelcomeCarouselView(WelcomeBinding hasSeenWelcome, QWidget* parent)
    : WelcomeCarouselView(std::move(hasSeenWelcome), WelcomeEnvironment{}, parent) {}

// settings_ is a reference chosen from env_, so env_ has to stay declared before it in the class:
// members are initialised in the order of their declaration.
WelcomeCarouselView::WelcomeCarouselView(WelcomeBinding hasSeenWelcome, WelcomeEnvironment environment, QWidget* parent)
    : QWidget(parent), hasSeenWelcome_(std::move(hasSeenWelcome)), env_(std::move(environment)),
      settings_(env_.settings ? *env_.settings : Settings::shared()), tutorialPages_(TutorialPage::standardPages()) {
    // Without settings of its own, the import works on the same Settings object as the carousel,
    // so a clip folder path it changes there would also reach the valueChanged handler below.
    if (!env_.migration.settings) env_.migration.settings = &settings_;
    if (env_.siteBase.isEmpty()) env_.siteBase = AboutTab::BuildInfo::current().siteBase;
    if (!env_.openUrl) env_.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    // Decided before firstPage() and build(), which both depend on it: it sets the starting page
    // and the number of dots.
    offersImport_ = env_.offersImport.value_or(storeEditionFound(env_.migration.home));
    currentPage_ = firstPage();
    build();
    // A folder chosen in the row stores its path: the reminder is decided again.
    connect(&settings_, &Settings::valueChanged, this, [this](const QString& key) {
        if (key == SettingsKeys::customClipDirectory.name) evaluateReminder();
    });
}

WelcomeCarouselView::~WelcomeCarouselView() {
    // The popup closes while the children go; it must not call back into a carousel half gone.
    if (reminder_) disconnect(reminder_, nullptr, this, nullptr);
}

void WelcomeCarouselView::build() {
    auto* outer = new QGridLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    panel_ = new QWidget(this);
    panel_->setObjectName(QStringLiteral("welcomePanel"));
    panel_->setFixedSize(kWidth, kHeight);
    outer->addWidget(panel_, 0, 0, Qt::AlignCenter);

    auto* column = new QVBoxLayout(panel_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* cardArea = new QVBoxLayout;
    cardArea->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
    // The rounded card the pages slide across, in the control background colour.
    card_ = new RoundedPanel::BaseFilledWidget(kCardRadius, panel_);
    // The pages are placed by hand and not by a layout, since a layout would fight the slide. The
    // filter tells layoutPages() when the card changes size.
    card_->installEventFilter(this);
    cardArea->addWidget(card_);
    column->addLayout(cardArea, 1);

    clipArea_ = new QWidget(panel_);
    auto* clipLayout = new QVBoxLayout(clipArea_);
    clipLayout->setContentsMargins(kBarPadding, 0, kBarPadding, 20);
    clipArea_->hide();
    column->addWidget(clipArea_);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(kBarPadding, 0, kBarPadding, kBarPadding);
    bar->setSpacing(0);
    dots_ = new WelcomePageDots(pageCount(), panel_);
    bar->addWidget(dots_, 0, Qt::AlignVCenter);
    bar->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(16);
    previous_ = new QPushButton(tr("Previous"), panel_);
    tutorialLink_ = new QPushButton(tr("Read Full Tutorial"), panel_);
    tutorialLink_->setFlat(true);
    tutorialLink_->setCursor(Qt::PointingHandCursor);
    tutorialLink_->setStyleSheet(QStringLiteral("QPushButton { color: palette(link); border: none; padding: 4px 2px; }"
                                                "QPushButton:hover { text-decoration: underline; }"));
    getStarted_ = new QPushButton(tr("Get Started"), panel_);
    WelcomeStyle::makeProminent(getStarted_);
    next_ = new QPushButton(tr("Next"), panel_);
    WelcomeStyle::makeProminent(next_);
    for (QPushButton* button : {previous_, tutorialLink_, getStarted_, next_}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    bar->addLayout(buttons);
    column->addLayout(bar);

    connect(previous_, &QPushButton::clicked, this, &WelcomeCarouselView::goToPreviousPage);
    connect(next_, &QPushButton::clicked, this, &WelcomeCarouselView::goToNextPage);
    // Queued: the gate may replace and delete the carousel when the flow ends, which must not
    // happen inside the button's own click handling.
    connect(getStarted_, &QPushButton::clicked, this, &WelcomeCarouselView::getStarted, Qt::QueuedConnection);
    connect(tutorialLink_, &QPushButton::clicked, this, [this] {
        env_.openUrl(QUrl(env_.siteBase + QStringLiteral("/tutorials")));
    });

    reminder_ = new WelcomeClipFolderReminder(this);
    connect(reminder_, &WelcomeClipFolderReminder::closed, this, [this] { showClipFolderReminder_ = false; });

    // The first page is put in place without a slide and without pageIndexChanged. It comes after
    // the card and the buttons exist, as makePage() and updateControls() use them.
    pageWidget_ = makePage(pageIndex());
    updateControls();
}

void WelcomeCarouselView::setClipFolderChooser(ClipDirectorySetting::FolderChooser chooser) {
    env_.clipFolderChooser = std::move(chooser);
    // A row already on screen gets the new chooser at once; later rows take it from env_. An empty
    // chooser leaves the present row as it is.
    if (clipRow_ && env_.clipFolderChooser) clipRow_->setChooser(env_.clipFolderChooser);
}

bool WelcomeCarouselView::storeEditionFound(const QString& home) {
    return QFileInfo::exists(LegacyDatabaseMigration::legacyAppSupportDirectory(home)) ||
           QFileInfo::exists(LegacyDatabaseMigration::legacyPreferencesPath(home));
}

int WelcomeCarouselView::pageIndex() const {
    // Clamps to the pages that exist. With three tutorial pages and no import page, 0 gives 1 and
    // 5 gives 3; with no tutorial pages the result is 0.
    return std::min(std::max(currentPage_, firstPage()), int(tutorialPages_.size()));
}

bool WelcomeCarouselView::isOnLastPage() const {
    return tutorialPages_.isEmpty() || std::max(currentPage_, 0) >= int(tutorialPages_.size());
}

bool WelcomeCarouselView::hasSelectedClipDirectory() const {
    return ClipDirectorySetting::storedClipFolder(settings_).has_value();
}

void WelcomeCarouselView::goToPreviousPage() {
    const int k = pageIndex();
    // On the first page this asks for the first page again, which setCurrentPage() ignores.
    setCurrentPage(!tutorialPages_.isEmpty() && k > firstPage() ? k - 1 : firstPage());
}

void WelcomeCarouselView::goToNextPage() {
    setCurrentPage(tutorialPages_.isEmpty() ? 0 : std::min(pageIndex() + 1, int(tutorialPages_.size())));
}

void WelcomeCarouselView::getStarted() {
    // Asked afresh at the click, because the stored folder may have changed since the page was
    // opened.
    if (!hasSelectedClipDirectory()) {
        setShowClipFolderReminder(true);
        return;
    }
    // Last: the gate answers by replacing (and deleting) this carousel.
    if (hasSeenWelcome_.set) hasSeenWelcome_.set(true);
}

void WelcomeCarouselView::setCurrentPage(int value) {
    if (value == currentPage_) return;
    // Taken before currentPage_ changes, as pageIndex() is computed from it. Comparing the clamped
    // indexes avoids a slide from a page to itself.
    const int before = pageIndex();
    currentPage_ = value;
    if (pageIndex() != before) {
        showPage(before);
        // Dots count from 0 whatever the first page is: without the import page, index 1 lights
        // dot 0.
        dots_->setActiveIndex(pageIndex() - firstPage());
        emit pageIndexChanged(pageIndex());
    }
    // The order matters: the reminder is anchored to "Get Started", so that button must be shown
    // and the clip row must have taken its space before the reminder is evaluated.
    updateControls();
    updateClipRow();
    evaluateReminder();
}

QWidget* WelcomeCarouselView::makePage(int index) {
    QWidget* page = nullptr;
    if (index == 0) {
        // The page starts from the state held here, so one made during an import shows it as
        // running.
        page = new LegacyMigrationPage(migrationState_, [this] { migrateLegacyData(); }, card_);
    } else {
        // Index 0 belongs to the import, so tutorial page 1 is entry 0 of the list.
        page = new PageView(tutorialPages_[index - 1], card_);
    }
    // With no layout to do it, the page needs its geometry set, and a child added to a visible
    // parent stays hidden until it is shown.
    page->setGeometry(card_->rect());
    page->show();
    return page;
}

void WelcomeCarouselView::showPage(int oldIndex) {
    (void)oldIndex; // both directions look the same: the new page comes from the trailing edge
    // A new move while pages still slide: the last one ends where it was going.
    finishTransition();
    QWidget* leaving = pageWidget_;
    if (leaving) {
        leaving->setGraphicsEffect(nullptr);
        leaving->setGeometry(card_->rect());
    }
    pageWidget_ = makePage(pageIndex());
    leavingPage_ = leaving;

    const int width = card_->width();
    // With a card 760 wide, the new page goes from 760 to 0 and the old one from 0 to -760; in a
    // right-to-left layout the signs are reversed.
    const int sign = layoutDirection() == Qt::RightToLeft ? -1 : 1;
    transition_ = new QParallelAnimationGroup(this);
    auto slide = [&](QWidget* page, QPoint from, QPoint to, qreal fadeFrom, qreal fadeTo) {
        auto* opacity = new QGraphicsOpacityEffect(page);
        // The starting opacity and position are set before the animation runs, so the new page
        // never flashes at its final place.
        opacity->setOpacity(fadeFrom);
        page->setGraphicsEffect(opacity);
        page->move(from);
        // The group owns its animations, so deleting the group at the end removes them too.
        auto* move = new QPropertyAnimation(page, "pos", transition_);
        move->setStartValue(from);
        move->setEndValue(to);
        auto* fade = new QPropertyAnimation(opacity, "opacity", transition_);
        fade->setStartValue(fadeFrom);
        fade->setEndValue(fadeTo);
        for (QPropertyAnimation* animation : {move, fade}) {
            animation->setDuration(kTransitionMs);
            animation->setEasingCurve(QEasingCurve::InOutQuad);
            transition_->addAnimation(animation);
        }
    };
    slide(pageWidget_, QPoint(sign * width, 0), QPoint(0, 0), 0.0, 1.0);
    if (leaving) slide(leaving, QPoint(0, 0), QPoint(-sign * width, 0), 1.0, 0.0);
    pageWidget_->raise();
    // Cleans up after a slide, whether it ran its time or was cut short. Dropping the effect also
    // deletes it, and the geometry catches up with any resize that layoutPages() skipped
    // meanwhile. The group is deleted later because it is still emitting this signal.
    connect(transition_, &QAbstractAnimation::finished, this, [this] {
        if (leavingPage_) leavingPage_->deleteLater();
        leavingPage_ = nullptr;
        if (pageWidget_) {
            pageWidget_->setGraphicsEffect(nullptr);
            pageWidget_->setGeometry(card_->rect());
        }
        transition_->deleteLater();
        transition_ = nullptr;
    });
    transition_->start();
}

void WelcomeCarouselView::finishTransition() {
    // Jumping to the end makes the group emit finished within this call, so the cleanup is done
    // and transition_ is null on return. A stop() midway would not emit it, and the leaving page
    // would stay.
    if (transition_) transition_->setCurrentTime(transition_->totalDuration());
}

bool WelcomeCarouselView::isTransitionRunning() const {
    return transition_ && transition_->state() == QAbstractAnimation::Running;
}

bool WelcomeCarouselView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == card_ && event->type() == QEvent::Resize) layoutPages();
    // The event is only watched, so the card still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void WelcomeCarouselView::layoutPages() {
    if (isTransitionRunning()) return; // the slide places them; it ends on the card's size
    if (pageWidget_) pageWidget_->setGeometry(card_->rect());
}

LegacyMigrationPage* WelcomeCarouselView::migrationPage() const {
    // Null while a tutorial page is current, so callers have to test it.
    return qobject_cast<LegacyMigrationPage*>(pageWidget_.data());
}

PageView* WelcomeCarouselView::tutorialPageView() const { return qobject_cast<PageView*>(pageWidget_.data()); }

void WelcomeCarouselView::updateControls() {
    const int k = pageIndex();
    const bool last = isOnLastPage();
    previous_->setVisible(k != firstPage());
    tutorialLink_->setVisible(last);
    getStarted_->setVisible(last);
    next_->setVisible(!last);
}

void WelcomeCarouselView::updateClipRow() {
    // Nothing to do when the row's presence already matches the page. This keeps the row, with
    // whatever it shows, when the last page is set again.
    if (isOnLastPage() == (clipRow_ != nullptr)) return;
    if (clipRow_) {
        // The row belongs to the last page; each arrival there makes it afresh.
        clipRow_->hide();
        clipRow_->deleteLater();
        clipRow_ = nullptr;
        clipArea_->hide();
        return;
    }
    clipRow_ = new ClipDirectorySetting(settings_, clipArea_);
    if (env_.clipFolderChooser) clipRow_->setChooser(env_.clipFolderChooser);
    clipArea_->layout()->addWidget(clipRow_);
    clipArea_->show();
}

// Runs after page changes and after a change of the stored clip folder path, so choosing a folder
// on the last page also closes the reminder.
void WelcomeCarouselView::evaluateReminder() { setShowClipFolderReminder(isOnLastPage() && !hasSelectedClipDirectory()); }

void WelcomeCarouselView::setShowClipFolderReminder(bool show) {
    // Set before the visibility checks below, so a reminder wanted while the carousel is hidden is
    // remembered, and showEvent() opens it.
    showClipFolderReminder_ = show;
    if (!show) {
        if (reminder_->isVisible()) reminder_->hide();
        return;
    }
    if (!isVisible() || !getStarted_->isVisible()) return; // opened when the carousel shows
    // "Get Started" has only just appeared: place it before the popup is anchored to it.
    panel_->layout()->activate();
    if (!reminder_->isVisible()) reminder_->showBelow(getStarted_);
    // The flag ends up as what really happened: if the popup did not open, it is false again.
    showClipFolderReminder_ = reminder_->isVisible();
}

void WelcomeCarouselView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (showClipFolderReminder_ && !reminder_->isVisible()) setShowClipFolderReminder(true);
}

void WelcomeCarouselView::migrateLegacyData() {
    // Keeps a second import from starting beside a running one. The state turns to migrating
    // before the job is started, so the next call already stops here.
    if (!migrationState_.allowsImport()) return;
    setMigrationState(LegacyMigrationState::migrating());
    // Off the GUI thread, so the window keeps answering while the files are copied.
    auto* watcher = new QFutureWatcher<Result<bool>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        const Result<bool> outcome = watcher->result();
        watcher->deleteLater();
        if (!outcome) {
            setMigrationState(LegacyMigrationState::failed(QString::fromStdString(outcome.error().description())));
        } else {
            // An import that returns false has not failed: it found nothing to bring across.
            setMigrationState(*outcome ? LegacyMigrationState::succeeded() : LegacyMigrationState::notFound());
        }
    });
    // Set after the connection, so that a job that finishes quickly is not missed. The job holds a
    // copy of the environment and no pointer to the carousel, but the settings in it are a
    // pointer, and that object has to outlive the job.
    watcher->setFuture(QtConcurrent::run([migration = env_.migration] { return runMigration(migration); }));
}

void WelcomeCarouselView::setMigrationState(LegacyMigrationState state) {
    if (state == migrationState_) return;
    migrationState_ = std::move(state);
    // The state is stored first, so an import page made later starts from it; one that is current
    // now is told directly.
    if (auto* page = migrationPage()) page->setState(migrationState_);
    emit migrationStateChanged();
}

} // namespace vessa
