/*
 * Draws a scroll bar in layers, groove, then slider, then buttons, each painted by the base style
 * into a kept image that is copied to the painter. A layer's key is built from the style option,
 * the image size and the pixel ratio, so a new hover state or theme leads to a new image. Whatever
 * is not a drawable scroll bar goes straight to the base style.
 */
#include "DesignSystem/CachedScrollBarStyle.h"

#include "DesignSystem/SharedProxyStyle.h"

#include "DesignSystem/SerialPaint.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOption>

namespace vessa {

namespace {

// Slider drawings reach a pixel past the slider's rectangle; two leave room.
constexpr int kSliderMargin = 2;

// Only the palette's current group is hashed, since color(role) reads that group; the group's
// number goes into the hash too.
size_t paletteHash(const QPalette& palette) {
    size_t hash = size_t(palette.currentColorGroup());
    for (int role = 0; role < QPalette::NColorRoles; ++role)
        hash = qHashMulti(hash, palette.color(QPalette::ColorRole(role)).rgba());
    return hash;
}

// Everything of the option that the drawing reads, but the place of the part it draws.
QString cacheKey(QStringView part, const QStyleOptionSlider& bar, QSize size, qreal ratio) {
    // Each arg() fills the lowest marker still left, so the calls must stay in the order of the
    // numbers.
    return QStringLiteral("vessa-scrollbar-%1-%2-%3x%4@%5-%6-%7-%8-%9-%10")
        .arg(part)
        .arg(int(bar.orientation))
        .arg(size.width())
        .arg(size.height())
        .arg(ratio)
        .arg(uint(bar.state))
        .arg(uint(bar.activeSubControls))
        .arg(uint(bar.subControls))
        .arg(int(bar.direction))
        .arg(paletteHash(bar.palette));
}

} // namespace

CachedScrollBarStyle::CachedScrollBarStyle(QStyle* base) : QProxyStyle(base) {}

void CachedScrollBarStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                              QPainter* painter, const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar || !painter || !painter->device() || bar->rect.isEmpty())
        return QProxyStyle::drawComplexControl(control, option, painter, widget);
    const qreal ratio = painter->device()->devicePixelRatioF();
    QStyle* base = baseStyle();

    // In the base style's order: the groove, the slider over it, the buttons over the slider's
    // edge when it touches them. The groove and the buttons are the same wherever the slider is.
    const auto drawWhole = [&](QStringView part, SubControls parts) {
        QStyleOptionSlider only = *bar;
        only.subControls &= parts;
        if (only.subControls == SC_None) return;
        const QPoint origin = bar->rect.topLeft();
        const QPixmap image =
            SerialPaint::keptPixmap(cacheKey(part, only, bar->rect.size(), ratio), bar->rect.size(), ratio, [&](QPainter& into) {
                // The image starts at (0, 0) but the base style draws at the bar's own position,
                // so that offset is taken away.
                into.translate(-origin);
                base->drawComplexControl(control, &only, &into, widget);
            });
        SerialPaint::drawPixmap(*painter, origin, image);
    };
    drawWhole(u"groove", SC_ScrollBarGroove | SC_ScrollBarAddPage | SC_ScrollBarSubPage);

    if (bar->subControls & SC_ScrollBarSlider) {
        QStyleOptionSlider slider = *bar;
        slider.subControls = SC_ScrollBarSlider;
        // A 12x40 slider at (0, 30) in a 12x200 bar grows to 16x44 at (-2, 28), and the bar's
        // edges cut that to 12x44 at (0, 28).
        const QRect place = base->subControlRect(control, &slider, SC_ScrollBarSlider, widget)
                                .adjusted(-kSliderMargin, -kSliderMargin, kSliderMargin, kSliderMargin) &
                            bar->rect;
        if (!place.isEmpty()) {
            // The key holds the slider's size but not its place, so scrolling at an unchanged size
            // can copy the same image.
            const QPixmap image =
                SerialPaint::keptPixmap(cacheKey(u"slider", slider, place.size(), ratio), place.size(), ratio, [&](QPainter& into) {
                    into.translate(-place.topLeft());
                    base->drawComplexControl(control, &slider, &into, widget);
                });
            SerialPaint::drawPixmap(*painter, place.topLeft(), image);
        }
    }

    drawWhole(u"buttons", SC_ScrollBarSubLine | SC_ScrollBarAddLine | SC_ScrollBarFirst | SC_ScrollBarLast);
}

QStyle* CachedScrollBarStyle::shared() {
    return sharedProxyStyle<CachedScrollBarStyle>();
}

// setStyle() takes no ownership, so the shared style must outlive both bars. A bar given to the
// area later does not get it.
void CachedScrollBarStyle::applyTo(QAbstractScrollArea* area) {
    QStyle* style = shared();
    area->verticalScrollBar()->setStyle(style);
    area->horizontalScrollBar()->setStyle(style);
}

} // namespace vessa
