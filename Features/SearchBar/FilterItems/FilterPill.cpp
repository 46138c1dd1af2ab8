/*
 * Draws the filter pills from a cached row description and provides the popup frame that opens
 * beneath them. setContent() and font or style changes drop the cached row and size, and the next
 * size request or paint makes them again through row() and look(). A palette change is noticed
 * only when row() is next asked. The popover is separate from this: its user fills
 * contentLayout(), calls present() and may listen to closed().
 */
#include "Features/SearchBar/FilterItems/FilterPill.h"

#include "DesignSystem/AppCorner.h"
#include "DesignSystem/Symbols.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace vessa {

FilterPillButton::FilterPillButton(bool withChevron, std::function<void()> onClick, QWidget* parent)
    : ClickableWidget(parent), chevron_(withChevron), onClick_(std::move(onClick)) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void FilterPillButton::setContent(const QString& systemImage, const QString& text, bool isActive) {
    // Refreshes often bring the same content; returning here spares a new layout pass and repaint.
    if (symbol_ == systemImage && text_ == text && active_ == isActive) return;
    symbol_ = systemImage;
    text_ = text;
    active_ = isActive;
    row_.reset();
    // A default QSize is invalid, and sizeHint() takes that as the sign to measure again.
    sizeHint_ = {};
    updateGeometry();
    update();
}

QString FilterPillButton::shownSymbol() const {
    // An active "folder" becomes "folder.fill" only if the symbol table knows that name; otherwise
    // the plain symbol stays, so the pill never asks for a missing one.
    const QString filled = symbol_ + QStringLiteral(".fill");
    return active_ && !Symbols::themeName(filled).isEmpty() ? filled : symbol_;
}

PillRow FilterPillButton::look(const QString& symbol, const QString& text, bool isActive, bool withChevron) {
    const QColor colour = isActive ? accentColor() : secondaryColor();
    PillRow row;
    row.items.push_back(PillItem::symbol(symbol, colour, styleFont(TextStyle::body)));
    row.items.push_back(PillItem::label(text, colour, styleFont(TextStyle::body)));
    if (withChevron) {
        PillItem chevron = PillItem::symbol(QStringLiteral("chevron.down"), colour, sizedFont(9, QFont::Bold));
        chevron.opacity = 0.5;
        row.items.push_back(chevron);
    }
    row.spacing = 8;
    row.padding = QMarginsF(8, 6, 8, 6);
    row.cornerRadius = AppCorner::small;
    row.fill = isActive ? withAlpha(accentColor(), 0.15) : QColor(Qt::transparent);
    row.outline = isActive ? withAlpha(accentColor(), 0.5) : withAlpha(secondaryColor(), 0.3);
    return row;
}

// The reference points into the cache, so use it at once: the next reset or rebuild replaces what
// it refers to.
const PillRow& FilterPillButton::row() const {
    // The row's colours are the application palette's: a theme change makes it afresh (a theme
    // is set on the application, which tells its widgets nothing they are sure to see).
    const qint64 palette = QApplication::palette().cacheKey();
    if (!row_ || rowPalette_ != palette) {
        row_ = look(shownSymbol(), text_, active_, chevron_);
        rowPalette_ = palette;
    }
    return *row_;
}

QSize FilterPillButton::sizeHint() const {
    // toSize() rounds to the nearest pixel, so a width of 80.4 becomes 80; the extra pixel makes
    // it 81 and the text still fits.
    if (!sizeHint_.isValid()) sizeHint_ = row().sizeHint().toSize() + QSize(1, 0);
    return sizeHint_;
}

void FilterPillButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::ApplicationFontChange) {
        row_.reset();
        sizeHint_ = {};
        updateGeometry();
    }
    ClickableWidget::changeEvent(event);
}

void FilterPillButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    row().paintCached(painter, rect());
}

void FilterPillButton::onClicked() {
    // Calling an empty std::function throws, so a pill without a handler ignores the click.
    if (onClick_) onClick_();
}

// The anchor is also the parent and deletes the popover with itself, while the popup flag still
// makes it a window of its own. A width of 0 leaves the width to the contents.
FilterPopover::FilterPopover(QWidget* anchor, int width) : QFrame(anchor, Qt::Popup), anchor_(anchor) {
    setFrameShape(QFrame::StyledPanel);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 8, 0, 8);
    layout_->setSpacing(0);
    if (width > 0) setFixedWidth(width);
}

void FilterPopover::present() {
    // A popup is placed in screen coordinates, so the anchor's lower left corner is mapped to
    // them. Sizing afterwards keeps that corner and fits the contents of the moment.
    if (anchor_) move(anchor_->mapToGlobal(QPoint(0, anchor_->height())));
    adjustSize();
    show();
}

QWidget* FilterPopover::divider(QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 4, 0, 4);
    auto* line = new QFrame(holder);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: rgba(128,128,128,80);"));
    layout->addWidget(line);
    return holder;
}

void FilterPopover::hideEvent(QHideEvent* event) {
    // Every way of hiding ends here, a click outside as well as a call to hide(), so closed()
    // reports them all.
    QFrame::hideEvent(event);
    emit closed();
}

} // namespace vessa
