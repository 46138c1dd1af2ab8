// One line of text laid out as QPainter::drawText lays it out (unwrapped, as long as the text
// needs, at the origin), so a view can shape a text once and draw it many times.
#pragma once

#include <QFont>
#include <QString>
#include <QTextLayout>

#include <memory>

namespace vessa {

std::shared_ptr<QTextLayout> layOutPainterLine(const QString& text, const QFont& font, Qt::LayoutDirection direction);

} // namespace vessa
