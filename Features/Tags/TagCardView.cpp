/*
 * Paints a tag card directly with QPainter, without a widget. The count is measured and drawn
 * before the title, because its width decides how much room the title has left.
 */
#include "Features/Tags/TagCardView.h"

#include "DesignSystem/AppColor.h"
#include "DesignSystem/AppCorner.h"
#include "DesignSystem/PillPainter.h"

#include <QFontMetricsF>
#include <QPainter>

namespace vessa {

void TagCardView::paint(QPainter& painter, const QRectF& rect, const TagWithCount& item, bool isHovering) {
    // The painter belongs to the caller, so its pen, brush, font and hints are put back at the
    // end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (isHovering) painter.fillPath(AppCorner::shape(rect, AppCorner::small), withAlpha(QColor(128, 128, 128), 0.15));
    const QRectF inner = rect.adjusted(10, 8, -10, -8);
    const qreal cy = inner.center().y();

    painter.setPen(Qt::NoPen);
    painter.setBrush(colorFromHex(item.tag.color));
    painter.drawEllipse(QRectF(inner.left(), cy - 6, 12, 12));

    const QFont countFont = styleFont(TextStyle::body, QFont::Medium, true);
    const QString count = QStringLiteral("(%1)").arg(item.fileCount);
    const qreal countWidth = QFontMetricsF(countFont).horizontalAdvance(count);
    painter.setFont(countFont);
    painter.setPen(secondaryColor());
    painter.drawText(QRectF(inner.right() - countWidth, inner.top(), countWidth + 1, inner.height()),
                     Qt::AlignRight | Qt::AlignVCenter, count);

    const QFont titleFont = styleFont(TextStyle::body);
    // The 20 on the left is the 12-wide dot plus a gap of 8, and another 8 separates title and
    // count. A 200-wide card has 180 inside; with a 30-wide count the title gets 180 - 20 - 8 - 30
    // = 122. On a very narrow card the maximum stops the width from going negative.
    const QRectF titleBox(inner.left() + 20, inner.top(), std::max<qreal>(0, inner.width() - 20 - 8 - countWidth), inner.height());
    painter.setFont(titleFont);
    painter.setPen(primaryColor());
    painter.drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(titleFont).elidedText(item.tag.title, Qt::ElideRight, titleBox.width()));
    painter.restore();
}

} // namespace vessa
