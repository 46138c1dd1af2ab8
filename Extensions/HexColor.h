// Colours as hex text, for tag colours: parsing never fails (odd text gives a grey or black, as
// stored tags have always read), formatting gives "#RRGGBB". Plain values, no widgets, so the
// local API's tag route uses the same code as the tag views.
#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace vessa {

// Components in 0...1, sRGB.
struct Rgba {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// Trims white space, drops every "#", reads one hexadecimal number from the start (an optional
// 0x prefix; nothing readable reads as 0) and splits it by the count of characters left:
// 8 → RRGGBBAA, 6 → RRGGBB with alpha 1, anything else → middle grey. Linear in the text.
Rgba parseHexColor(QStringView text);

// "#RRGGBB" in upper case: each component × 255, rounded half away from zero, then clamped to
// 0...255. Alpha is never written. None when a component is not finite.
std::optional<QString> toHexString(const Rgba& color);

// Hue, saturation and brightness (each 0...1; hue wraps) to sRGB.
Rgba hsbToRgb(double hue, double saturation, double brightness, double alpha = 1.0);

} // namespace vessa
