/*
 * Shows the tag store's counted list as a searchable, sortable grid and carries out the actions on
 * its cards. Data flows one way: the store's tagsWithCountChanged rebuilds index_, and redraw()
 * filters and sorts that index for the grid; a new search text or sort order repeats only the
 * second step. Card entries are positions in index_.tags(), so they are valid only until the next
 * rebuild. Creating and editing share one dialog, with editingTag_ telling saveTag() which of the
 * two is meant. Writes go to the store asynchronously, and the dialog stays open until they have
 * answered.
 */
#include "Features/Tags/AllTagsView.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>
#include <QToolButton>

#include "DesignSystem/AppColor.h"
#include "DesignSystem/PageControls.h"
#include "DesignSystem/Symbols.h"
#include "Extensions/Settings.h"
#include "DesignSystem/PillPainter.h"
#include "Features/SearchBar/SearchViewModel.h"
#include "Features/Tags/TagEditDialog.h"
#include "Features/Tags/TagGridView.h"
#include "Features/Tags/TagManager.h"
#include "DataModels/SidebarNavigation.h"
#include "Services/Helper/SystemAlert.h"
#include "Services/Library/LibraryOps.h"

namespace vessa {

namespace {

// The button has no text, so the help string also becomes its accessible name for screen readers.
QToolButton* symbolButton(const QString& symbol, const QString& help, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(Symbols::icon(symbol));
    button->setIconSize(QSize(15, 15));
    button->setFixedSize(28, 24);
    button->setToolTip(help);
    button->setAccessibleName(help);
    return button;
}

void setSecondary(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, secondaryColor());
    widget->setPalette(palette);
}

} // namespace

AllTagsView::AllTagsView(SearchViewModel& searchViewModel, SidebarNavigationBinding& currentNavigation, QWidget* parent,
                         TagManager* tagManager, Settings* settings)
    : QWidget(parent), searchViewModel_(searchViewModel), currentNavigation_(currentNavigation),
      tagManager_(tagManager ? *tagManager : TagManager::shared()), settings_(settings ? *settings : Settings::shared()) {
    // Read before the menu is built, because the menu ticks the action that equals sortOption_.
    sortOption_ = storedTagSortOption(settings_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(8, 8, 8, 8);
    auto* title = new QLabel(tr("All Tags"), header);
    title->setFont(sizedFont(22, QFont::Bold));
    row->addWidget(title);
    countLabel_ = new QLabel(header);
    countLabel_->setFont(sizedFont(22, QFont::Medium, true));
    setSecondary(countLabel_);
    row->addWidget(countLabel_);
    row->addStretch(1);

    auto* tools = new QHBoxLayout;
    tools->setSpacing(12);
    const PageSearchBox search = makePageSearchBox(tr("Search tags..."), header);
    searchField_ = search.field;
    clearButton_ = search.clearButton;
    tools->addWidget(search.box);

    sortButton_ = symbolButton(QStringLiteral("arrow.up.arrow.down"), tr("Sort tags"), header);
    // The menu opens on press, as the button has no action of its own; the style sheet below
    // removes the arrow Qt would draw for it.
    sortButton_->setPopupMode(QToolButton::InstantPopup);
    sortButton_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    auto* menu = new QMenu(sortButton_);
    auto* group = new QActionGroup(menu);
    // Actions are added in the order of allTagSortOptions, and setSortOption() relies on that to
    // pair them by position. The group keeps a single one ticked.
    for (TagSortOption option : allTagSortOptions) {
        QAction* action = menu->addAction(menuLabel(option));
        action->setCheckable(true);
        action->setChecked(option == sortOption_);
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, option] { setSortOption(option); });
    }
    sortButton_->setMenu(menu);
    tools->addWidget(sortButton_);
    createButton_ = symbolButton(QStringLiteral("plus"), tr("Create new tag"), header);
    tools->addWidget(createButton_);
    row->addLayout(tools);
    column->addWidget(header);

    column->addWidget(makeDivider(this));

    grid_ = new TagGridView(this);
    column->addWidget(grid_, 1);

    connect(searchField_, &QLineEdit::textChanged, this, &AllTagsView::redraw);
    connect(createButton_, &QToolButton::clicked, this, &AllTagsView::openCreate);
    connect(&tagManager_, &TagManager::tagsWithCountChanged, this, &AllTagsView::rebuildIndex);
    connect(grid_, &TagGridView::cardClicked, this, [this](int entry) { clickCard(index_.tags()[entry]); });
    connect(grid_, &TagGridView::cardContextMenuRequested, this, &AllTagsView::showCardMenu);
    // Fills the page with what the store holds now; a fresh fetch follows in showEvent().
    rebuildIndex();
}

AllTagsView::~AllTagsView() = default;

void AllTagsView::setSortOption(TagSortOption option) {
    sortOption_ = option;
    storeTagSortOption(settings_, option);
    const auto actions = sortButton_->menu()->actions();
    // setChecked() does not emit triggered, so updating the ticks cannot call back into this
    // method. It is needed when the option is set from code rather than from the menu.
    for (int i = 0; i < actions.size(); ++i) actions[i]->setChecked(allTagSortOptions[std::size_t(i)] == option);
    redraw();
}

QString AllTagsView::searchText() const { return searchField_->text(); }

void AllTagsView::setSearchText(const QString& text) { searchField_->setText(text); }

// Fetches on every show, not just the first, so the counts are asked for again whenever the page
// returns. The page redraws when the store emits tagsWithCountChanged.
void AllTagsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    tagManager_.fetchTagsWithCounts();
}

void AllTagsView::rebuildIndex() {
    // Initials, collation keys and folded titles once per list; each redraw only filters and sorts.
    index_ = TagGridIndex(tagManager_.tagsWithCount());
    redraw();
}

void AllTagsView::redraw() {
    // The number covers the whole list, not the matches: with 40 tags and a search that finds 3,
    // it still reads "(40)".
    const QString count = QStringLiteral("(%1)").arg(tagManager_.tagsWithCount().size());
    countLabel_->setText(count);
    // A synthesised medium monospaced face can measure narrower than it draws.
    countLabel_->setMinimumWidth(QFontMetrics(countLabel_->font()).horizontalAdvance(count) + 8);
    // The grid receives a pointer to the member index_, whose address stays the same when
    // rebuildIndex() assigns a new value. Its content does change, so a rebuild must be followed
    // by this call to give the grid matching sections.
    grid_->setContent(&index_, index_.sections(index_.filtered(searchText()), sortOption_), sortsByName(sortOption_));
}

// Works on a copy of the criteria and writes it back whole, so the tag joins the filters already
// set. Clearing the navigation afterwards leaves the page with the search already in place.
void AllTagsView::clickCard(const TagWithCount& item) {
    SearchCriteria criteria = searchViewModel_.criteria();
    criteria.selectedTags.insert(item.tag);
    searchViewModel_.setCriteria(criteria);
    currentNavigation_.set(std::nullopt);
}

void AllTagsView::showCardMenu(int entry, const QPoint& globalPosition) {
    // Copied, not referenced: exec() runs its own event loop, in which the store may deliver a new
    // list and rebuild index_, so the entry could then mean another tag.
    const AudioTag tag = index_.tags()[entry].tag;
    QMenu menu(this);
    menu.addAction(tr("Edit Tag..."), this, [this, tag] { openEdit(tag); });
    menu.addSeparator();
    menu.addAction(tr("Delete Tag"), this, [this, tag] { requestDelete(tag); });
    menu.exec(globalPosition);
}

void AllTagsView::openCreate() {
    // An empty editingTag_ is what makes saveTag() create; a value left from an earlier edit would
    // be overwritten instead.
    editingTag_.reset();
    openDialog(false, QString(), colorFromHex(generatedTagColor(tagManager_.allTags().size())));
}

void AllTagsView::openEdit(const AudioTag& tag) {
    editingTag_ = tag;
    openDialog(true, tag.title, colorFromHex(tag.color));
}

void AllTagsView::openDialog(bool editing, const QString& name, const QColor& color) {
    if (dialog_) dialog_->deleteLater();
    // dialog_ is a QPointer, so it turns null by itself once the dialog has closed and been
    // deleted.
    dialog_ = new TagEditDialog(editing, name, color, this);
    dialog_->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog_, &TagEditDialog::saveRequested, this, &AllTagsView::saveTag);
    // open() returns at once, unlike exec(); the outcome arrives later through saveRequested.
    dialog_->open();
}

void AllTagsView::closeDialog() {
    saving_ = false;
    // The user may have cancelled while the write was running, in which case there is nothing left
    // to close; saving_ is reset either way so that the next dialog can save.
    if (dialog_) {
        dialog_->setBusy(false);
        dialog_->accept();
    }
}

void AllTagsView::saveTag() {
    // saveTag() is public and can be called without a dialog. saving_ turns away a second request
    // until closeDialog() has run, and the blank check repeats the dialog's own rule for direct
    // callers.
    if (!dialog_ || saving_) return;
    const QString name = dialog_->name();
    if (name.trimmed().isEmpty()) return;
    saving_ = true;
    dialog_->setBusy(true);
    // The opacity is dropped: tags store "#RRGGBB".
    const QString color = toHexString(dialog_->color()).value_or(QStringLiteral("#888888"));
    // An edit closes when updateTag() finishes, with no result to inspect. A creation can report
    // an error, which is shown before the dialog closes; on success the store is refreshed first.
    if (editingTag_) {
        tagManager_.updateTag(*editingTag_, name, color).then(this, [this] { closeDialog(); });
        return;
    }
    tagManager_.createTag(name, color).then(this, [this](Result<int64_t> created) {
        if (!created) {
            showSystemAlert(tr("Failed to Save Tag"), AlertStyle::critical,
                            LibraryOps::unexpectedError(created.error().description()));
            closeDialog();
            return;
        }
        tagManager_.refreshAll().then(this, [this] { closeDialog(); });
    });
}

void AllTagsView::requestDelete(const AudioTag& tag) {
    tagToDelete_ = tag;
    ConfirmationRequest request;
    request.title = tr("Delete tag?");
    request.message = tr("This will remove it from all audio files containing this tag. This action cannot be undone.");
    request.style = AlertStyle::warning;
    request.buttons = {{tr("Delete"), AlertButtonRole::destructive}, {tr("Cancel"), AlertButtonRole::reject}};
    showConfirmation(request).then(this, [this](int choice) {
        // The pending tag is taken out and cleared whatever the answer, so a cancelled request
        // leaves nothing behind. choice is the position in request.buttons: 0 is Delete, and any
        // other value deletes nothing.
        const std::optional<AudioTag> tag = tagToDelete_;
        tagToDelete_.reset();
        if (choice == 0 && tag) tagManager_.deleteTag(*tag);
    });
}

} // namespace vessa
