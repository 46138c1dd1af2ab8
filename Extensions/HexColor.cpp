#include "Extensions/HexColor.h"

#include <QTextBoundaryFinder>

#include <cmath>
#include <cstdint>

namespace vessa {

namespace {

int hexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// User-perceived characters of text without its "#"s. Plain ASCII, the usual case, needs no
// boundary finder: there only "\r\n" joins two code units into one character.
qsizetype characterCount(QStringView text) {
    qsizetype count = 0;
    bool ascii = true;
    char16_t previous = 0;
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c == u'#') continue;
        if (c >= 0x80) {
            ascii = false;
            break;
        }
        if (!(previous == u'\r' && c == u'\n')) ++count;
        previous = c;
    }
    if (ascii) return count;

    QString stripped;
    stripped.reserve(text.size());
    for (const QChar c : text)
        if (c != QLatin1Char('#')) stripped.append(c);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, stripped);
    count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

// The leading hexadecimal number of text without its "#"s, as a scanner reads it: leading white
// space skipped, an optional 0x, then digits up to the first other character. Wraps on overflow,
// which only texts far longer than eight characters can reach (and those give grey anyway).
std::uint64_t leadingHexNumber(QStringView text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto next = [&]() -> char16_t {
        while (i < n && text[i] == QLatin1Char('#')) ++i;
        return i < n ? text[i].unicode() : char16_t(0);
    };
    for (next(); i < n && text[i].isSpace(); next()) ++i;
    const qsizetype start = i;
    if (next() == u'0') {
        ++i;
        const char16_t x = next();
        if (x == u'x' || x == u'X') {
            ++i;
            if (hexDigit(next()) < 0) i = start; // "0x" alone reads as the 0
        } else {
            i = start;
        }
    }
    std::uint64_t value = 0;
    for (int d; (d = hexDigit(next())) >= 0; ++i) value = (value << 4) | std::uint64_t(d);
    return value;
}

} // namespace

Rgba parseHexColor(QStringView text) {
    text = text.trimmed();
    const Rgba grey{0.5, 0.5, 0.5, 1.0};

    // Plain ASCII without CR, the form every stored tag colour has: one pass, no allocation.
    // Each code unit is one character there, so more than eight of them is grey at once.
    char ascii[8];
    int length = 0;
    bool plain = true;
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c == u'#') continue;
        if (c >= 0x80 || c == u'\r') {
            plain = false;
            break;
        }
        if (length == 8) return grey;
        ascii[length++] = char(c);
    }
    if (plain) {
        if (length != 6 && length != 8) return grey;
        int i = 0;
        while (i < length && (ascii[i] == ' ' || (ascii[i] >= '\t' && ascii[i] <= '\r'))) ++i;
        if (i + 2 < length && ascii[i] == '0' && (ascii[i + 1] == 'x' || ascii[i + 1] == 'X') && hexDigit(ascii[i + 2]) >= 0)
            i += 2;
        std::uint64_t value = 0;
        for (int d; i < length && (d = hexDigit(char16_t(ascii[i]))) >= 0; ++i) value = (value << 4) | std::uint64_t(d);
        auto byte = [value](int shift) { return double((value >> shift) & 0xFF) / 255.0; };
        if (length == 8) return Rgba{byte(24), byte(16), byte(8), byte(0)};
        return Rgba{byte(16), byte(8), byte(0), 1.0};
    }

    const qsizetype count = characterCount(text);
    if (count != 6 && count != 8) return grey;
    const std::uint64_t value = leadingHexNumber(text);
    auto byte = [value](int shift) { return double((value >> shift) & 0xFF) / 255.0; };
    if (count == 8) return Rgba{byte(24), byte(16), byte(8), byte(0)};
    return Rgba{byte(16), byte(8), byte(0), 1.0};
}

std::optional<QString> toHexString(const Rgba& color) {
    int parts[3];
    const double components[3] = {color.red, color.green, color.blue};
    for (int k = 0; k < 3; ++k) {
        if (!std::isfinite(components[k])) return std::nullopt;
        const double rounded = std::round(components[k] * 255.0);
        parts[k] = rounded < 0 ? 0 : rounded > 255 ? 255 : int(rounded);
    }
    return QString::asprintf("#%02X%02X%02X", parts[0], parts[1], parts[2]);
}

Rgba hsbToRgb(double hue, double saturation, double brightness, double alpha) {
    hue = std::isfinite(hue) ? hue - std::floor(hue) : 0.0;
    const double scaled = hue * 6.0;
    const int sector = int(scaled) % 6;
    const double f = scaled - std::floor(scaled);
    const double p = brightness * (1 - saturation);
    const double q = brightness * (1 - saturation * f);
    const double t = brightness * (1 - saturation * (1 - f));
    const double v = brightness;
    switch (sector) {
    case 0: return {v, t, p, alpha};
    case 1: return {q, v, p, alpha};
    case 2: return {p, v, t, alpha};
    case 3: return {p, q, v, alpha};
    case 4: return {t, p, v, alpha};
    default: return {v, p, q, alpha};
    }
}

} // namespace vessa
