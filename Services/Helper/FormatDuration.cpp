/*
 * Builds the minutes and seconds text by hand in a caller's fixed buffer; formatDuration() runs
 * the same routine and copies the result into a QString.
 */
#include "Services/Helper/FormatDuration.h"

#include <cmath>
#include <cstdint>

namespace vessa {

std::size_t formatDurationTo(double seconds, char (&buffer)[kFormatDurationBufferSize]) {
    // 2^63 is the first double that no longer fits int64; the negated test also catches NaN.
    std::int64_t whole = 0;
    if (seconds >= 0 && seconds < 9223372036854775808.0) whole = static_cast<std::int64_t>(seconds);
    const std::int64_t minutes = whole / 60;
    const int rest = int(whole % 60);

    // Digits come out lowest first and are copied back reversed: 3725 s gives 62 minutes, stored
    // as 2 then 6. The largest int64 has 18 digits of minutes, so at most 21 characters reach the
    // buffer.
    char digits[20];
    int count = 0;
    std::uint64_t m = static_cast<std::uint64_t>(minutes);
    do {
        digits[count++] = char('0' + m % 10);
        m /= 10;
    } while (m != 0);
    std::size_t length = 0;
    while (count > 0) buffer[length++] = digits[--count];
    buffer[length++] = ':';
    buffer[length++] = char('0' + rest / 10);
    buffer[length++] = char('0' + rest % 10);
    return length;
}

QString formatDuration(double seconds) {
    char buffer[kFormatDurationBufferSize];
    const std::size_t length = formatDurationTo(seconds, buffer);
    return QString::fromLatin1(buffer, qsizetype(length));
}

} // namespace vessa
