/*
 * Builds and paints the search drop-down. Each CompletionItem becomes one row, which prepares its
 * texts, symbols and chips once in its constructor, so painting only measures and draws. A row
 * reports hover and click by its index; the view turns these into the stored callbacks and a moved
 * highlight. New items, a language switch, another folder source or changed folders lead to
 * rebuild(), which replaces the row widgets but keeps selectedIndex_. Row index, position in
 * rowWidgets_ and position in items_ must stay equal, since the highlight and the click lookup
 * rely on it.
 */
#include "Features/SearchBar/UniversalMenuView.h"

#include "DesignSystem/AppColor.h"
#include "DesignSystem/AppCorner.h"
#include "Features/SearchBar/QueryPills.h"
#include "Features/Sidebar/FolderTreeSource.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace vessa {

namespace {

// Shared by the symbol items of ordinary rows and the hand-painted clock of history rows, so that
// both kinds of row start their text in the same column.
constexpr qreal kSymbolWidth = 20;

// Trimmed of spaces and tabs only, as the history summary reads the text.
QString trimmedSpacesAndTabs(const QString& text) {
    // Both loops stop at start == end, so empty or all-blank text gives an empty string. For "  a
    // " start ends at 2 and end at 3, leaving the one character at 2.
    qsizetype start = 0, end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t')) ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
    return text.mid(start, end - start);
}

// Builds a small rounded chip: an optional mark, then the label. A dot wins over a symbol,
// iconColor matters only with a symbol, and with neither the label stands alone, as for "AND". The
// label must stay the last item, because buildHistoryRow() reaches it through items.back() to
// limit its width.
PillRow chip(std::optional<QString> symbol, QColor iconColor, std::optional<QColor> dotColor, const QString& text,
             bool monospaced, Qt::TextElideMode elide = Qt::ElideRight) {
    PillRow row;
    row.spacing = 3;
    row.padding = QMarginsF(6, 2, 6, 2);
    row.fill = withAlpha(primaryColor(), 0.07);
    row.cornerRadius = AppCorner::small;
    if (dotColor) row.items.push_back(PillItem::dot(*dotColor, 7));
    else if (symbol) row.items.push_back(PillItem::symbol(*symbol, iconColor, sizedFont(9, QFont::Medium)));
    PillItem label = PillItem::label(text, primaryColor(), monospaced ? sizedFont(10, QFont::DemiBold, true) : sizedFont(11));
    label.elide = elide;
    row.items.push_back(label);
    return row;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Rows

UniversalMenuRow::UniversalMenuRow(CompletionItem item, int index, bool isChinese, const FolderTreeSource* folders,
                                   QWidget* parent)
    : ClickableWidget(parent), item_(std::move(item)), index_(index) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // paintEvent() repeats these margins by hand for history rows, which don't paint row_; change
    // both together or the two kinds of row no longer line up.
    row_.padding = QMarginsF(12, 8, 12, 8);
    row_.spacing = 8;
    row_.cornerRadius = AppCorner::small;
    const QFont body = styleFont(TextStyle::body);
    const QColor orange = AppColor::hightLightColor();
    const auto mark = [&](const QString& symbol, const QColor& colour) {
        row_.items.push_back(PillItem::symbol(symbol, colour, body, kSymbolWidth));
    };
    // The text is also kept in main_, as trailingLabel keeps its own in trailing_, so that
    // mainText() and trailingText() can answer without searching the painted items.
    const auto mainLabel = [&](const QString& text, const QFont& font) {
        main_ = text;
        row_.items.push_back(PillItem::label(text, primaryColor(), font));
    };
    const auto trailingLabel = [&](const QString& text, TextStyle style) {
        trailing_ = text;
        // The stretch takes up the free width and so pushes the trailing label to the right edge.
        row_.items.push_back(PillItem::stretch());
        row_.items.push_back(PillItem::label(text, secondaryColor(), styleFont(style)));
    };
    switch (item_.kind()) {
    case CompletionItem::Kind::command:
        mark(iconName(item_.target()), accentColor());
        mainLabel(u'/' + command(item_.target()), styleFont(TextStyle::body, QFont::Bold, true));
        trailingLabel(title(item_.target()), TextStyle::subheadline);
        break;
    case CompletionItem::Kind::tag: {
        PillItem dot = PillItem::dot(colorFromHex(item_.audioTag().color), 10);
        row_.items.push_back(dot);
        mainLabel(item_.audioTag().title, body);
        row_.items.push_back(PillItem::stretch());
        break;
    }
    case CompletionItem::Kind::ucs: {
        const UCSToken& token = item_.token();
        mark(QStringLiteral("folder.badge.gearshape"), orange);
        // With a subcategory the row reads like "DOORS / WOOD" and trails the token's catID.
        // Without one it stands for the whole category: bold name, and the word "Category" in
        // place of the ID.
        if (token.subCategory) {
            QString text = token.category + QStringLiteral(" / ") + *token.subCategory;
            if (isChinese)
                text += QStringLiteral(" (") + token.categoryZh.value_or(QString()) + QStringLiteral(" / ") +
                        token.subCategoryZh.value_or(QString()) + u')';
            mainLabel(text, body);
            trailingLabel(token.catID, TextStyle::subheadline);
        } else {
            QString text = token.category;
            if (isChinese) text += QStringLiteral(" (") + token.categoryZh.value_or(QString()) + u')';
            mainLabel(text, styleFont(TextStyle::body, QFont::Bold));
            trailingLabel(tr("Category"), TextStyle::caption);
        }
        break;
    }
    // History rows leave row_ without items; their content goes to leading_, chipRows_ and
    // scopeChip_, which sizeHint() and paintEvent() handle in branches of their own.
    case CompletionItem::Kind::history: buildHistoryRow(folders); break;
    case CompletionItem::Kind::clearHistory:
        mark(QStringLiteral("trash"), secondaryColor());
        main_ = tr("Clear Search History");
        // Added by hand because mainLabel would draw it in the primary colour; main_ therefore has
        // to be set separately.
        row_.items.push_back(PillItem::label(main_, secondaryColor(), styleFont(TextStyle::subheadline)));
        row_.items.push_back(PillItem::stretch());
        break;
    }
}

// Summarises the stored criteria from left to right: target, tags, UCS tokens, similar audio,
// query text, "AND". Criteria left at their default or empty add nothing. The scope is kept apart
// from the chips because it is pinned to the right edge.
void UniversalMenuRow::buildHistoryRow(const FolderTreeSource* folders) {
    const SearchCriteria& c = item_.entry().criteria;
    leading_ = PillItem::symbol(QStringLiteral("clock.arrow.circlepath"), secondaryColor(), styleFont(TextStyle::body), kSymbolWidth);
    const auto add = [this](PillRow row) {
        // The text must be read before the row is moved away on the next line. Appending to both
        // lists here keeps chips_ and chipRows_ in step.
        chips_.append(row.text());
        chipRows_.push_back(std::move(row));
    };
    if (c.target != SearchTarget::all) add(chip(iconName(c.target), accentColor(), std::nullopt, title(c.target), false));
    // Copied into a vector because the entry is const and sorting needs something it can reorder.
    std::vector<AudioTag> tags(c.selectedTags.begin(), c.selectedTags.end());
    // Plain comparison of titles: every upper-case initial sorts before any lower-case one.
    std::sort(tags.begin(), tags.end(), [](const AudioTag& a, const AudioTag& b) { return a.title < b.title; });
    for (const AudioTag& tag : tags) add(chip(std::nullopt, {}, colorFromHex(tag.color), tag.title, false));
    // Unlike tags, which get a chip each, all UCS tokens share one chip. Sorting the names makes
    // its text independent of the order in which the set yields them.
    if (!c.selectedUCS.isEmpty()) {
        QStringList names;
        for (const UCSToken& token : c.selectedUCS) names.append(UCSTokenView::label(token));
        names.sort();
        add(chip(QStringLiteral("folder.badge.gearshape"), AppColor::hightLightColor(), std::nullopt, names.join(QStringLiteral(", ")), false));
    }
    if (c.similarAudioSource) {
        QString text = c.similarAudioSource->fileName;
        // The range is shown only when both ends are known; otherwise the chip carries the file
        // name alone.
        if (c.similarAudioSource->startTime && c.similarAudioSource->endTime)
            text += u' ' + formatSimilarAudioTime(*c.similarAudioSource->startTime) + u'-' +
                    formatSimilarAudioTime(*c.similarAudioSource->endTime);
        add(chip(QStringLiteral("waveform"), accentColor(), std::nullopt, text, false));
    }
    const QString text = trimmedSpacesAndTabs(c.text);
    // A query of blanks only adds no chip and leaves main_ empty.
    if (!text.isEmpty()) {
        // The query itself is plain text, not a chip.
        PillRow plain;
        plain.padding = QMarginsF(0, 0, 0, 0);
        plain.items.push_back(PillItem::label(text, primaryColor(), styleFont(TextStyle::body, QFont::Medium)));
        main_ = text;
        add(std::move(plain));
    }
    if (c.searchTokenConnection == SearchTokenConnection::andConnection)
        add(chip(std::nullopt, {}, std::nullopt, QStringLiteral("AND"), true));
    if (const auto name = UniversalMenuView::scopeRestrictingName(c, folders)) {
        trailing_ = *name;
        PillRow scope = chip(QStringLiteral("folder"), secondaryColor(), std::nullopt, *name, false, Qt::ElideMiddle);
        // The label is the last item chip() adds. Limited to 200 and elided in the middle, a long
        // path still shows its beginning and its end.
        scope.items.back().maxWidth = 200;
        scopeChip_ = std::move(scope);
    }
}

void UniversalMenuRow::setHighlighted(bool highlighted) {
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    update();
}

// The history width is only a minimum, 20 for the clock plus 12 padding on each side, as the menu
// fixes the real width. The height is that of the tallest part, rounded up, plus 8 above and
// below: 17.2 becomes 18 + 16 = 34.
QSize UniversalMenuRow::sizeHint() const {
    if (item_.kind() != CompletionItem::Kind::history) return row_.sizeHint().toSize();
    qreal height = styleFont(TextStyle::body).pixelSize();
    for (const PillRow& chipRow : chipRows_) height = std::max(height, chipRow.sizeHint().height());
    if (scopeChip_) height = std::max(height, scopeChip_->sizeHint().height());
    return QSize(kSymbolWidth + 24, int(std::ceil(height)) + 16);
}

void UniversalMenuRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    // Painted first so that the row's content lies on top of the tint.
    if (highlighted_) painter.fillPath(AppCorner::shape(r, AppCorner::small), withAlpha(accentColor(), 0.15));
    if (item_.kind() != CompletionItem::Kind::history) {
        row_.paint(painter, r);
        return;
    }
    const QRectF inner = r.adjusted(12, 8, -12, -8);
    // Centres the 13-wide clock in its 20-wide column, 3.5 in from the left.
    paintSymbol(painter, QRectF(inner.left() + (kSymbolWidth - 13) / 2, inner.center().y() - 6.5, 13, 13), leading_.text, leading_.color);
    qreal right = inner.right();
    // The scope chip is placed first because its width decides where the summary chips must end; 8
    // is the gap between them.
    if (scopeChip_) {
        const QSizeF s = scopeChip_->sizeHint();
        scopeChip_->paint(painter, QRectF(right - s.width(), inner.center().y() - s.height() / 2, s.width(), s.height()));
        right -= s.width() + 8;
    }
    painter.save();
    painter.setClipRect(QRectF(inner.left(), r.top(), right - inner.left(), r.height()));
    qreal x = inner.left() + kSymbolWidth + 8;
    for (const PillRow& chipRow : chipRows_) {
        const QSizeF s = chipRow.sizeHint();
        // A chip gets at most the room left. In a 472-wide row with a 100-wide scope chip, right
        // is 460 - 108 = 352. A 200-wide chip at 40 moves x to 244, the next one, 150 wide, is cut
        // to 108, and x = 398 ends the loop.
        chipRow.paint(painter, QRectF(x, inner.center().y() - s.height() / 2, std::min(s.width(), right - x), s.height()));
        x += s.width() + 4;
        if (x >= right) break;
    }
    painter.restore();
}

void UniversalMenuRow::enterEvent(QEnterEvent*) { emit hovered(index_); }

// ---------------------------------------------------------------------------------------------
// The menu

UniversalMenuView::UniversalMenuView(QWidget* parent) : QWidget(parent) {
    setFixedWidth(kWidth);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(4, 6, 4, 6);
    layout_->setSpacing(2);
    // The menu takes its size from the layout, so its height follows the rows. Rows of kWidth - 8
    // plus the side margins of 4 and 4 add up to kWidth again; change these numbers together.
    layout_->setSizeConstraint(QLayout::SetFixedSize);
    rebuild();
}

void UniversalMenuView::setItems(const std::vector<CompletionItem>& items) {
    if (items == items_ && rebuilds_ > 0) return;
    items_ = items;
    rebuild();
}

void UniversalMenuView::setIsChinese(bool isChinese) {
    if (isChinese_ == isChinese) return;
    isChinese_ = isChinese;
    rebuild();
}

void UniversalMenuView::setFolderSource(const FolderTreeSource* folders) {
    if (folders_ == folders) return;
    // Without this the previous source would go on triggering rebuilds here.
    if (folders_) disconnect(folders_, nullptr, this, nullptr);
    // The cast is needed because folders_ is a QPointer to a non-const type. The pointer turns
    // null when the source is destroyed, and rows built after that fall back to the generic folder
    // name.
    folders_ = const_cast<FolderTreeSource*>(folders);
    // The scope chips name folders: new trees, new chips.
    if (folders_) connect(folders_, &FolderTreeSource::foldersChanged, this, &UniversalMenuView::rebuild);
    rebuild();
}

// Any index is accepted and stored. One outside the rows, such as -1, highlights nothing for now,
// but rebuild() applies it as soon as a row with that index exists.
void UniversalMenuView::setSelectedIndex(int index) {
    if (selectedIndex_ == index) return;
    // Only the old and the new row repaint.
    if (selectedIndex_ >= 0 && selectedIndex_ < rowWidgets_.size()) rowWidgets_[selectedIndex_]->setHighlighted(false);
    selectedIndex_ = index;
    if (index >= 0 && index < rowWidgets_.size()) rowWidgets_[index]->setHighlighted(true);
}

void UniversalMenuView::rebuild() {
    ++rebuilds_;
    clearLayoutLater(layout_); // a row's own click may rebuild the rows
    // Forget the old widgets before new ones are made, so that setSelectedIndex() can't reach a
    // row that has left the menu.
    rowWidgets_.clear();
    empty_ = nullptr;
    if (items_.empty()) {
        empty_ = new QLabel(tr("No Results Found"), this);
        empty_->setAlignment(Qt::AlignCenter);
        empty_->setContentsMargins(16, 16, 16, 16);
        empty_->setFixedWidth(kWidth - 8);
        QPalette palette = empty_->palette();
        palette.setColor(QPalette::WindowText, secondaryColor());
        empty_->setPalette(palette);
        layout_->addWidget(empty_);
        return;
    }
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const CompletionItem& item = items_[i];
        // The divider sets the clear row apart from the entries above it, so it is left out when
        // that row comes first. It isn't added to rowWidgets_, which would shift the indexes of
        // the rows after it.
        if (item.kind() == CompletionItem::Kind::clearHistory && i > 0) {
            auto* divider = new QFrame(this);
            divider->setFrameShape(QFrame::HLine);
            divider->setFrameShadow(QFrame::Plain);
            divider->setObjectName(QStringLiteral("menuDivider"));
            divider->setStyleSheet(QStringLiteral("color: rgba(128,128,128,60); margin: 4px 0px;"));
            divider->setFixedWidth(kWidth - 8);
            layout_->addWidget(divider);
        }
        auto* row = new UniversalMenuRow(item, int(i), isChinese_, folders_.data(), this);
        row->setFixedWidth(kWidth - 8);
        // New rows start unhighlighted, so the index that outlived the rebuild has to be applied
        // again.
        row->setHighlighted(int(i) == selectedIndex_);
        connect(row, &UniversalMenuRow::hovered, this, [this](int index) {
            if (onHover_) onHover_(index);
            // If the callback has already moved the selection to this row, this call finds the
            // same index and does nothing.
            setSelectedIndex(index);
        });
        connect(row, &UniversalMenuRow::clicked, this, [this](int index) {
            // The item is looked up when the click comes, not captured when the row is built; an
            // index past the end is ignored.
            if (onSelect_ && index < int(items_.size())) onSelect_(items_[std::size_t(index)]);
        });
        layout_->addWidget(row);
        rowWidgets_.append(row);
    }
}

void UniversalMenuView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-unit inset puts the 1-wide outline on pixel centres, which keeps it sharp and
    // inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = AppCorner::shape(r, AppCorner::small);
    // A soft shadow below: a few widening translucent outlines, offset 4 down.
    for (int i = 1; i <= 4; ++i)
        painter.fillPath(AppCorner::shape(r.translated(0, 4).adjusted(-i, -i + 2, i, i), AppCorner::small + i),
                         QColor(0, 0, 0, 10));
    painter.fillPath(shape, palette().color(QPalette::Window));
    painter.strokePath(shape, QPen(QColor(128, 128, 128, 26), 1));
}

// The vessa:: qualifier is essential: without it the name would find this member itself and
// recurse without end.
QString UniversalMenuView::smartGroupTitle(SmartGroup group) { return vessa::smartGroupTitle(group); }

// Searches depth first and returns the names down to the folder joined with "/". With "Drums" (id
// 5) inside "Music", id 5 gives "Music/Drums"; the empty prefix at the top level avoids a leading
// slash. A branch without the id falls through to the next sibling, and nullopt means the whole
// tree lacks it.
std::optional<QString> UniversalMenuView::folderPath(const std::vector<SidebarFolderItem>& items, std::int64_t id,
                                                     const QString& prefix) {
    for (const SidebarFolderItem& item : items) {
        const QString path = prefix.isEmpty() ? item.name : prefix + u'/' + item.name;
        if (item.id == id) return path;
        if (item.children)
            if (auto found = folderPath(*item.children, id, path)) return found;
    }
    return std::nullopt;
}

std::optional<QString> UniversalMenuView::scopeRestrictingName(const SearchCriteria& criteria, const FolderTreeSource* folders) {
    // A smart group is named whether or not the search is local; a folder counts only when
    // isLocalSearch is set.
    if (const auto group = criteria.scope.group()) return smartGroupTitle(*group);
    const auto id = criteria.scope.folderId();
    if (!id || !criteria.isLocalSearch) return std::nullopt;
    if (folders) {
        if (auto path = folderPath(folders->rawCollectionFolders(), *id, QString())) return path;
        if (auto path = folderPath(folders->rawLocalFolders(), *id, QString())) return path;
    }
    // Reached when there is no source or neither tree holds the id. The row still shows that the
    // search was limited to a folder, though not which one.
    return tr("Folder");
}

} // namespace vessa
