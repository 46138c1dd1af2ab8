/*
 * Builds the UCS browser's header, search field and tree, and turns clicks, double clicks and keys
 * into picks. A text change fetches a new node list, resets the model, and then puts the open rows
 * and the selection back from expandedCategories_ and selectedItemID_. Both hold ids rather than
 * indexes, because indexes do not survive the reset. Double click and Return meet in pick, which
 * behaves differently in page and sheet mode. UCSBrowserSheet wraps the browser in a dialog and
 * supplies the function that closes it.
 */
#include "Features/UCS/UCSBrowserView.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "DesignSystem/PageControls.h"
#include "DesignSystem/Symbols.h"
#include "DesignSystem/PillPainter.h"

namespace vessa {

namespace {

struct ColumnWidth {
    int minimum;
    int ideal;
};
// One entry per model column, in the order of UCSBrowserModel::Column. The resize loop in the
// constructor indexes this array by column, so a new column needs an entry here too.
constexpr ColumnWidth kColumns[] = {{150, 200}, {80, 100}, {60, 80}, {200, 300}, {200, 300}};

} // namespace

// The view model is kept by reference, so one passed in must outlive this view; a null pointer
// selects the shared one.
UCSBrowserView::UCSBrowserView(bool isSheetMode, OnSelect onSelect, QWidget* parent, UCSViewModel* ucsViewModel)
    : QWidget(parent), isSheetMode_(isSheetMode), onSelect_(std::move(onSelect)),
      ucsViewModel_(ucsViewModel ? *ucsViewModel : UCSViewModel::shared()) {
    model_ = new UCSBrowserModel(QLocale().name().startsWith(QLatin1String("zh")), this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 12, 12, 12);
    titleLabel_ = new QLabel(isSheetMode ? tr("Assign UCS Category") : tr("UCS Universal Category System"), header);
    titleLabel_->setFont(sizedFont(isSheetMode ? 13 : 22, QFont::Bold));
    row->addWidget(titleLabel_);
    if (isSheetMode) {
        auto* info = new QLabel(header);
        Symbols::showOn(info, QStringLiteral("info.circle"), 14);
        info->setToolTip(tr("Double-click or press Enter to select a category."));
        row->addWidget(info);
    }
    row->addStretch(1);
    auto* tools = new QHBoxLayout;
    tools->setSpacing(12);
    const PageSearchBox search = makePageSearchBox(tr("Search category, id, explanation, synonyms..."), header);
    searchField_ = search.field; // no submit action of its own: Return is the browser's
    clearButton_ = search.clearButton;
    tools->addWidget(search.box);
    if (isSheetMode) {
        cancelButton_ = new QPushButton(tr("Cancel"), header);
        // Never a default: Return would cancel instead of picking.
        cancelButton_->setAutoDefault(false);
        cancelButton_->setDefault(false);
        tools->addWidget(cancelButton_);
        connect(cancelButton_, &QPushButton::clicked, this, &UCSBrowserView::dismiss);
        // Escape is the Cancel button's key, at once (a button's own shortcut clicks later).
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        connect(escape, &QShortcut::activated, this, &UCSBrowserView::dismiss);
    }
    row->addLayout(tools);
    column->addWidget(header);

    column->addWidget(makeDivider(this));

    tree_ = new QTreeView(this);
    tree_->setModel(model_);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree_->setExpandsOnDoubleClick(false); // the double click is the pick
    tree_->setUniformRowHeights(true);
    tree_->setAlternatingRowColors(true);
    tree_->setFrameShape(QFrame::NoFrame);
    tree_->header()->setStretchLastSection(true);
    // The header knows one minimum for all sections, so the smallest of the table, 60, is used; a
    // larger one would widen the CatShort limit.
    tree_->header()->setMinimumSectionSize(kColumns[2].minimum);
    for (int c = 0; c < UCSBrowserModel::columnCount_; ++c) tree_->header()->resizeSection(c, kColumns[c].ideal);
    column->addWidget(tree_, 1);

    if (isSheetMode) setMinimumSize(800, 500);

    // Return and Enter over the whole browser, the search field included, in one place.
    returnShortcut_ = new QShortcut(QKeySequence(Qt::Key_Return), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    enterShortcut_ = new QShortcut(QKeySequence(Qt::Key_Enter), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(returnShortcut_, &QShortcut::activated, this, &UCSBrowserView::pickByKeyboard);
    connect(enterShortcut_, &QShortcut::activated, this, &UCSBrowserView::pickByKeyboard);

    connect(searchField_, &QLineEdit::textChanged, this, &UCSBrowserView::searchTextChanged);
    connect(tree_, &QTreeView::clicked, this, &UCSBrowserView::cellClicked);
    connect(tree_, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        if (const UCSBrowserNode* node = model_->nodeAt(index)) pick(node->id);
    });
    // The selection model exists only once setModel has run, so this connection must come after
    // it. An invalid current index yields no node and leaves the remembered id alone.
    connect(tree_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& current) {
        // Arrow keys move the selection, and so the row Return picks.
        if (const UCSBrowserNode* node = model_->nodeAt(current)) selectedItemID_ = node->id;
    });
    connect(tree_, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        // While applyExpansion is working, these signals echo our own changes; only what the user
        // opens or closes may alter the set.
        if (applyingExpansion_) return;
        if (const UCSBrowserNode* node = model_->nodeAt(index)) expandedCategories_.insert(node->id);
    });
    connect(tree_, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (applyingExpansion_) return;
        if (const UCSBrowserNode* node = model_->nodeAt(index)) expandedCategories_.remove(node->id);
    });
    // Comes last because it reads the search field and drives the tree and its selection model.
    // With false, no category starts open.
    reloadNodes(false);
}

QString UCSBrowserView::searchText() const { return searchField_->text(); }

void UCSBrowserView::setSearchText(const QString& text) { searchField_->setText(text); }

void UCSBrowserView::searchTextChanged(const QString& text) {
    // Every category with a match opens; clearing the text closes nothing.
    reloadNodes(!text.isEmpty());
}

void UCSBrowserView::reloadNodes(bool openAll) {
    ++rebuilds_;
    // The reset inside setNodes closes every row and clears the view's selection, so the expansion
    // and then the selection are restored below.
    model_->setNodes(ucsViewModel_.getBrowserNodes(searchText()));
    if (openAll)
        for (const UCSBrowserNode& node : model_->nodes()) expandedCategories_.insert(node.id);
    applyExpansion();
    // The selection follows its id; a row the search removed stays selected by id only.
    if (selectedItemID_) {
        // If the row is filtered out, the id is still kept, so the selection returns once a later
        // search shows the row again.
        const QModelIndex index = model_->indexOfId(*selectedItemID_);
        if (index.isValid()) {
            // setCurrentIndex fires currentRowChanged, whose handler writes selectedItemID_; the
            // copy makes sure the same id stands afterwards.
            const std::optional<QString> keep = selectedItemID_;
            tree_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            selectedItemID_ = keep;
        }
    }
}

void UCSBrowserView::applyExpansion() {
    // The view forgets its open rows at every reset; ours are the truth.
    applyingExpansion_ = true;
    for (int row = 0; row < model_->rowCount(); ++row) {
        const QModelIndex index = model_->index(row, 0);
        // Each row is set either way, open or closed, because toggleExpansion also comes here
        // without a reset. Ids in the set that the present list lacks are simply not used, and
        // apply again when their category returns.
        tree_->setExpanded(index, expandedCategories_.contains(model_->nodes()[std::size_t(row)].id));
    }
    applyingExpansion_ = false;
}

void UCSBrowserView::toggleExpansion(const QString& id) {
    // remove() reports whether the id was there, so one call both tests and closes: an open
    // category is taken out, a closed one is added.
    if (!expandedCategories_.remove(id)) expandedCategories_.insert(id);
    applyExpansion();
}

void UCSBrowserView::cellClicked(const QModelIndex& index) {
    const UCSBrowserNode* node = model_->nodeAt(index);
    if (!node) return;
    selectedItemID_ = node->id;
    // Clicks in the other columns of a category row only select it.
    if (index.column() == UCSBrowserModel::nameColumn && node->isCategory) toggleExpansion(node->id);
}

void UCSBrowserView::pickByKeyboard() {
    if (selectedItemID_) pick(*selectedItemID_);
}

// Looks the id up in the present list, so a selection that the search has filtered away picks
// nothing. Page mode reports categories and sub-categories alike; sheet mode reports
// sub-categories only.
void UCSBrowserView::pick(const QString& id) {
    const UCSBrowserNode* found = UCSBrowserModel::findNode(id, model_->nodes());
    if (!found) return; // filtered away, or never there
    const UCSBrowserNode node = *found; // onSelect may change the list
    if (!isSheetMode_) {
        if (onSelect_) onSelect_(node);
        return;
    }
    if (node.isCategory) {
        toggleExpansion(node.id);
        return;
    }
    if (onSelect_) onSelect_(node);
    // The sheet closes after onSelect has returned, so the receiver still runs with the dialog
    // open.
    dismiss();
}

void UCSBrowserView::dismiss() {
    if (dismiss_) dismiss_();
}

UCSBrowserSheet::UCSBrowserSheet(UCSBrowserView::OnSelect onSelect, QWidget* parent, UCSViewModel* ucsViewModel)
    : QDialog(parent) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(tr("Assign UCS Category"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    browser_ = new UCSBrowserView(true, std::move(onSelect), this, ucsViewModel);
    // A successful pick ends in reject() as well, so the dialog's result code does not tell a pick
    // from a cancel; only the onSelect call does.
    browser_->setDismiss([this] { reject(); });
    layout->addWidget(browser_);
    setMinimumSize(800, 500);
}

} // namespace vessa
