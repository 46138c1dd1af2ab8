#include "DesignSystem/AppColor.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vessa {

namespace {

QColor mixed(const QColor& from, const QColor& to, double amount) {
    const auto mix = [amount](double a, double b) { return a + (b - a) * amount; };
    const QColor a = from.toRgb(), b = to.toRgb();
    return QColor::fromRgbF(float(mix(a.redF(), b.redF())), float(mix(a.greenF(), b.greenF())),
                            float(mix(a.blueF(), b.blueF())));
}

// `top` laid over the opaque `back` with its own opacity: what the eye sees.
QColor over(const QColor& top, const QColor& back) {
    QColor opaque = top.toRgb();
    opaque.setAlpha(255);
    return mixed(back, opaque, top.alphaF());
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

QColor AppColor::readableOn(const QColor& colour, std::initializer_list<QColor> backgrounds) {
    QColor opaque = colour.toRgb();
    opaque.setAlpha(255);
    double darkest = 1, lightest = 0;
    for (const QColor& back : backgrounds) {
        darkest = std::min(darkest, relativeLuminance(back));
        lightest = std::max(lightest, relativeLuminance(back));
    }
    // A luminance of 0.18 stands as far from black as from white.
    const QColor target = (darkest + lightest) / 2 < 0.18 ? QColor(Qt::white) : QColor(Qt::black);
    const auto readable = [&](const QColor& c) {
        return std::all_of(backgrounds.begin(), backgrounds.end(),
                           [&](const QColor& back) { return contrastRatio(c, back) >= kBodyTextContrast + 0.1; });
    };
    for (int step = 0; step < 50; ++step) {
        const QColor candidate = step == 0 ? opaque : mixed(opaque, target, step / 50.0);
        if (readable(candidate)) return candidate;
    }
    return target;
}

QColor AppColor::accentText(const QPalette& palette) {
    // Asked for every score cell and found word on every paint: the last answer is kept.
    struct Last {
        QRgb highlight = 0, window = 0, base = 0, alternate = 0;
        QColor colour;
    };
    thread_local Last last;
    const QColor highlight = palette.color(QPalette::Highlight), window = palette.color(QPalette::Window),
                 base = palette.color(QPalette::Base), alternate = palette.color(QPalette::AlternateBase);
    if (!last.colour.isValid() || last.highlight != highlight.rgba() || last.window != window.rgba() ||
        last.base != base.rgba() || last.alternate != alternate.rgba())
        last = {highlight.rgba(), window.rgba(), base.rgba(), alternate.rgba(),
                readableOn(highlight, {window, base, alternate})};
    return last.colour;
}

AppColor::TagChipColors AppColor::tagChip(const QColor& tag, const QPalette& palette, bool selected) {
    // Asked for every chip on every paint, with only a few tag colours: answers are kept.
    struct Key {
        QRgb tag, window, base, alternate;
        bool selected;
        bool operator==(const Key&) const = default;
    };
    struct Kept {
        Key key;
        TagChipColors colours;
    };
    thread_local std::vector<Kept> kept;
    const QColor window = palette.color(QPalette::Window), base = palette.color(QPalette::Base),
                 alternate = palette.color(QPalette::AlternateBase);
    const Key key{tag.rgba(), window.rgba(), base.rgba(), alternate.rgba(), selected};
    for (const Kept& k : kept)
        if (k.key == key) return k.colours;

    TagChipColors colours;
    if (!selected) {
        colours.fill = tag;
        colours.fill.setAlphaF(tag.alphaF() * 0.15f);
        // The tint lies on the window (inspector), the base and the striped rows (list).
        const QColor tinted[] = {over(colours.fill, window), over(colours.fill, base), over(colours.fill, alternate)};
        const bool reads = std::all_of(std::begin(tinted), std::end(tinted), [&](const QColor& back) {
            return contrastRatio(over(tag, back), back) >= kBodyTextContrast;
        });
        // A pale or faint tag colour on its own tint: darkened (or on dark themes lightened) in
        // its hue just far enough to read.
        colours.text = reads ? tag : readableOn(tag, {tinted[0], tinted[1], tinted[2]});
    } else {
        colours.fill = base;
        colours.text = readableOn(tag, {base});
    }
    if (kept.size() >= 64) kept.clear();
    kept.push_back({key, colours});
    return colours;
}

QColor AppColor::busyPanel(const QPalette& palette) {
    QColor panel = palette.color(QPalette::Window);
    panel.setAlpha(255);
    return panel;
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
