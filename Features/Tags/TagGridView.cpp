/*
 * Lays out, paints and hit-tests sections of tag cards in one scrolling viewport. setContent()
 * stores the sections, and relayout() turns them into vertical extents in content coordinates, one
 * geometry_ element per section in the same order. Painting and hit-testing both go through
 * contentCardRect(), so what is drawn and what reacts to the pointer agree. The scroll bar's value
 * is the offset between content and viewport coordinates. Anything that changes the sections, the
 * header setting or the viewport's size has to run relayout() again.
 */
#include "Features/Tags/TagGridView.h"

#include "DesignSystem/PillPainter.h"
#include "Features/Tags/TagCardView.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace vessa {

TagGridView::TagGridView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    // Columns are derived from the viewport's width and there is no sideways offset, so
    // hit-testing corrects y but leaves x alone.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setBackgroundRole(QPalette::Window); // one surface with the pinned headers
    // Without tracking, move events arrive only while a button is held, and the hover highlight
    // would not follow the pointer.
    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    verticalScrollBar()->setSingleStep(kRowGap + TagCardView::kHeight);
}

void TagGridView::setContent(const TagGridIndex* index, std::vector<TagGridIndex::Section> sections, bool showHeaders) {
    index_ = index;
    sections_ = std::move(sections);
    showHeaders_ = showHeaders;
    // The hovered number refers to the previous index and could mean a different tag in the new
    // one.
    hovered_.reset();
    relayout();
}

int TagGridView::columnCount() const {
    const int w = viewport()->width() - 2 * kPadding;
    // n columns need 200n + 8(n - 1) pixels; adding one gap to the width makes this a plain
    // division. A viewport 640 wide leaves 624, and 632 / 208 gives 3. The minimum of 1 also
    // protects the divisions by the column count elsewhere.
    return std::max(1, (w + kColumnGap) / (200 + kColumnGap));
}

int TagGridView::cardWidth() const {
    const int columns = columnCount();
    const int w = viewport()->width() - 2 * kPadding;
    // Cards grow to fill their cell up to 250 and are centred in it.
    return std::clamp((w - (columns - 1) * kColumnGap) / columns, 1, 250);
}

void TagGridView::relayout() {
    geometry_.clear();
    const int columns = columnCount();
    int y = kPadding;
    for (const auto& section : sections_) {
        SectionGeometry g;
        g.headerTop = y;
        if (showHeaders_) y += kHeaderHeight;
        g.rowsTop = y;
        // Rounds up, so a partly filled last row counts: 7 entries in 3 columns give (7 + 2) / 3 =
        // 3 rows.
        g.rows = (int(section.entries.size()) + columns - 1) / columns;
        y += g.rows * TagCardView::kHeight + std::max(0, g.rows - 1) * kRowGap;
        if (showHeaders_) y += kSectionBottom;
        g.bottom = y;
        // The gap between sections lies outside g.bottom and belongs to neither of them;
        // pinnedHeader() has to bridge it.
        y += kRowGap;
        geometry_.push_back(g);
    }
    contentHeight_ = y + kPadding;
    verticalScrollBar()->setPageStep(viewport()->height());
    // The new range may show or hide the scroll bar. That changes the viewport's width and leads
    // back here through resizeEvent(), so geometry_ is complete before this call.
    verticalScrollBar()->setRange(0, std::max(0, contentHeight_ - viewport()->height()));
    viewport()->update();
}

QRect TagGridView::contentCardRect(std::size_t section, std::size_t position) const {
    const int columns = columnCount();
    const int cell = (viewport()->width() - 2 * kPadding - (columns - 1) * kColumnGap) / columns;
    const int width = cardWidth();
    const int row = int(position) / columns, column = int(position) % columns;
    // The cell can be wider than the card. With 400 pixels for one column the card is capped at
    // 250 and moves in by (400 - 250) / 2 = 75, giving x = 83.
    const int x = kPadding + column * (cell + kColumnGap) + (cell - width) / 2;
    const int y = geometry_[section].rowsTop + row * (TagCardView::kHeight + kRowGap);
    return QRect(x, y, width, TagCardView::kHeight);
}

// Searches the sections in turn and converts to viewport coordinates, so the rectangle of a card
// scrolled out of view lies outside the viewport.
std::optional<QRect> TagGridView::cardRect(int entry) const {
    for (std::size_t s = 0; s < sections_.size() && s < geometry_.size(); ++s) {
        const auto& entries = sections_[s].entries;
        const auto found = std::find(entries.begin(), entries.end(), entry);
        if (found != entries.end())
            return contentCardRect(s, std::size_t(found - entries.begin())).translated(0, -verticalScrollBar()->value());
    }
    return std::nullopt;
}

std::optional<int> TagGridView::entryAt(const QPoint& point) const {
    const int top = verticalScrollBar()->value();
    // A click on the pinned header is not a click on the card beneath it.
    if (showHeaders_ && pinnedHeader() && point.y() < kHeaderHeight) return std::nullopt;
    const int y = point.y() + top;
    for (std::size_t s = 0; s < geometry_.size(); ++s) {
        const SectionGeometry& g = geometry_[s];
        if (y < g.rowsTop || y >= g.bottom) continue;
        // The stride includes the gap, so a point between two rows yields the row above, and
        // contains() then rejects it.
        const int row = (y - g.rowsTop) / (TagCardView::kHeight + kRowGap);
        const int columns = columnCount();
        for (int column = 0; column < columns; ++column) {
            const std::size_t position = std::size_t(row * columns + column);
            // The last row may be short, and a point in the space below it can yield a row past
            // the end; both stop here.
            if (position >= sections_[s].entries.size()) break;
            if (contentCardRect(s, position).contains(QPoint(point.x(), y))) return sections_[s].entries[position];
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> TagGridView::pinnedHeader() const {
    if (!showHeaders_) return std::nullopt;
    const int top = verticalScrollBar()->value();
    for (std::size_t s = 0; s < geometry_.size(); ++s)
        if (geometry_[s].headerTop <= top + kPadding && top < geometry_[s].bottom) return sections_[s].letter;
    return std::nullopt;
}

void TagGridView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const int top = verticalScrollBar()->value();
    const int bottom = top + viewport()->height();
    painter.translate(0, -top);
    const QColor background = palette().color(QPalette::Window);
    const QFont letterFont = sizedFont(17);
    const QFont countFont = styleFont(TextStyle::title3, QFont::Medium, true);
    const auto drawHeader = [&](std::size_t s, int y) {
        const QRect band(0, y, viewport()->width(), kHeaderHeight);
        // The opaque band hides the cards scrolling beneath it, which is why a section's header is
        // drawn after its cards.
        painter.fillRect(band, background);
        const QRect inner = band.adjusted(kPadding + 4, 6, -kPadding - 4, -6);
        painter.setPen(secondaryColor());
        painter.setFont(letterFont);
        const QString letter = sections_[s].letter;
        painter.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, letter);
        const int letterWidth = int(std::ceil(QFontMetricsF(letterFont).horizontalAdvance(letter)));
        painter.setFont(countFont);
        painter.drawText(inner.adjusted(letterWidth + 8, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("(%1)").arg(sections_[s].entries.size()));
    };
    for (std::size_t s = 0; s < geometry_.size(); ++s) {
        const SectionGeometry& g = geometry_[s];
        if (g.bottom < top || g.headerTop > bottom) continue;
        // Only the rows in view.
        const int columns = columnCount();
        const int stride = TagCardView::kHeight + kRowGap;
        // Negative while the section's first row is still below the top of the view, hence the
        // clamp to 0.
        const int firstRow = std::max(0, (top - g.rowsTop) / stride);
        const int lastRow = std::min(g.rows - 1, (bottom - g.rowsTop) / stride);
        for (int row = firstRow; row <= lastRow; ++row)
            for (int column = 0; column < columns; ++column) {
                const std::size_t position = std::size_t(row * columns + column);
                if (position >= sections_[s].entries.size()) break;
                const int entry = sections_[s].entries[position];
                TagCardView::paint(painter, contentCardRect(s, position), index_->tags()[entry], hovered_ == entry);
            }
        if (showHeaders_) {
            // Pinned: at the top of the view while its section scrolls, pushed up by the next.
            int y = std::max(g.headerTop, top);
            // For a section ending at 500 and a scroll value of 480, y becomes 466: the header
            // sits 14 pixels above the view's top and clears the next one at 506.
            y = std::min(y, g.bottom - kHeaderHeight);
            drawHeader(s, y);
        }
    }
}

void TagGridView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

// Repaints everything instead of shifting pixels, because a pinned header stays put while the
// cards move.
void TagGridView::scrollContentsBy(int, int) { viewport()->update(); }

void TagGridView::mouseMoveEvent(QMouseEvent* event) {
    const auto entry = entryAt(event->position().toPoint());
    // Repaints when the hovered card changes, not on every move within one card or across empty
    // space.
    if (entry != hovered_) {
        hovered_ = entry;
        viewport()->update();
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

void TagGridView::leaveEvent(QEvent* event) {
    // No further move event reports the pointer outside the view, so the highlight has to be
    // cleared here.
    hovered_.reset();
    viewport()->update();
    QAbstractScrollArea::leaveEvent(event);
}

void TagGridView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        if (const auto entry = entryAt(event->position().toPoint())) emit cardClicked(*entry);
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void TagGridView::contextMenuEvent(QContextMenuEvent* event) {
    if (const auto entry = entryAt(event->pos())) emit cardContextMenuRequested(*entry, event->globalPos());
}

} // namespace vessa
