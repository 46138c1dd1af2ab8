// TagCardView: one card of the All Tags grid, painted (the grid draws only the cards in view):
// a 12-point dot in the tag's colour, the title on one line, and the file count in brackets,
// on a faint grey rounded fill while the pointer is over it.
#pragma once

#include "DataModels/AudioTag.h"

#include <QRectF>

class QPainter;

namespace vessa {

struct TagCardView {
    static constexpr int kHeight = 32; // 8 + one body line + 8
    static void paint(QPainter& painter, const QRectF& rect, const TagWithCount& item, bool isHovering);
};

} // namespace vessa
