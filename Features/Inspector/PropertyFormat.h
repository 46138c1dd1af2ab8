// The pure formatters of the inspector's Properties section and the rows it builds from one
// record or several. Numbers are formatted without the locale, so "44.1 kHz" reads the same
// everywhere; dates are local time.
#pragma once

#include "DataModels/AudioAsset.h"

#include <QDateTime>
#include <QString>

#include <vector>

namespace vessa {

struct PropertyRowValue {
    QString label;
    QString value;
    bool operator==(const PropertyRowValue&) const = default;
};

namespace PropertyFormat {

// Hz to "48 kHz" when whole kilohertz, else one decimal: 44100 → "44.1 kHz", 11025 → "11.0 kHz".
QString sampleRate(int64_t hertz);
QString bitrate(int64_t bitsPerSecond);
// Base 1000: 0 → "Zero KB"; under 1 MB whole kilobytes, at least "1 KB"; then megabytes with at
// most one decimal ("1 MB", "12.3 MB").
QString fileSize(int64_t bytes);
// "yyyy/MM/dd HH:mm" in local time.
QString dateAdded(const QDateTime& date);
// The stored format as its container's name, upper case: "wav" and "WAVE" both show "WAVE".
QString formatName(const QString& stored);

// The rows of one record: seven, plus Bit Depth and BPM when the record has them.
std::vector<PropertyRowValue> singleRows(const AudioAsset& record);
// The rows of several records: a value shared by all of them, else `summary`.
std::vector<PropertyRowValue> batchRows(const std::vector<AudioAsset>& records, const QString& summary);

} // namespace PropertyFormat
} // namespace vessa
