// The few fixed colours the views draw with, and tag colours from hex text.
#pragma once

#include "Extensions/HexColor.h"

#include <QColor>
#include <QPalette>

#include <initializer_list>

namespace vessa {

struct AppColor {
    // Waveform bars (preview pane, its drag image, the list's small waveforms): cyan at 0.8.
    static QColor waveColor() { return QColor::fromRgbF(0.196f, 0.678f, 0.902f, 0.8f); }
    // The spectrogram: (0.8, 0, 0.8) at 0.8.
    static QColor spectrogramColor() { return QColor::fromRgbF(0.8f, 0.0f, 0.8f, 0.8f); }
    // Marks of matched segments: orange. (Spelled as the rest of the code spells it.)
    static QColor hightLightColor() { return QColor::fromRgbF(1.0f, 0.584f, 0.0f, 1.0f); }

    // Body text must stand 4.5:1 from what is behind it to be read comfortably (WCAG AA).
    static constexpr double kBodyTextContrast = 4.5;
    // The secondary text of a palette: its window text eased towards the window as far as still
    // keeps kBodyTextContrast against the window, the base and the alternate base (labels, lists
    // and their striped rows), with a little room for 8-bit rounding.
    static QColor secondaryText(const QPalette& palette);
    // The palette with its placeholder text (the views' secondary colour) set to secondaryText,
    // in the active and inactive groups.
    static QPalette withSecondaryText(QPalette palette);
    // `colour`, opaque, eased towards white on dark backgrounds or black on light ones just far
    // enough to stand kBodyTextContrast (with the same room for rounding) from every background;
    // unchanged when it already does.
    static QColor readableOn(const QColor& colour, std::initializer_list<QColor> backgrounds);
    // Text in the accent colour (found words, scores): the palette's highlight made readable on
    // its window, base and alternate base.
    static QColor accentText(const QPalette& palette);
    // A tag chip (result rows, the inspector's tags). Unselected: the colour at 15 % behind the
    // title in the tag's colour, eased in its hue towards black or white (readableOn) where it
    // would not stand kBodyTextContrast from that tint over the window, base and alternate base.
    // Selected: a base-coloured chip on the highlight, its title in the tag's colour made readable
    // on it (the tag's colour on the highlight rarely is).
    struct TagChipColors {
        QColor fill;
        QColor text;
    };
    static TagChipColors tagChip(const QColor& tag, const QPalette& palette, bool selected);
    // The busy panel laid over the list: the window colour, opaque, so the secondary text on it
    // reads whatever rows are below.
    static QColor busyPanel(const QPalette& palette);
    // The WCAG contrast ratio of two opaque colours, 1 to 21.
    static double contrastRatio(const QColor& a, const QColor& b);
    // The WCAG relative luminance of an sRGB colour, 0 to 1.
    static double relativeLuminance(const QColor& color);
};

// A tag colour from its stored hex text (never fails; see parseHexColor).
inline QColor colorFromHex(QStringView text) {
    const Rgba c = parseHexColor(text);
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

// "#RRGGBB" of a colour in sRGB; none for a colour that is not valid.
inline std::optional<QString> toHexString(const QColor& color) {
    if (!color.isValid()) return std::nullopt;
    const QColor rgb = color.toRgb();
    return toHexString(Rgba{rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()});
}

} // namespace vessa
