// The result table's style: the application's, with the item view's row and cell panels drawn
// straight from the palette (the base style works out its outline and frame colours on every
// primitive it draws, and the table asks for two panels per visible cell on every paint), and
// column titles that end in an ellipsis where their section is too narrow for them, and a sort
// arrow that points down for a descending column.
#pragma once

#include <QProxyStyle>

class QAbstractItemView;

namespace vessa {

class ResultsTableStyle : public QProxyStyle {
public:
    // Takes ownership of `base`, as every proxy style does.
    explicit ResultsTableStyle(QStyle* base);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;

    // The column header's sort arrow: down for a descending order, up for an ascending one.
    static void drawSortArrow(QPainter* painter, const QRect& rect, Qt::SortOrder order, const QPalette& palette);
    // One style for the process, over a style of the application's kind made for it.
    static QStyle* shared();
    // Gives the view and its column header (not its scroll bars) the shared style.
    static void applyTo(QAbstractItemView* view);
};

} // namespace vessa
