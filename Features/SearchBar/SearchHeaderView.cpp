/*
 * Lays out the search row and the filter bar and keeps them in step with the model. User actions
 * write to the model, whose criteriaChanged signal returns through onCriteriaChanged, which
 * rebuilds the pills if needed and calls refresh. The widgets therefore follow the criteria
 * instead of being changed by the click itself. Menu state lives in menu_ and is changed by
 * copying it, editing the copy and passing it to setMenu. Pill area and clear button are created
 * on first need, so code that touches them must allow for null.
 */
#include "Features/SearchBar/SearchHeaderView.h"

#include "DesignSystem/AppCorner.h"
#include "DesignSystem/RoundedPanel.h"
#include "DesignSystem/SerialPaint.h"
#include "DesignSystem/Symbols.h"
#include "Features/SearchBar/FilterBarView.h"
#include "DesignSystem/PillPainter.h"
#include "Features/SearchBar/SearchHistoryManager.h"
#include "Features/SearchBar/SearchViewModel.h"
#include "Features/SearchBar/TagSource.h"
#include "Features/SearchBar/UniversalMenuView.h"
#include "Services/Helper/Notifications.h"
#include "Services/Library/LibraryManager.h"
#include "Services/Metadata/UCSViewModel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vessa {

namespace {

bool hasQueryVectors(const SearchCriteria& c) { return c.queryVectors && !c.queryVectors->empty(); }

constexpr int kMagnifierSide = 18;

// The search row's rounded background on the bar material, and the magnifier at its start.
class SearchRowBackground : public RoundedPanel::BaseFilledWidget {
public:
    explicit SearchRowBackground(QWidget* parent) : BaseFilledWidget(AppCorner::large, parent) {}

protected:
    void paintContent(QPainter& painter) override {
        painter.setRenderHint(QPainter::Antialiasing, false);
        // The layout's margins place the magnifier, so the row needs its layout before the first
        // paint; buildLayout sets it right after creating the row. The strip painted here is the
        // one reserved there with addSpacing.
        const QRect content = rect().marginsRemoved(layout()->contentsMargins());
        paintLabelSymbol(painter, QRect(content.left(), content.top(), kMagnifierSide, content.height()),
                         QStringLiteral("magnifyingglass"), kMagnifierSide, palette());
    }
};

// The AND/OR toggle: an accent capsule for AND, a faint one for OR, painted rather than styled so
// a change of the connection re-polishes nothing.
class ConnectionToggle : public QPushButton {
public:
    using QPushButton::QPushButton;
    // refresh calls this at every criteria change, so an unchanged state returns without a
    // repaint.
    void setIsAnd(bool isAnd) {
        if (isAnd_ == isAnd) return;
        isAnd_ = isAnd;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor fill = isAnd_ ? palette().color(QPalette::Highlight) : QColor(128, 128, 128, 36);
        painter.fillPath(AppCorner::shape(QRectF(rect()), AppCorner::small), fill);
        painter.setPen(isAnd_ ? QColor(Qt::white) : palette().color(QPalette::ButtonText));
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool isAnd_ = false;
};

} // namespace

// The order matters: sources get their defaults before anything reads them, and buildLayout
// creates the field, toggle and filter bar that refresh uses without a null check. The model is
// connected after that, so its signal cannot arrive at a half-built header.
SearchHeaderView::SearchHeaderView(SearchViewModel& model, std::function<void(const SearchScope&)> onRestoreScope,
                                   Sources sources, QWidget* parent)
    : QWidget(parent), model_(model), onRestoreScope_(std::move(onRestoreScope)), sources_(std::move(sources)) {
    // A source passed in wins over the shared instance. Tags have no such default: without a tag
    // source the list stays empty and tag picking offers no rows.
    if (!sources_.history) sources_.history = &SearchHistoryManager::shared();
    if (!sources_.library) sources_.library = &LibraryManager::shared();
    if (!sources_.ucsLookup) sources_.ucsLookup = [](const QString& q) { return UCSViewModel::shared().getFlatUCSTokens(q); };
    if (!sources_.tagChips) sources_.tagChips = defaultTagChipFactory();
    completion_.setUCSLookup(sources_.ucsLookup);
    if (sources_.tags) {
        completion_.setTags(sources_.tags->allTags());
        connect(sources_.tags, &TagSource::allTagsChanged, this, [this] {
            completion_.setTags(sources_.tags->allTags());
            refresh();
        });
    }
    // Kept as a lambda because it runs once now and again at each entriesChanged. completion_ gets
    // its own copy of the entries.
    const auto readHistory = [this] {
        const auto& entries = sources_.history->entries();
        completion_.setHistory({entries.begin(), entries.end()});
    };
    readHistory();
    connect(sources_.history, &SearchHistoryManager::entriesChanged, this, [this, readHistory] {
        readHistory();
        refresh();
    });
    // The baseline that onCriteriaChanged compares against; without it the first change would be
    // measured against default criteria.
    shown_ = model_.criteria();
    buildLayout();
    setUpShortcuts();
    connect(&model_, &SearchViewModel::criteriaChanged, this, &SearchHeaderView::onCriteriaChanged);
    connect(&Notifications::shared(), &Notifications::searchFieldFocusDismissed, this, [this] {
        if (field_->hasFocus()) field_->clearFocus(); // which closes the menus
    });
    rebuildPills();
    refresh();
}

SearchHeaderView::~SearchHeaderView() {
    // hideEvent may already have removed the filter, which the flag records.
    if (clickFilterInstalled_) qApp->removeEventFilter(this);
    // Detached before the children go: the field's focus-out during their teardown, or a click
    // dismissal meanwhile, must not rebuild anything in a header that is half gone.
    disconnect(field_, nullptr, this, nullptr);
    disconnect(&Notifications::shared(), nullptr, this, nullptr);
    delete dropDown_.data(); // it lives in the window, not under the header
}

// The header paints the shadow because it spreads past the row's own rectangle, where the row
// itself could not draw.
void SearchHeaderView::paintEvent(QPaintEvent*) {
    if (!searchRow_ || searchRow_->isHidden()) return;
    QPainter painter(this);
    // The shadow of a row of this size, kept for the process: one blit instead of nine scaled
    // pieces each paint, and a new window's row of the same width meets it made.
    const QRect row = searchRow_->geometry();
    const int reach = searchRowShadow_.reach();
    // The pixmap covers the row grown by reach on each side. With a reach of 20 and a row at (0,
    // 0), area starts at (-20, -20), and the row lies at (20, 20) inside the pixmap.
    const QRect area = row.adjusted(-reach, -reach, reach, reach);
    const qreal ratio = devicePixelRatioF();
    // The key names what can change the picture: size and pixel ratio. The corner radius is not
    // part of it, so a radius that varied would have to be added.
    const QString key = QStringLiteral("vessa.searchRowShadow/%1x%2@%3").arg(row.width()).arg(row.height()).arg(ratio);
    const QPixmap shadow = SerialPaint::keptPixmap(key, area.size(), ratio, [&](QPainter& offscreen) {
        searchRowShadow_.paint(offscreen, QRectF(row.translated(-area.topLeft())), AppCorner::large);
    });
    SerialPaint::drawPixmap(painter, area.topLeft(), shadow);
}

// Wraps the model in three functions: read, change in place and replace whole. The filter bar and
// the completion rules use these and so need not know the model's type.
CriteriaAccess SearchHeaderView::access() {
    return {[this] { return model_.criteria(); },
            [this](const std::function<void(SearchCriteria&)>& change) { model_.updateCriteria(change); },
            [this](const SearchCriteria& value) { model_.setCriteria(value); }};
}

// The sink's scope function is set even when onRestoreScope_ is empty, so the test for an empty
// callback has to be made inside it.
SearchCompletion::Sink SearchHeaderView::sink() {
    return {access(), [this] { sources_.history->clear(); }, [this](const SearchScope& scope) {
                if (onRestoreScope_) onRestoreScope_(scope);
            }};
}

// The search row starts with the spacer at index 0 and the field at index 1. ensurePillArea relies
// on this when it inserts at index 1, so an item added before the field would shift the pills.
void SearchHeaderView::buildLayout() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    searchRow_ = new SearchRowBackground(this);
    auto* row = new QHBoxLayout(searchRow_);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);

    // The magnifier is painted into this space (a spacer takes no spacing after it).
    row->addSpacing(kMagnifierSide + row->spacing());

    // The pills' scroll area is built with the first pill: most starts have none.
    searchRowLayout_ = row;
    field_ = new VessaTextField(searchRow_);
    // Together with the stretch of 1 this gives the field the width that the pills and buttons
    // leave over.
    field_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    connect(field_, &VessaTextField::focusGained, this, &SearchHeaderView::onFocusGained);
    connect(field_, &VessaTextField::focusLost, this, &SearchHeaderView::onFocusLost);
    row->addWidget(field_, 1);

    connectionToggle_ = new ConnectionToggle(searchRow_);
    connectionToggle_->setFlat(true);
    connectionToggle_->setFixedSize(32, 22);
    connectionToggle_->setFont(sizedFont(11, QFont::DemiBold, true));
    connectionToggle_->setToolTip(tr("Toggle search terms between OR and AND"));
    connectionToggle_->setCursor(Qt::PointingHandCursor);
    connect(connectionToggle_, &QPushButton::clicked, this, &SearchHeaderView::toggleConnection);
    row->addWidget(connectionToggle_);

    // The clear button comes with the first criteria it can clear; a start has none.
    column->addWidget(searchRow_);

    filterBar_ = new FilterBarView(access(), *sources_.library, this);
    column->addWidget(filterBar_);
}

// Creates the button on the first call and returns the same one later. It starts hidden, and
// refresh decides when it shows.
QToolButton* SearchHeaderView::clearButton() {
    if (clearButton_) return clearButton_;
    clearButton_ = new QToolButton(searchRow_);
    clearButton_->hide();
    clearButton_->setAutoRaise(true);
    clearButton_->setIcon(Symbols::icon(QStringLiteral("xmark.circle.fill")));
    clearButton_->setIconSize(QSize(16, 16));
    clearButton_->setCursor(Qt::PointingHandCursor);
    connect(clearButton_, &QToolButton::clicked, this, &SearchHeaderView::clearAll);
    // Last in the search row.
    searchRowLayout_->addWidget(clearButton_);
    return clearButton_;
}

QString SearchHeaderView::placeholderText() const { return SearchCompletion::placeholderText(model_.criteria()); }

// The locale name is language and territory, so the prefix matches zh_CN as well as zh_TW.
bool SearchHeaderView::isChinese() const { return QLocale().name().startsWith(QStringLiteral("zh")); }

// Runs once; later calls return at the first line. Both scroll bars are off because rebuildPills
// fixes the area to the size of its content.
void SearchHeaderView::ensurePillArea() {
    if (pillArea_) return;
    pillArea_ = new QScrollArea(searchRow_);
    pillArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pillArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pillArea_->setFrameShape(QFrame::NoFrame);
    pillArea_->setWidgetResizable(true);
    pillArea_->viewport()->setAutoFillBackground(false);
    auto* pills = new QWidget;
    pills->setAutoFillBackground(false);
    pillLayout_ = new QHBoxLayout(pills);
    pillLayout_->setContentsMargins(0, 0, 0, 0);
    pillLayout_->setSpacing(6);
    pillArea_->setWidget(pills);
    // After the magnifier, before the field.
    searchRowLayout_->insertWidget(1, pillArea_);
}

// Gives the pills from left to right, in layout order. The list is empty until the first pill has
// caused the area to be built.
QList<QWidget*> SearchHeaderView::pills() const {
    QList<QWidget*> out;
    if (!pillLayout_) return out;
    for (int i = 0; i < pillLayout_->count(); ++i)
        if (QWidget* w = pillLayout_->itemAt(i)->widget()) out.append(w);
    return out;
}

// Compares the new criteria with shown_, the copy from the last change, to find out what has to be
// redone. Pills are rebuilt only when a value they display differs, so typing text leaves them in
// place.
void SearchHeaderView::onCriteriaChanged() {
    const SearchCriteria& c = model_.criteria();
    // The text rule runs after the write that changed the text has ended: the field's own
    // menu rule follows its write within the same turn, and the header's has the last word.
    if (c.text != shown_.text && !textRulePending_) {
        // Several text changes within one turn queue a single call. It reads the criteria and
        // menu_ when it runs, so it judges the latest text.
        textRulePending_ = true;
        QMetaObject::invokeMethod(this, [this] {
            textRulePending_ = false;
            CompletionMenuState next = menu_;
            SearchCompletion::textChanged(model_.criteria(), next);
            setMenu(next);
        }, Qt::QueuedConnection);
    }
    const bool pillsChanged = c.target != shown_.target || c.selectedTags != shown_.selectedTags ||
                              c.selectedUCS != shown_.selectedUCS || c.queryVectors != shown_.queryVectors ||
                              c.similarAudioSource != shown_.similarAudioSource;
    // Updated before the rebuild, so that a further change arriving meanwhile is compared with
    // these criteria and not with the older ones.
    shown_ = c;
    if (pillsChanged) rebuildPills();
    refresh();
}

// Fills the row from left to right with target, tags, tokens and audio source, which is the
// reverse of what Backspace removes. The pill callbacks write only to the model, and the pill
// disappears when that write comes back through onCriteriaChanged.
void SearchHeaderView::rebuildPills() {
    const SearchCriteria& c = model_.criteria();
    // The tag and ucsId targets get no pill of their own.
    const bool targetPill = c.target != SearchTarget::all && c.target != SearchTarget::tag && c.target != SearchTarget::ucsId;
    // With no area yet and nothing to show, none is built. Once the area exists the method runs on
    // even for empty criteria, because the old pills must go and the area must be hidden.
    if (!pillArea_ && !targetPill && c.selectedTags.isEmpty() && c.selectedUCS.isEmpty() && !hasQueryVectors(c)) return;
    ensurePillArea();
    clearLayoutLater(pillLayout_); // a pill's own click removes it
    QWidget* holder = pillArea_->widget();
    if (targetPill)
        pillLayout_->addWidget(new TargetPillView(c.target, [this] {
            model_.updateCriteria([](SearchCriteria& s) { s.target = SearchTarget::all; });
        }, holder));
    for (const AudioTag& tag : SearchCompletion::orderedTags(c)) {
        // The tag is captured by value: the loop variable refers into a temporary vector that ends
        // with the loop, while the click comes later.
        QWidget* chip = sources_.tagChips(tag, [this, tag] {
            model_.updateCriteria([&tag](SearchCriteria& s) { s.selectedTags.remove(tag); });
        }, holder);
        // A factory may return another kind of widget, which is added at its own scale.
        if (auto* pill = qobject_cast<QueryPillView*>(chip)) pill->setPaintScale(0.9);
        pillLayout_->addWidget(chip);
    }
    for (const UCSToken& token : SearchCompletion::orderedTokens(c)) {
        auto* pill = new UCSTokenView(token, [this, token] {
            model_.updateCriteria([&token](SearchCriteria& s) { s.selectedUCS.remove(token); });
        }, holder);
        pill->setPaintScale(0.9);
        pillLayout_->addWidget(pill);
    }
    if (hasQueryVectors(c))
        pillLayout_->addWidget(new AudioSearchPillView(c.similarAudioSource, [this] {
            // Vectors, source and trigger change in one write, so no observer sees a source
            // without its vectors, and the search runs again without them.
            model_.updateCriteria([](SearchCriteria& s) {
                s.queryVectors.reset();
                s.similarAudioSource.reset();
                s.searchTrigger = QUuid::createUuid();
            });
        }, holder));
    // Pills made while the bar is on screen start hidden, and a hidden widget takes no room in
    // the size hint: shown first, they give the row its natural width.
    for (int i = 0; i < pillLayout_->count(); ++i)
        if (QWidget* pill = pillLayout_->itemAt(i)->widget()) pill->show();
    // The row takes its natural width.
    holder->adjustSize();
    // An empty row gets width 0 and is hidden below, so the field moves up to the magnifier. The
    // height is kept at 1 or more.
    pillArea_->setFixedWidth(pillLayout_->count() > 0 ? holder->sizeHint().width() : 0);
    pillArea_->setFixedHeight(std::max(holder->sizeHint().height(), 1));
    pillArea_->setVisible(pillLayout_->count() > 0);
}

// Binds the text field to the model and menu through getter and setter pairs, which read the
// current state when called. The placeholder and maxMenuIndex are plain values fixed at this
// moment, so refresh must pass a new config after each change.
VessaTextField::Config SearchHeaderView::fieldConfig() {
    VessaTextField::Config config;
    config.text = {[this] { return model_.criteria().text; },
                   [this](const QString& text) { model_.updateCriteria([&text](SearchCriteria& c) { c.text = text; }); }};
    config.target = {[this] { return model_.criteria().target; },
                     [this](const SearchTarget& target) { model_.updateCriteria([target](SearchCriteria& c) { c.target = target; }); }};
    config.showMenu = {[this] { return menu_.visible(); }, [this](const bool& show) {
                           CompletionMenuState next = menu_;
                           // Showing from the field means the command menu; the history has its
                           // own way in through onOpenHistory. Hiding closes both.
                           if (show) next.showCommandMenu = true;
                           else next.showCommandMenu = next.showHistoryMenu = false;
                           setMenu(next);
                       }};
    config.menuSelectionIndex = {[this] { return menu_.menuSelectionIndex; }, [this](const int& index) {
                                     CompletionMenuState next = menu_;
                                     next.menuSelectionIndex = index;
                                     setMenu(next);
                                 }};
    // The last valid row index: five rows give 4. An empty list gives 0, so the range does not
    // turn negative.
    config.maxMenuIndex = rows_.empty() ? 0 : int(rows_.size()) - 1;
    config.placeholder = placeholderText();
    config.onCommitSelection = [this] { commitSelection(); };
    config.onCancel = [this] { cancel(); };
    config.onDeleteEmpty = [this] { handleBackspaceOnEmpty(); };
    config.onOpenHistory = [this] { openHistory(); };
    return config;
}

// Brings every part up to date with the criteria and menu_. rows_ must come first, because
// fieldConfig derives maxMenuIndex from it.
void SearchHeaderView::refresh() {
    const SearchCriteria& c = model_.criteria();
    rows_ = completion_.completionItems(c, menu_);
    field_->update(fieldConfig());
    const bool isAnd = c.searchTokenConnection == SearchTokenConnection::andConnection;
    connectionToggle_->setText(isAnd ? QStringLiteral("AND") : QStringLiteral("OR"));
    // The cast holds because buildLayout creates this button as a ConnectionToggle.
    static_cast<ConnectionToggle*>(connectionToggle_)->setIsAnd(isAnd);
    // Only the first branch calls clearButton(), so the button is not created until there is
    // something to clear.
    if (SearchCompletion::showsClearButton(c)) clearButton()->show();
    else if (clearButton_) clearButton_->hide();
    filterBar_->refresh();
    refreshMenu();
}

// The connection is written before the trigger, so a search started by the trigger already uses
// the new AND or OR.
void SearchHeaderView::toggleConnection() {
    model_.updateCriteria([](SearchCriteria& c) {
        c.searchTokenConnection = c.searchTokenConnection == SearchTokenConnection::andConnection
                                      ? SearchTokenConnection::orConnection
                                      : SearchTokenConnection::andConnection;
    });
    model_.updateCriteria([](SearchCriteria& c) { c.searchTrigger = QUuid::createUuid(); });
}

void SearchHeaderView::onFocusGained() {
    // The flag is used up by one focus event: the focus set at the first show does not open the
    // history, and the next one can.
    if (suppressAutoHistoryOnNextFocus_) {
        suppressAutoHistoryOnNextFocus_ = false;
        return;
    }
    if (!completion_.canOpenHistory(model_.criteria())) return;
    // One turn later every condition is checked again.
    QTimer::singleShot(0, this, [this] {
        // In the turn between, the focus may have moved on or text may have been typed, and the
        // history must then stay closed.
        if (!field_->hasFocus() || !completion_.canOpenHistory(model_.criteria())) return;
        CompletionMenuState next = menu_;
        completion_.openHistory(model_.criteria(), next);
        setMenu(next);
    });
}

// Clears both flags, so leaving the field closes whichever menu is open. The highlighted index is
// kept.
void SearchHeaderView::onFocusLost() {
    CompletionMenuState next = menu_;
    next.showCommandMenu = next.showHistoryMenu = false;
    setMenu(next);
}

void SearchHeaderView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The application-wide filter is needed to see presses on widgets outside the header. It is
    // installed only while the header is shown, and the flag pairs each installation with one
    // removal.
    if (!clickFilterInstalled_) {
        qApp->installEventFilter(this);
        clickFilterInstalled_ = true;
    }
    if (shownOnce_) return;
    shownOnce_ = true;
    // Set before setFocus, because the focus event can arrive inside that call. If the window is
    // not active yet, the field has no focus afterwards and the flag waits for the later event. If
    // the focus is already there, the flag is cleared, so that it cannot swallow the next real
    // focus.
    suppressAutoHistoryOnNextFocus_ = true;
    field_->setFocus(Qt::OtherFocusReason);
    if (field_->hasFocus()) suppressAutoHistoryOnNextFocus_ = false; // the focus event came already
    // Off the GUI thread: the window is coming on screen. A failed read keeps the lists published
    // before, silently.
    (void)sources_.library->syncOptionsInBackground();
    registerGlobalShortcut();
}

// A hidden header needs no clicks, and showEvent installs the filter again at the next show.
void SearchHeaderView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (clickFilterInstalled_) {
        qApp->removeEventFilter(this);
        clickFilterInstalled_ = false;
    }
}

// Only observes: the press goes on to its receiver whether or not it dismisses the focus.
bool SearchHeaderView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) handleMousePress(watched, event);
    return QWidget::eventFilter(watched, event);
}

// Decides whether a left press lies outside the search field and should end its focus. The cheap
// tests on button and receiver type come first, since the filter sees each press in the
// application.
void SearchHeaderView::handleMousePress(QObject* watched, QEvent* event) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton || !watched->isWidgetType()) return;
    // A press that propagates to parents is seen once per receiver, as a new event each time.
    const QPoint global = mouse->globalPosition().toPoint();
    // Same timestamp and same global point mean the same physical press, so one click posts at
    // most one dismissal.
    if (mouse->timestamp() == lastPressTime_ && global == lastPressPoint_) return;
    lastPressTime_ = mouse->timestamp();
    lastPressPoint_ = global;
    auto* widget = static_cast<QWidget*>(watched);
    QWidget* window = widget->window();
    // Presses in another window, or with no active window, post nothing.
    if (!window || window != QApplication::activeWindow()) return;
    // Presses on the drop-down reach its rows: no dismissal.
    if (dropDown_ && (widget == dropDown_ || dropDown_->isAncestorOf(widget))) return;
    QLineEdit* held = SearchFieldHolder::shared().field;
    // Tested by position and not by receiver, so a press on a child inside the field's rectangle
    // counts as inside too. The global point is mapped into the field's coordinates because rect()
    // starts at (0, 0).
    if (held && held->window() == window && held->rect().contains(held->mapFromGlobal(global))) return;
    // The constructor's connection answers by clearing the field's focus, and onFocusLost then
    // closes the menus.
    Notifications::shared().postSearchFieldFocusDismissed();
}

} // namespace vessa
