#include "Features/Sidebar/SidebarTextLines.h"

#include "DesignSystem/PainterLine.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLine>

#include <algorithm>
#include <iterator>

namespace vessa {

bool SidebarTextLines::isPlain(const QString& text) {
    // Breaks, tabs, mnemonics and length variants are rewritten by the painter, and it counts
    // edge spaces apart; such texts take its own path.
    static constexpr QChar kSpecial[] = {u'\n', u'\r', u'\t', u'&', QChar(0x9c), QChar::LineSeparator, QChar::ParagraphSeparator};
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace()) return false;
    return std::none_of(std::begin(kSpecial), std::end(kSpecial), [&](QChar c) { return text.contains(c); });
}

int SidebarTextLines::fontIndex(const QFont& font, int dpi) const {
    for (std::size_t i = 0; i < fonts_.size(); ++i)
        if (fonts_[i].dpi == dpi && fonts_[i].font == font) return int(i);
    // A row paints in a few fonts; a font or screen change brings new ones and the old lines go.
    if (fonts_.size() >= 8) {
        fonts_.clear();
        lines_.clear();
    }
    fonts_.push_back({font, dpi});
    return int(fonts_.size() - 1);
}

const QTextLayout& SidebarTextLines::line(const QString& text, const QFont& font, int index, int width) const {
    const Key key{text, index, width};
    auto found = lines_.constFind(key);
    if (found != lines_.constEnd()) return **found;
    if (lines_.size() >= kLimit) lines_.clear();
    // As the painter lays a line out: left to right, unwrapped, as long as it needs.
    const QString shown = width != kWhole ? QFontMetrics(font).elidedText(text, Qt::ElideRight, width) : text;
    return **lines_.insert(key, layOutPainterLine(shown, font, Qt::LeftToRight));
}

QString SidebarTextLines::elided(const QString& text, const QFont& font, int width, int dpi) const {
    if (!isPlain(text)) return QFontMetrics(font).elidedText(text, Qt::ElideRight, width);
    const int index = fontIndex(font, dpi);
    // A text that fits comes back whole, as the metrics give it.
    if (line(text, font, index).lineAt(0).naturalTextWidth() <= width) return text;
    return line(text, font, index, width).text();
}

int SidebarTextLines::advance(const QString& text, const QFont& font, int dpi) const {
    if (!isPlain(text)) return QFontMetrics(font).horizontalAdvance(text);
    return qRound(line(text, font, fontIndex(font, dpi)).lineAt(0).horizontalAdvance());
}

void SidebarTextLines::draw(QPainter& painter, const QRect& rect, int flags, const QString& text, bool elide,
                            int dpi) const {
    const bool right = flags & Qt::AlignRight;
    const QFont& font = painter.font();
    if (!isPlain(text) || painter.layoutDirection() == Qt::RightToLeft ||
        (flags & ~(Qt::AlignLeft | Qt::AlignRight | Qt::AlignVCenter))) {
        const QString shown = elide ? QFontMetrics(font).elidedText(text, Qt::ElideRight, rect.width()) : text;
        if (!shown.isEmpty()) painter.drawText(rect, flags, shown);
        return;
    }
    if (dpi < 0) dpi = painter.device() ? painter.device()->logicalDpiY() : 0;
    const int index = fontIndex(font, dpi);
    QTextLine line = this->line(text, font, index).lineAt(0);
    if (elide && line.naturalTextWidth() > rect.width()) {
        const QTextLayout& cut = this->line(text, font, index, rect.width());
        if (cut.text().isEmpty()) return;
        line = cut.lineAt(0);
    }
    // Placed as the painter places one line: centred on its own height, the trailing end at the
    // rectangle's right for a right alignment, and clipped when the rectangle does not hold it.
    const qreal height = line.ascent() + line.descent();
    const qreal width = line.naturalTextWidth();
    const qreal yoff = (flags & Qt::AlignVCenter) ? (rect.height() - height) / 2 : 0.0;
    const QRectF bounds(rect.x() + (right ? rect.width() - width : 0.0), rect.y() + yoff, width, height);
    const bool clip = !QRectF(rect).contains(bounds);
    if (clip) {
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
    }
    line.draw(&painter, QPointF(rect.x() + (right ? rect.width() - line.horizontalAdvance() : 0.0), rect.y() + yoff));
    if (clip) painter.restore();
}

} // namespace vessa
