#include "DesignSystem/PillPainter.h"

#include "DesignSystem/AppCorner.h"
#include "DesignSystem/SerialPaint.h"
#include "DesignSystem/Symbols.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPixmapCache>
#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

namespace vessa {

QFont sizedFont(qreal pixelSize, QFont::Weight weight, bool monospaced) {
    QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QApplication::font();
    font.setPixelSize(std::max(1, int(pixelSize + 0.5)));
    font.setWeight(weight);
    return font;
}

QFont styleFont(TextStyle style, QFont::Weight weight, bool monospaced) {
    switch (style) {
    case TextStyle::body: return sizedFont(13, weight, monospaced);
    case TextStyle::subheadline: return sizedFont(11, weight, monospaced);
    case TextStyle::caption: return sizedFont(10, weight, monospaced);
    case TextStyle::title3: return sizedFont(15, weight, monospaced);
    }
    return sizedFont(13, weight, monospaced);
}

QColor accentColor() { return QApplication::palette().color(QPalette::Highlight); }
QColor secondaryColor() { return QApplication::palette().color(QPalette::PlaceholderText); }
QColor primaryColor() { return QApplication::palette().color(QPalette::WindowText); }
QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

PillItem PillItem::symbol(const QString& name, const QColor& color, const QFont& font, qreal width) {
    PillItem item;
    item.kind = Kind::symbol;
    item.text = name;
    item.color = color;
    item.font = font;
    item.fixedWidth = width;
    return item;
}

PillItem PillItem::dot(const QColor& color, qreal diameter) {
    PillItem item;
    item.kind = Kind::dot;
    item.color = color;
    item.fixedWidth = diameter;
    return item;
}

PillItem PillItem::label(const QString& text, const QColor& color, const QFont& font) {
    PillItem item;
    item.kind = Kind::text;
    item.text = text;
    item.color = color;
    item.font = font;
    return item;
}

PillItem PillItem::stretch() {
    PillItem item;
    item.kind = Kind::stretch;
    return item;
}

namespace {

// The few fonts the rows use, each with its formatted key and the sizes of the texts measured in
// it: the same two or three fonts and the same titles come back in every row, and QFont::key()
// formats a dozen fields while a measurement shapes the text. GUI thread only, as the widgets
// that lay out and paint rows are. Never freed: fonts must not outlive the application.
struct FontMemo {
    QFont font;
    QString key;
    QHash<QString, QSizeF> textSizes;
};

FontMemo& fontMemo(const QFont& font) {
    static auto* known = new std::vector<std::unique_ptr<FontMemo>>;
    for (const auto& memo : *known)
        if (memo->font == font) return *memo;
    if (known->size() >= 32) known->clear(); // a session uses a handful; never grows without end
    known->push_back(std::make_unique<FontMemo>(FontMemo{font, font.key(), {}}));
    return *known->back();
}

QSizeF textSize(const QFont& font, const QString& text) {
    FontMemo& memo = fontMemo(font);
    if (const auto found = memo.textSizes.constFind(text); found != memo.textSizes.cend()) return *found;
    if (memo.textSizes.size() >= 512) memo.textSizes.clear();
    const QFontMetricsF metrics(font);
    const QSizeF size(metrics.horizontalAdvance(text), metrics.height());
    memo.textSizes.insert(text, size);
    return size;
}

qreal glyphSize(const PillItem& item) { return item.font.pixelSize() > 0 ? item.font.pixelSize() : 12; }

QSizeF itemSize(const PillItem& item) {
    switch (item.kind) {
    case PillItem::Kind::symbol: {
        const qreal g = glyphSize(item);
        return {std::max(item.fixedWidth, g), g};
    }
    case PillItem::Kind::dot: return {item.fixedWidth, item.fixedWidth};
    case PillItem::Kind::text: {
        const QSizeF natural = textSize(item.font, item.text);
        qreal w = natural.width();
        if (item.maxWidth > 0) w = std::min(w, item.maxWidth);
        return {std::ceil(w), natural.height()};
    }
    case PillItem::Kind::stretch: return {0, 0};
    }
    return {};
}

} // namespace

QSizeF PillRow::sizeHint() const {
    qreal width = 0, height = 0;
    int counted = 0;
    for (const PillItem& item : items) {
        const QSizeF s = itemSize(item);
        if (item.kind != PillItem::Kind::stretch) {
            width += s.width() + item.leadingPadding;
            if (counted++ > 0) width += spacing;
        }
        height = std::max(height, s.height());
    }
    return {width + padding.left() + padding.right(), height + padding.top() + padding.bottom()};
}

void paintSymbol(QPainter& painter, const QRectF& box, const QString& name, const QColor& color) {
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize size(int(std::ceil(box.width() * dpr)), int(std::ceil(box.height() * dpr)));
    if (size.isEmpty()) return;
    // `size` is in device pixels already: a ratio of 1 keeps QIcon from scaling it again by the
    // application's (on a 2x screen the symbol came out twice too large, off its box's centre).
    QPixmap pixmap = Symbols::icon(name).pixmap(size, 1.0);
    if (pixmap.isNull()) return;
    QPixmap tinted(pixmap.size());
    tinted.fill(Qt::transparent);
    {
        QPainter p(&tinted);
        p.drawPixmap(0, 0, pixmap);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(tinted.rect(), color);
    }
    tinted.setDevicePixelRatio(dpr);
    const QSizeF drawn = QSizeF(tinted.size()) / dpr;
    painter.drawPixmap(QPointF(box.center().x() - drawn.width() / 2, box.center().y() - drawn.height() / 2), tinted);
}

void paintLabelSymbol(QPainter& painter, const QRect& box, const QString& name, int side, const QPalette& palette) {
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QColor tint = Symbols::tintColor(palette, QIcon::Normal);
    const QString key = QLatin1String("vessa.labelSymbol/") + name + u'/' + QString::number(side) + u'/' +
                        QString::number(tint.rgba(), 16) + u'@' + QString::number(ratio);
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        // As the label's symbol is made: the icon at the label's ratio, a symbolic shape tinted.
        pixmap = Symbols::icon(name).pixmap(QSize(side, side), ratio);
        if (Symbols::isSymbolic(name)) pixmap = Symbols::tinted(pixmap, tint);
        if (pixmap.isNull()) return;
        QPixmapCache::insert(key, pixmap);
    }
    const QSize shown = (QSizeF(pixmap.size()) / pixmap.devicePixelRatio()).toSize();
    painter.drawPixmap(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignLeft | Qt::AlignVCenter, shown, box).topLeft(), pixmap);
}

void PillRow::paint(QPainter& painter, const QRectF& rect) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (fill || outline) {
        const QPainterPath shape = AppCorner::shape(outline ? rect.adjusted(0.5, 0.5, -0.5, -0.5) : rect, cornerRadius);
        if (fill) painter.fillPath(shape, *fill);
        if (outline) {
            QPen pen(*outline, 1);
            pen.setCapStyle(Qt::FlatCap);
            pen.setJoinStyle(Qt::MiterJoin);
            painter.strokePath(shape, pen);
        }
    }
    const QRectF inner = rect.marginsRemoved(padding);
    // Room left for stretches, shared evenly; texts shrink (elide) when there is too little.
    const qreal natural = sizeHint().width() - padding.left() - padding.right();
    const long stretches = std::count_if(items.begin(), items.end(), [](const PillItem& i) { return i.kind == PillItem::Kind::stretch; });
    const qreal spare = inner.width() - natural;
    const qreal stretchWidth = stretches > 0 && spare > 0 ? spare / qreal(stretches) : 0;
    qreal shortage = spare < 0 ? -spare : 0;
    qreal x = inner.left();
    bool first = true;
    for (const PillItem& item : items) {
        if (item.kind == PillItem::Kind::stretch) {
            x += stretchWidth;
            continue;
        }
        if (!first) x += spacing;
        first = false;
        x += item.leadingPadding;
        QSizeF s = itemSize(item);
        if (item.kind == PillItem::Kind::text && shortage > 0) {
            const qreal cut = std::min(shortage, s.width());
            s.setWidth(s.width() - cut);
            shortage -= cut;
        }
        const QRectF box(x, inner.center().y() - s.height() / 2, s.width(), s.height());
        painter.setOpacity(item.opacity);
        switch (item.kind) {
        case PillItem::Kind::symbol: {
            const qreal g = glyphSize(item);
            paintSymbol(painter, QRectF(box.center().x() - g / 2, box.center().y() - g / 2, g, g), item.text, item.color);
            break;
        }
        case PillItem::Kind::dot:
            painter.setPen(Qt::NoPen);
            painter.setBrush(item.color);
            painter.drawEllipse(box);
            break;
        case PillItem::Kind::text: {
            painter.setFont(item.font);
            painter.setPen(item.color);
            const QFontMetricsF metrics(item.font);
            painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(item.text, item.elide, box.width() + 0.5));
            break;
        }
        case PillItem::Kind::stretch: break;
        }
        painter.setOpacity(1);
        x += s.width();
    }
    painter.restore();
}

namespace {

// The key is built of raw 16-bit units rather than formatted numbers: every field has a fixed
// width, so no field can run into the next, and no number is ever formatted (a start's pills
// spent more on formatting their keys than on blitting their images).
void putWord(QString& key, quint32 value) {
    key.append(QChar(char16_t(value >> 16)));
    key.append(QChar(char16_t(value & 0xffff)));
}

void putReal(QString& key, qreal value) {
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    putWord(key, quint32(bits >> 32));
    putWord(key, quint32(bits));
}

void putColor(QString& key, const std::optional<QColor>& color) {
    putWord(key, color ? 1 : 0);
    putWord(key, color ? color->rgba() : 0u);
}

} // namespace

QString PillRow::cacheKey(QSize size, qreal devicePixelRatio) const {
    QString key;
    key.reserve(64 + int(items.size()) * 40);
    key += QLatin1String("vessa.pill/");
    putWord(key, quint32(size.width()));
    putWord(key, quint32(size.height()));
    putReal(key, devicePixelRatio);
    putReal(key, spacing);
    putReal(key, padding.left());
    putReal(key, padding.top());
    putReal(key, padding.right());
    putReal(key, padding.bottom());
    putColor(key, fill);
    putColor(key, outline);
    putReal(key, cornerRadius);
    putWord(key, quint32(items.size()));
    for (const PillItem& item : items) {
        putWord(key, quint32(item.kind));
        putWord(key, item.color.rgba());
        putReal(key, item.fixedWidth);
        putReal(key, item.leadingPadding);
        putReal(key, item.opacity);
        putReal(key, item.maxWidth);
        putWord(key, quint32(item.elide));
        // Texts length-prefixed, so no text can fake another item's fields.
        const QString& font = fontMemo(item.font).key;
        putWord(key, quint32(font.size()));
        key += font;
        putWord(key, quint32(item.text.size()));
        key += item.text;
    }
    return key;
}

void PillRow::paintCached(QPainter& painter, const QRect& rect) const {
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // A scaled or rotated painter would blur a device-sized image: paint the row itself.
    if (rect.isEmpty() || painter.worldTransform().type() > QTransform::TxTranslate) return paint(painter, QRectF(rect));
    const QPixmap pixmap = SerialPaint::keptPixmap(cacheKey(rect.size(), ratio), rect.size(), ratio, [&](QPainter& offscreen) {
        // An anti-aliased outline gives several spans a scan line, so bands of a quarter of the
        // serial limit keep each fill on this thread.
        const int rows = std::max(1, int(SerialPaint::kBandDevicePixels / 4 / std::max(ratio, 1.0)));
        for (int top = 0; top < rect.height(); top += rows) {
            offscreen.setClipRect(QRect(0, top, rect.width(), std::min(rows, rect.height() - top)));
            paint(offscreen, QRectF(QPointF(0, 0), QSizeF(rect.size())));
        }
    });
    SerialPaint::drawPixmap(painter, rect.topLeft(), pixmap);
}

QString PillRow::text() const {
    QStringList parts;
    for (const PillItem& item : items)
        if (item.kind == PillItem::Kind::text) parts.append(item.text);
    return parts.join(u' ');
}

void paintScaledAboutCenter(QWidget& widget, qreal scale,
                            const std::function<void(QPainter&, const QRectF&)>& paint) {
    QPainter painter(&widget);
    const QRectF r = widget.rect();
    if (scale != 1) {
        painter.translate(r.center());
        painter.scale(scale, scale);
        painter.translate(-r.center());
    }
    paint(painter, r);
}

} // namespace vessa
