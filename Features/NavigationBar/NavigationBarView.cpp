/*
 * Keeps the breadcrumbs in step with the sidebar navigation and the search criteria, and owns the
 * inspector toggle. A change of either, or a show, runs buildBreadcrumbs(), which sets fixed
 * crumbs at once or reads a folder's chain on a worker and applies it back on this object's
 * thread. A crumb click writes to the navigation binding, whose change signal then leads to the
 * next build. The toggle is separate from this: it flips a flag and reports it by signal.
 */
#include "Features/NavigationBar/NavigationBarView.h"

#include "DesignSystem/Symbols.h"
#include "DesignSystem/BreadcrumbsView.h"
#include "Features/SearchBar/SearchViewModel.h"
#include "DataModels/SidebarNavigation.h"
#include "Services/Helper/SystemAlert.h"
#include "Services/Library/LibraryManager.h"
#include "Services/Search/SearchTypes.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QFuture>
#include <QToolButton>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <unordered_set>

namespace vessa {

namespace {

// The inspector toggle: its icon on a faint accent square while the inspector is wished for,
// painted rather than styled so a click re-polishes nothing.
class InspectorToggle : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isChecked()) {
            QColor fill = palette().color(QPalette::Highlight);
            fill.setAlphaF(0.15f);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()), 6, 6);
            painter.fillPath(shape, fill);
        }
        // With a 28 pixel button and a 17 pixel icon, 11 pixels are spare: (11 + 1) / 2 puts 6
        // before the icon and leaves 5 after it.
        const QSize size = iconSize();
        // An odd spare pixel goes to the left and top, where the style put it.
        const QRect place(QPoint((width() - size.width() + 1) / 2, (height() - size.height() + 1) / 2), size);
        icon().paint(&painter, place, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    }
};

} // namespace

NavigationBarView::NavigationBarView(SidebarNavigationBinding& currentNavigation, SearchViewModel& searchViewModel,
                                     NavigationBarDependencies dependencies, QWidget* parent)
    : QWidget(parent), navigation_(currentNavigation), search_(searchViewModel), deps_(std::move(dependencies)) {
    // A reader passed in by the caller wins; the shared library is touched only when a read runs.
    if (!deps_.readChain) {
        deps_.readChain = [](int64_t id) { return LibraryManager::shared().readFolderChain(id); };
    }
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 0);
    crumbs_ = new BreadcrumbsView(this);
    crumbs_->setOnNavigate([this](const SidebarNavigation& target) { navigation_.set(target); });
    layout->addWidget(crumbs_, 1, Qt::AlignVCenter);

    toggle_ = new InspectorToggle(this);
    toggle_->setCheckable(true);
    toggle_->setAutoRaise(true);
    toggle_->setFixedSize(28, 28);
    toggle_->setIconSize(QSize(17, 17));
    toggle_->setIcon(Symbols::icon(QStringLiteral("sidebar.right")));
    toggle_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(toggle_, 0, Qt::AlignVCenter);
    // The flag is the truth and the button's checked state follows it. Listening to clicked, which
    // setChecked() does not emit, keeps setShowInspector() from sending the signal back to its
    // caller.
    connect(toggle_, &QToolButton::clicked, this, [this] {
        showInspector_ = !showInspector_;
        refreshToggle();
        emit showInspectorToggled(showInspector_);
    });
    refreshToggle();

    // The crumbs that need no read are there before the bar first shows, so they are laid out with
    // the panes: set at the show, they would lay the whole window out a second time. The build at
    // the show then finds them in place.
    if (auto items = immediateCrumbs()) crumbs_->setItems(*items);

    connect(&navigation_, &SidebarNavigationBinding::changed, this, [this] { buildBreadcrumbs(); });
    connect(&search_, &SearchViewModel::criteriaChanged, this, [this] { buildBreadcrumbs(); });
}

const QList<BreadcrumbItem>& NavigationBarView::breadcrumbs() const { return crumbs_->items(); }

void NavigationBarView::setShowInspector(bool show) {
    showInspector_ = show;
    refreshToggle();
}

void NavigationBarView::refreshToggle() {
    toggle_->setChecked(showInspector_);
    toggle_->setToolTip(showInspector_ ? tr("Hide Inspector") : tr("Show Inspector"));
}

// A folder's first read starts here, since the constructor sets only crumbs that need none. Each
// later show builds again, and equal crumbs are left in place by setItems().
void NavigationBarView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    buildBreadcrumbs();
}

// The heading has no navigation and so is not clickable, nor is a folder without an id. A
// collection "A" holding "B" gives "Collections", "A", "B".
QList<BreadcrumbItem> NavigationBarView::chainCrumbs(const std::vector<Folder>& chain) {
    QList<BreadcrumbItem> items;
    if (chain.empty()) return items;
    items.append({chain.front().type == FolderType::collection ? tr("Collections") : tr("Folders"), std::nullopt});
    for (const Folder& folder : chain) {
        items.append({folder.name, folder.id ? std::optional(SidebarNavigation::folder(*folder.id)) : std::nullopt});
    }
    return items;
}

// Both no selection and the kinds without a crumb of their own end as a plain "All Files" that
// cannot be clicked.
BreadcrumbItem NavigationBarView::fixedCrumb(const std::optional<SidebarNavigation>& navigation) {
    if (!navigation) return {tr("All Files"), std::nullopt};
    switch (navigation->kind()) {
    case SidebarNavigation::Kind::tagManagement: return {tr("Tags"), navigation};
    case SidebarNavigation::Kind::ucsManagement: return {tr("UCS Categories"), navigation};
    case SidebarNavigation::Kind::smartGroup: return {smartGroupTitle(*navigation->group()), navigation};
    case SidebarNavigation::Kind::all:
    case SidebarNavigation::Kind::folder: break;
    }
    return {tr("All Files"), std::nullopt};
}

// The filter test comes first: a filtered search that is not local covers the whole library, so it
// hides the selection even when that is a folder. An empty result means a folder is selected and
// its chain has to be read.
std::optional<QList<BreadcrumbItem>> NavigationBarView::immediateCrumbs() const {
    const SearchCriteria& criteria = search_.criteria();
    if (criteria.hasActiveFilters() && !criteria.isLocalSearch) return QList<BreadcrumbItem>{fixedCrumb(std::nullopt)};
    const auto& navigation = navigation_.value();
    if (!navigation || navigation->kind() != SidebarNavigation::Kind::folder)
        return QList<BreadcrumbItem>{fixedCrumb(navigation)};
    return std::nullopt;
}

QFuture<void> NavigationBarView::buildBreadcrumbs() {
    // Counted up before the immediate path too, so that fixed crumbs also outdate a read still
    // running. If folder build 5 is waiting and the user picks the tags, build 6 sets its crumb
    // and the late result of 5 is dropped.
    const quint64 generation = ++generation_;
    if (auto items = immediateCrumbs()) {
        crumbs_->setItems(*items);
        return QtFuture::makeReadyFuture();
    }
    // The crumbs keep their content until the read is back.
    const int64_t id = *navigation_.value()->folderId();
    QPointer<NavigationBarView> self(this);
    // The worker gets its own copies of the reader and the id and touches no widget. Passing this
    // as the context brings the continuation back to the widget's thread.
    return QtConcurrent::run([read = deps_.readChain, id] { return read(id); })
        .then(this, [self, generation](Result<std::vector<Folder>> chain) {
            // Tested before the error, so an outdated read that failed raises no alert either.
            if (!self || generation != self->generation_) return;
            if (!chain) {
                // After a failed read the previous crumbs stay in place.
                showSystemAlert(tr("Failed to Resolve Location"), AlertStyle::critical,
                                tr("An unexpected error occurred: ") + QString::fromStdString(chain.error().description()));
                return;
            }
            self->crumbs_->setItems(chainCrumbs(*chain));
        });
}

} // namespace vessa
