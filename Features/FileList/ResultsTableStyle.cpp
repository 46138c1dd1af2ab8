#include "Features/FileList/ResultsTableStyle.h"

#include "DesignSystem/SharedProxyStyle.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QPainter>
#include <QStyleOptionHeader>
#include <QStyleOptionViewItem>
#include <QTableView>

#include <algorithm>

namespace vessa {

ResultsTableStyle::ResultsTableStyle(QStyle* base) : QProxyStyle(base) {}

void ResultsTableStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                      const QWidget* widget) const {
    if (element == PE_IndicatorHeaderArrow) {
        if (const auto* header = qobject_cast<const QHeaderView*>(widget)) {
            drawSortArrow(painter, option->rect, header->sortIndicatorOrder(), option->palette);
            return;
        }
    }
    const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option);
    if (!item || (element != PE_PanelItemViewRow && element != PE_PanelItemViewItem))
        return QProxyStyle::drawPrimitive(element, option, painter, widget);
    const bool selected = item->state & State_Selected;
    QPalette::ColorGroup group =
        (widget ? widget->isEnabled() : bool(item->state & State_Enabled)) ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(item->state & State_Active)) group = QPalette::Inactive;
    if (element == PE_PanelItemViewRow) {
        // The selection across the row where the style shows it there, else the alternate rows' colour.
        if (selected && styleHint(SH_ItemView_ShowDecorationSelected, option, widget))
            painter->fillRect(item->rect, item->palette.brush(group, QPalette::Highlight));
        else if (item->features & QStyleOptionViewItem::Alternate)
            painter->fillRect(item->rect, item->palette.brush(group, QPalette::AlternateBase));
        return;
    }
    // The cell: the selection over it, or nothing without a brush of its own; a cell whose
    // selection covers its text alone, or with a brush, is the base style's.
    if (selected && item->showDecorationSelected) {
        painter->fillRect(item->rect, item->palette.brush(group, QPalette::Highlight));
        return;
    }
    if (!selected && item->backgroundBrush.style() == Qt::NoBrush) return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void ResultsTableStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                    const QWidget* widget) const {
    const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
    if (element != CE_HeaderLabel || !header || !header->icon.isNull())
        return QProxyStyle::drawControl(element, option, painter, widget);
    // The base style centres a title wider than its section and clips it at both ends ("hanne" of
    // "Channels"); the title is cut at its end instead, measured in the font it is drawn in.
    QFont font = painter->font();
    if (header->state & State_On) font.setBold(true);
    const QString elided = QFontMetrics(font).elidedText(header->text, Qt::ElideRight, header->rect.width());
    if (elided == header->text) return QProxyStyle::drawControl(element, option, painter, widget);
    QStyleOptionHeaderV2 fitted;
    if (const auto* v2 = qstyleoption_cast<const QStyleOptionHeaderV2*>(option)) fitted = *v2;
    else static_cast<QStyleOptionHeader&>(fitted) = *header;
    fitted.text = elided;
    QProxyStyle::drawControl(element, &fitted, painter, widget);
}

void ResultsTableStyle::drawSortArrow(QPainter* painter, const QRect& rect, Qt::SortOrder order, const QPalette& palette) {
    // Which way the base style points its arrow for an order differs between Qt versions and
    // styles; here a descending column shows a downward arrow and an ascending one an upward
    // arrow, as Linux file managers and tables do.
    const qreal side = std::min<qreal>(8, std::min(rect.width(), rect.height()));
    if (side <= 2) return;
    const QPointF c = QRectF(rect).center();
    const qreal half = side / 2, h = side * 0.3;
    QPolygonF arrow;
    if (order == Qt::DescendingOrder)
        arrow << QPointF(c.x() - half, c.y() - h) << QPointF(c.x() + half, c.y() - h) << QPointF(c.x(), c.y() + h);
    else
        arrow << QPointF(c.x() - half, c.y() + h) << QPointF(c.x() + half, c.y() + h) << QPointF(c.x(), c.y() - h);
    QColor ink = palette.color(QPalette::WindowText);
    ink.setAlpha(180);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(ink);
    painter->drawPolygon(arrow);
    painter->restore();
}

QStyle* ResultsTableStyle::shared() {
    return sharedProxyStyle<ResultsTableStyle>();
}

void ResultsTableStyle::applyTo(QAbstractItemView* view) {
    view->setStyle(shared());
    if (auto* table = qobject_cast<QTableView*>(view)) table->horizontalHeader()->setStyle(shared());
}

} // namespace vessa
