// The sidebar rows' texts laid out once per view. QPainter::drawText(rect, flags, text) shapes
// its text on every call, and measuring a name before it is drawn (its advance, whether it needs
// eliding) shapes it again; here one laid-out line per text and font serves the measure, the
// elision and every later paint, to the pixels drawText paints.
#pragma once

#include <QFont>
#include <QHash>
#include <QRect>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <vector>

class QPainter;

namespace vessa {

class SidebarTextLines {
public:
    // painter.drawText(rect, flags, text) in the painter's font and pen, for flags of
    // Qt::AlignVCenter with Qt::AlignLeft or Qt::AlignRight. A text the painter would rewrite
    // or treat apart, and right-to-left painting, go to the painter itself. `elide`: the text
    // as elided() cuts it to the rectangle's width. `dpi`: the device's logical dpi when the
    // caller knows it (asking a widget looks up its screen), else -1.
    void draw(QPainter& painter, const QRect& rect, int flags, const QString& text, bool elide = false,
              int dpi = -1) const;
    // QFontMetrics(font).elidedText(text, Qt::ElideRight, width) and .horizontalAdvance(text);
    // `dpi` tells apart fonts alike but for the device they were resolved for.
    QString elided(const QString& text, const QFont& font, int width, int dpi = 0) const;
    int advance(const QString& text, const QFont& font, int dpi = 0) const;
    qsizetype size() const { return lines_.size(); }

    // Bounded: a resize passes through many widths; the rows in view come back on the next paint.
    static constexpr qsizetype kLimit = 2048;

private:
    struct Key {
        QString text;
        int font;
        int width; // kWhole: the whole text; else elided to this width
        bool operator==(const Key&) const = default;
    };
    friend size_t qHash(const Key& key, size_t seed) { return qHashMulti(seed, key.text, key.font, key.width); }

    static bool isPlain(const QString& text);
    int fontIndex(const QFont& font, int dpi) const;
    // The whole text laid out in `font` (index `font`), or the text elided to `width`.
    static constexpr int kWhole = -0x7fffffff;
    const QTextLayout& line(const QString& text, const QFont& font, int fontIndex, int width = kWhole) const;

    struct KnownFont {
        QFont font;
        int dpi;
    };
    mutable std::vector<KnownFont> fonts_;
    mutable QHash<Key, std::shared_ptr<QTextLayout>> lines_;
};

} // namespace vessa
