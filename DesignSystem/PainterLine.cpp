/*
 * Shapes a text once into a single line and returns the finished layout, shared by its holders.
 */
#include "DesignSystem/PainterLine.h"

#include <QTextLine>
#include <QTextOption>

namespace vessa {

std::shared_ptr<QTextLayout> layOutPainterLine(const QString& text, const QFont& font, Qt::LayoutDirection direction) {
    auto layout = std::make_shared<QTextLayout>(text, font);
    QTextOption option;
    option.setTextDirection(direction);
    // Right alignment in a line this wide would push the text millions of pixels from the origin.
    option.setAlignment(Qt::AlignLeft);
    layout->setTextOption(option);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    line.setLineWidth(0x01000000); // wide enough for any line, as the painter's own layout
    line.setPosition(QPointF(0, 0));
    layout->endLayout();
    return layout;
}

} // namespace vessa
