// The duration text of the file list and the inspector: whole minutes (never wrapped into hours),
// a colon and two digits of seconds, truncated toward zero: 61 s → "1:01", 3725 s → "62:05".
#pragma once

#include <QString>

#include <cstddef>

namespace vessa {

// Any double gives a text: NaN, infinities, negatives and values of 2^63 s or more give "0:00".
QString formatDuration(double seconds);

// The same text written into buffer (no terminator); returns its length. The list formats
// thousands of rows while scrolling, so this path allocates nothing.
inline constexpr std::size_t kFormatDurationBufferSize = 24;
std::size_t formatDurationTo(double seconds, char (&buffer)[kFormatDurationBufferSize]);

} // namespace vessa
