/*
 * Turns the stored values of audio records into label and value texts for display. The functions
 * keep no state: small formatters each handle one kind of value, and the two row builders combine
 * them. For one record each value is formatted directly; for several, a field is first compared
 * across all records and is formatted only if they agree, otherwise the caller's summary text
 * takes its place.
 */
#include "Features/Inspector/PropertyFormat.h"

#include "DataModels/AudioFormatName.h"
#include "Services/Helper/FormatDuration.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

namespace vessa::PropertyFormat {

QString formatName(const QString& stored) { return AudioFormatName::canonical(stored).toUpper(); }

// A whole number equals its own floor: 96000 / 1000 = 96 prints as "96 kHz", while 88.2 fails the
// test and keeps its decimal.
QString sampleRate(int64_t hertz) {
    const double kilohertz = static_cast<double>(hertz) / 1000.0;
    if (std::floor(kilohertz) == kilohertz) return QString::asprintf("%.0f kHz", kilohertz);
    return QString::asprintf("%.1f kHz", kilohertz);
}

// The number is not scaled: 320000 shows as "320000 bps".
QString bitrate(int64_t bitsPerSecond) { return QString::number(bitsPerSecond) + QStringLiteral(" bps"); }

QString fileSize(int64_t bytes) {
    // Negative sizes are shown as zero too.
    if (bytes <= 0) return QStringLiteral("Zero KB");
    if (bytes < 1000000) {
        // Adding 500 before the integer division rounds to the nearest kilobyte: 1500 gives 2,
        // while 200 gives 0 and is raised to 1.
        const int64_t kilobytes = std::max<int64_t>(1, (bytes + 500) / 1000);
        // Sizes from 999500 bytes round to 1000 KB and fall through to megabytes: 999600 gives
        // round(9.996) = 10 tenths, shown as "1 MB".
        if (kilobytes < 1000) return QString::number(kilobytes) + QStringLiteral(" KB");
    }
    // One decimal, dropped when it is zero.
    const double tenths = std::round(static_cast<double>(bytes) / 100000.0);
    // Rounding comes before this test, so a size just off a whole megabyte also loses its decimal:
    // 2030000 bytes give 20 tenths and "2 MB", while 12345678 bytes give 123 tenths and "12.3 MB".
    if (std::fmod(tenths, 10.0) == 0) return QString::asprintf("%.0f MB", tenths / 10.0);
    return QString::asprintf("%.1f MB", tenths / 10.0);
}

// An invalid date gives an empty string.
QString dateAdded(const QDateTime& date) { return date.toLocalTime().toString(QStringLiteral("yyyy/MM/dd HH:mm")); }

namespace {

QString decimal(int64_t value) { return QString::number(value); }

} // namespace

// Labels and their order match batchRows(), so a row added or renamed here needs the same change
// there.
std::vector<PropertyRowValue> singleRows(const AudioAsset& r) {
    std::vector<PropertyRowValue> rows{
        {QStringLiteral("Duration"), formatDuration(r.duration)},
        {QStringLiteral("Sample Rate"), sampleRate(r.sampleRate)},
        {QStringLiteral("Channels"), decimal(r.channels)},
        {QStringLiteral("Bitrate"), bitrate(r.bitrate)},
    };
    // An absent bit depth or BPM leaves its row out instead of showing an empty value.
    if (r.bitDepth) rows.push_back({QStringLiteral("Bit Depth"), decimal(*r.bitDepth)});
    if (r.bpm) rows.push_back({QStringLiteral("BPM"), decimal(*r.bpm)});
    rows.push_back({QStringLiteral("Format"), formatName(r.format)});
    rows.push_back({QStringLiteral("File Size"), fileSize(r.fileSize)});
    rows.push_back({QStringLiteral("Date Added"), dateAdded(r.dateAdded)});
    return rows;
}

namespace {

// The first record's value formatted when every record has it, else the summary.
template <typename T>
QString common(const std::vector<AudioAsset>& records, const QString& summary, T AudioAsset::*member,
               const std::function<QString(const T&)>& format) {
    // The list must not be empty, since front() would be undefined; batchRows() returns before
    // that can happen. The stored values are compared, not their texts, so 1200000 and 1210000
    // bytes give the summary although both format as "1.2 MB".
    const T& first = records.front().*member;
    for (const AudioAsset& r : records)
        if (!(r.*member == first)) return summary;
    return format(first);
}

// No row when no record has a value; the value when all share it; otherwise the summary.
std::optional<PropertyRowValue> optionalPropertyRow(const QString& label, const std::vector<std::optional<int64_t>>& values,
                                                    const QString& summary) {
    bool any = false;
    for (const auto& v : values) any = any || v.has_value();
    if (!any) return std::nullopt;
    // A missing value differs from a present one, so 24 in one record and none in another give the
    // summary.
    for (const auto& v : values)
        if (v != values.front()) return PropertyRowValue{label, summary};
    // Reached only when all entries are equal and at least one has a value, so the first has one
    // and can be dereferenced.
    return PropertyRowValue{label, decimal(*values.front())};
}

} // namespace

std::vector<PropertyRowValue> batchRows(const std::vector<AudioAsset>& records, const QString& summary) {
    // No records means no rows, which also keeps the front() calls below defined.
    if (records.empty()) return {};
    // The type is spelled out in each call because it cannot be deduced from a lambda passed as a
    // std::function.
    std::vector<PropertyRowValue> rows{
        {QStringLiteral("Duration"), common<double>(records, summary, &AudioAsset::duration, [](const double& d) { return formatDuration(d); })},
        {QStringLiteral("Sample Rate"), common<int64_t>(records, summary, &AudioAsset::sampleRate, [](const int64_t& v) { return sampleRate(v); })},
        {QStringLiteral("Channels"), common<int64_t>(records, summary, &AudioAsset::channels, [](const int64_t& v) { return decimal(v); })},
        {QStringLiteral("Bitrate"), common<int64_t>(records, summary, &AudioAsset::bitrate, [](const int64_t& v) { return bitrate(v); })},
    };
    std::vector<std::optional<int64_t>> depths, bpms;
    for (const AudioAsset& r : records) {
        depths.push_back(r.bitDepth);
        bpms.push_back(r.bpm);
    }
    if (auto row = optionalPropertyRow(QStringLiteral("Bit Depth"), depths, summary)) rows.push_back(*row);
    if (auto row = optionalPropertyRow(QStringLiteral("BPM"), bpms, summary)) rows.push_back(*row);
    // Compared as shown, so a container's older stored spelling is not a different format.
    const QString firstFormat = formatName(records.front().format);
    const bool sameFormat = std::all_of(records.begin(), records.end(),
                                        [&](const AudioAsset& r) { return formatName(r.format) == firstFormat; });
    rows.push_back({QStringLiteral("Format"), sameFormat ? firstFormat : summary});
    rows.push_back({QStringLiteral("File Size"), common<int64_t>(records, summary, &AudioAsset::fileSize, [](const int64_t& v) { return fileSize(v); })});
    // Dates are compared to the millisecond, so two files added at different seconds of the same
    // minute give the summary.
    rows.push_back({QStringLiteral("Date Added"), common<QDateTime>(records, summary, &AudioAsset::dateAdded, [](const QDateTime& d) { return dateAdded(d); })});
    return rows;
}

} // namespace vessa::PropertyFormat
