#include "Features/Tags/TagView.h"

#include "DesignSystem/AppColor.h"
#include "DesignSystem/AppCorner.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>

namespace vessa {

namespace {
constexpr qreal kHorizontalPadding = 8;
QFont markFont() { return styleFont(TextStyle::caption); }
} // namespace

TagView::TagView(AudioTag tag, std::function<void()> onDelete, QWidget* parent)
    : QWidget(parent), tag_(std::move(tag)), onDelete_(std::move(onDelete)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    setMouseTracking(bool(onDelete_));
    setToolTip(QString());
}

void TagView::setPaintScale(qreal scale) {
    scale_ = scale;
    update();
}

PillRow TagView::chipRow(const AudioTag& tag, const QFont& font, bool withDelete) {
    // Text, fill and outline all from the one parsed colour (grey for text that is no colour);
    // the text eased in its hue where the colour would not read on its own tint.
    const QColor color = colorFromHex(tag.color);
    const AppColor::TagChipColors chip = AppColor::tagChip(color, QGuiApplication::palette(), false);
    PillRow row;
    row.items.push_back(PillItem::label(tag.title, chip.text, font));
    if (withDelete) row.items.push_back(PillItem::symbol(QStringLiteral("xmark"), secondaryColor(), markFont()));
    row.spacing = 4;
    row.padding = QMarginsF(kHorizontalPadding, 4, kHorizontalPadding, 4);
    row.fill = chip.fill;
    row.outline = withAlpha(color, 0.3);
    row.cornerRadius = AppCorner::small;
    return row;
}

QSize TagView::sizeFor(const AudioTag& tag, const QFont& font, bool withDelete) {
    return chipRow(tag, font, withDelete).sizeHint().toSize() + QSize(1, 0);
}

void TagView::paint(QPainter& painter, const QRectF& rect, const AudioTag& tag, const QFont& font, bool withDelete) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(AppCorner::shape(rect, AppCorner::small), Qt::IntersectClip);
    chipRow(tag, font, withDelete).paint(painter, rect);
    painter.restore();
}

QRectF TagView::deleteButtonRect(const QRectF& rect) {
    const qreal glyph = markFont().pixelSize();
    // The glyph's box with a little slack around it, so a near miss still counts.
    return QRectF(rect.right() - kHorizontalPadding - glyph - 2, rect.center().y() - glyph / 2 - 3, glyph + 4, glyph + 6);
}

QSize TagView::sizeHint() const { return sizeFor(tag_, font(), hasDeleteButton()); }

void TagView::paintEvent(QPaintEvent*) {
    paintScaledAboutCenter(*this, scale_, [this](QPainter& painter, const QRectF& r) {
        paint(painter, r, tag_, font(), hasDeleteButton());
    });
}

bool TagView::overDeleteButton(const QPointF& point) const {
    return hasDeleteButton() && deleteButtonRect(rect()).contains(point);
}

void TagView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressedOnDelete_ = overDeleteButton(event->position());
    pressed_ = !pressedOnDelete_;
    event->accept();
}

void TagView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    const bool onDelete = pressedOnDelete_ && overDeleteButton(event->position());
    const bool onChip = pressed_ && rect().contains(event->position().toPoint()) && !overDeleteButton(event->position());
    pressedOnDelete_ = pressed_ = false;
    event->accept();
    // The action may delete this chip: nothing touches the widget after it.
    if (onDelete) onDelete_();
    else if (onChip) emit clicked();
}

void TagView::mouseMoveEvent(QMouseEvent* event) {
    // The pointing hand over the mark only; a per-widget cursor cannot be left unbalanced.
    if (overDeleteButton(event->position())) setCursor(Qt::PointingHandCursor);
    else unsetCursor();
    QWidget::mouseMoveEvent(event);
}

void TagView::leaveEvent(QEvent* event) {
    unsetCursor();
    QWidget::leaveEvent(event);
}

TagChipFactory tagViewChipFactory() {
    return [](const AudioTag& tag, std::function<void()> onDelete, QWidget* parent) -> QWidget* {
        auto* chip = new TagView(tag, std::move(onDelete), parent);
        chip->setPaintScale(0.9);
        return chip;
    };
}

} // namespace vessa
