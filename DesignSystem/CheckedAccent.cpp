/*
 * Paints a checked button as the base style's unchecked panel with a translucent highlight and an
 * outline laid over it. Other elements and unchecked panels pass through to the base style
 * unchanged. The colours are read from the option's palette at each paint, so nothing needs
 * refreshing when the palette changes.
 */
#include "DesignSystem/CheckedAccent.h"

#include "DesignSystem/SharedProxyStyle.h"

#include <QAbstractButton>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>

namespace vessa::CheckedAccent {

namespace {

class AccentStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        const bool panel = element == PE_PanelButtonTool || element == PE_PanelButtonCommand ||
                           element == PE_PanelButtonBevel;
        if (!panel || !(option->state & State_On)) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        // The base style's raised panel, then the accent over it; the label is drawn after.
        QStyleOption raised(*option);
        // With On and Sunken cleared the base style draws its unchecked look, so its own checked
        // shading does not mix with the tint.
        raised.state &= ~(State_On | State_Sunken);
        raised.state |= State_Raised;
        QProxyStyle::drawPrimitive(element, &raised, painter, widget);
        const bool enabled = option->state & State_Enabled;
        // The pen, brush and antialiasing must not leak into what the same painter draws next.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(option->rect).adjusted(1, 1, -1, -1);
        painter->setBrush(fill(option->palette, enabled));
        QColor edge = option->palette.color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::Highlight);
        painter->setPen(QPen(edge, 1));
        // The half pixel puts the 1-pixel pen on whole pixels: on a 24-wide button the outline's
        // centre runs at 1.5 and 22.5.
        painter->drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        painter->restore();
    }
};

} // namespace

QColor fill(const QPalette& palette, bool enabled) {
    QColor colour = palette.color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::Highlight);
    colour.setAlphaF(kFillAlpha);
    return colour;
}

void apply(QAbstractButton* button) {
    if (button) button->setStyle(sharedProxyStyle<AccentStyle>());
}

} // namespace vessa::CheckedAccent
