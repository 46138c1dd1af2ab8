#include "DesignSystem/AppColor.h"

#include <algorithm>
#include <cmath>

namespace vessa {

namespace {

QColor mixed(const QColor& from, const QColor& to, double amount) {
    const auto mix = [amount](double a, double b) { return a + (b - a) * amount; };
    const QColor a = from.toRgb(), b = to.toRgb();
    return QColor::fromRgbF(float(mix(a.redF(), b.redF())), float(mix(a.greenF(), b.greenF())),
                            float(mix(a.blueF(), b.blueF())));
}

} // namespace

double AppColor::relativeLuminance(const QColor& color) {
    const QColor rgb = color.toRgb();
    const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

double AppColor::contrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor AppColor::secondaryText(const QPalette& palette) {
    const QColor text = palette.color(QPalette::WindowText);
    const QColor window = palette.color(QPalette::Window);
    const QColor backgrounds[] = {window, palette.color(QPalette::Base), palette.color(QPalette::AlternateBase)};
    const auto readable = [&](const QColor& c) {
        return std::all_of(std::begin(backgrounds), std::end(backgrounds),
                           [&](const QColor& back) { return contrastRatio(c, back) >= kBodyTextContrast + 0.1; });
    };
    // At most half-way: past that secondary text reads as disabled however the contrast works out.
    for (int step = 50; step > 0; --step) {
        const QColor candidate = mixed(text, window, step / 100.0);
        if (readable(candidate)) return candidate;
    }
    return text; // a palette whose own text is faint: nothing softer is readable
}

QPalette AppColor::withSecondaryText(QPalette palette) {
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setCurrentColorGroup(group);
        palette.setColor(group, QPalette::PlaceholderText, secondaryText(palette));
    }
    palette.setCurrentColorGroup(QPalette::Active);
    return palette;
}

} // namespace vessa
