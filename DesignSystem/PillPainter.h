// The one painter of the small custom-painted rows that the search bar, the tag pages, the
// inspector and the category browser share: pills, chips, menu rows and filter pills are each a
// left-to-right row of items (a tinted symbol, a coloured dot, a text, a flexible space) with
// spacing and padding, on an optional rounded fill and outline. Sizes are computed from the
// items, so a widget's size hint and its painting agree.
#pragma once

#include <QColor>
#include <QFont>
#include <QMarginsF>
#include <QPixmap>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QPainter;
class QWidget;

namespace vessa {

// Text styles in pixels (the design's points at 1x).
enum class TextStyle { body, subheadline, caption, title3 };
QFont styleFont(TextStyle style, QFont::Weight weight = QFont::Normal, bool monospaced = false);
QFont sizedFont(qreal pixelSize, QFont::Weight weight = QFont::Normal, bool monospaced = false);

// The palette colours the views use (the accent is the palette's highlight).
QColor accentColor();
QColor secondaryColor();
QColor primaryColor();
QColor withAlpha(QColor color, qreal alpha);

struct PillItem {
    enum class Kind { symbol, dot, text, stretch };
    Kind kind = Kind::text;
    QString text;        // the text, or the symbol's name
    QColor color;
    QFont font;          // text font; for a symbol, its pixel size sets the glyph size
    qreal fixedWidth = 0; // symbols drawn in a fixed-width box (0: the glyph's own size)
    qreal leadingPadding = 0;
    qreal opacity = 1;
    qreal maxWidth = 0;   // texts: elided to this width when > 0
    Qt::TextElideMode elide = Qt::ElideRight;

    static PillItem symbol(const QString& name, const QColor& color, const QFont& font, qreal width = 0);
    static PillItem dot(const QColor& color, qreal diameter);
    static PillItem label(const QString& text, const QColor& color, const QFont& font);
    static PillItem stretch();
};

struct PillRow {
    std::vector<PillItem> items;
    qreal spacing = 4;
    QMarginsF padding{8, 4, 8, 4};
    std::optional<QColor> fill;
    std::optional<QColor> outline;
    qreal cornerRadius = 0;

    // The natural size: items, spacing and padding (a stretch adds nothing).
    QSizeF sizeHint() const;
    // Lays the items out in rect (stretches share the room left over; texts elide when short).
    void paint(QPainter& painter, const QRectF& rect) const;
    // The same pixels from an image kept process-wide per row content, colours, size and device
    // pixel ratio: a repaint or another window's same pill is one blit. `rect` lies on whole
    // pixels of an unrotated painter (a widget's own rect), or the row is painted directly.
    void paintCached(QPainter& painter, const QRect& rect) const;
    // Everything paint() reads, as text: the cache's key.
    QString cacheKey(QSize size, qreal devicePixelRatio) const;
    // The texts of the text items, joined with " " (what a person reads).
    QString text() const;
};

// A symbol as a pixmap tinted in one colour (the theme's symbolic icons are monochrome).
void paintSymbol(QPainter& painter, const QRectF& box, const QString& name, const QColor& color);

// A symbol where a label showing it (Symbols::showOn(label, name, side)) with `box` as its rect
// would draw it: at the left, centred on the height, in `palette`'s text colour. Its image is kept
// per symbol, side, colour and pixel ratio, so a row that paints it needs no label of its own.
void paintLabelSymbol(QPainter& painter, const QRect& box, const QString& name, int side, const QPalette& palette);

// Paints `widget` through paint(painter, rect), scaled by `scale` about its centre (a pill's
// growth while pressed or hovered); a scale of 1 paints it as it is.
void paintScaledAboutCenter(QWidget& widget, qreal scale,
                            const std::function<void(QPainter&, const QRectF&)>& paint);

} // namespace vessa
