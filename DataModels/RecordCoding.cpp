/*
 * Converts dates to and from their stored text and decodes typed values out of a database row. The
 * two date directions rest on a pair of inverse day-count functions, and the parser uses one to
 * check the other. Typed reads go through locate(), which finds the column and rules out NULL, and
 * then check the storage type before taking the value. A failed read does not stop the caller: it
 * notes an error through reject() and returns an empty or zero value. A record can thus be read in
 * full, but its values count only once finish() has reported no error.
 */
#include "DataModels/RecordCoding.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <sqlite3.h>

namespace vessa {

namespace {

// Days since 1970-01-01 for a proleptic Gregorian date, and back (H. Hinnant's algorithms).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // The year is counted from March so that the leap day comes last; January and February belong
    // to the year before. For 1970-01-01 this gives y 1969, era 4, yoe 369, doy 306 and doe
    // 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    // Integer division truncates toward zero, so a negative year is shifted by 399 to round down,
    // which keeps yoe within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // The -3 wraps as an unsigned number, yet the sum still comes out as 0 for March up to 9 for
    // December; January and February become 10 and 11.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverts daysFromCivil() with the same March-based year. Day 0 gives era 4, doe 135080, yoe 369,
// doy 306 and mp 10, hence 1 January, and the last step moves the year from 1969 to 1970.
void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// Accepts exactly `count` ASCII digits, no sign or space. The length is tested first, so a
// position past the end simply fails; after a false return `value` must not be used.
bool digits(std::string_view text, size_t at, size_t count, int& value) {
    if (at + count > text.size()) return false;
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

} // namespace

std::string databaseDateText(const QDateTime& date) {
    if (!date.isValid()) raise(VessaError::encode("An invalid date cannot be stored."));
    const int64_t ms = date.toMSecsSinceEpoch();
    int64_t days = ms / 86'400'000;
    int64_t rest = ms % 86'400'000;
    // A time before 1970 leaves a negative remainder, so one day is borrowed. For -1 ms, days 0
    // and rest -1 become -1 and 86399999, which prints as 1969-12-31 23:59:59.999.
    if (rest < 0) {
        rest += 86'400'000;
        --days;
    }
    int64_t y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    // The parser reads exactly four year digits. Within this range the text has a fixed width, so
    // its alphabetical order is also its time order.
    if (y < 0 || y > 9999) raise(VessaError::encode("A date outside the years 0 to 9999 cannot be stored."));
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u %02d:%02d:%02d.%03d", static_cast<int>(y), m, d,
                  static_cast<int>(rest / 3'600'000), static_cast<int>(rest / 60'000 % 60),
                  static_cast<int>(rest / 1000 % 60), static_cast<int>(rest % 1000));
    return buffer;
}

QDateTime parseDatabaseDate(std::string_view text) {
    int year, month, day, hour = 0, minute = 0, second = 0, millisecond = 0;
    // The size test has to come before text[4] and text[7] are read; digits() checks its own
    // bounds.
    if (!digits(text, 0, 4, year) || text.size() < 10 || text[4] != '-' || !digits(text, 5, 2, month) ||
        text[7] != '-' || !digits(text, 8, 2, day))
        return {};
    size_t at = 10;
    if (at < text.size() && (text[at] == ' ' || text[at] == 'T')) {
        // A separator commits the text to a time: hour and minute must both follow, so "2024-05-01
        // 10" is invalid.
        if (!digits(text, at + 1, 2, hour) || at + 3 >= text.size() || text[at + 3] != ':' ||
            !digits(text, at + 4, 2, minute))
            return {};
        at += 6;
        if (at < text.size() && text[at] == ':') {
            if (!digits(text, at + 1, 2, second)) return {};
            at += 3;
            if (at < text.size() && text[at] == '.') {
                // Milliseconds from the first three fraction digits; further digits are dropped.
                size_t end = at + 1;
                // Each digit is worth a tenth of the one before: ".5" gives 500 and ".1239" gives
                // 100 + 20 + 3, as scale has reached 0 by the fourth digit.
                int scale = 100;
                while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
                    millisecond += (text[end] - '0') * scale;
                    scale /= 10;
                    ++end;
                }
                if (end == at + 1) return {};
                at = end;
            }
        }
    }
    if (at < text.size() && text[at] == 'Z') ++at;
    // Leftover text makes the date invalid, a UTC offset such as "+02:00" included, so a local
    // time is not taken for UTC.
    if (at != text.size()) return {};
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return {};
    // The day may still be too large for its month. It then rolls over in the day count and comes
    // back changed: 2024-02-31 returns as 2 March. The year needs no comparison, since December
    // has all 31 days.
    const int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    int64_t checkYear;
    unsigned checkMonth, checkDay;
    civilFromDays(days, checkYear, checkMonth, checkDay);
    if (checkMonth != static_cast<unsigned>(month) || checkDay != static_cast<unsigned>(day)) return {}; // 31 February
    const int64_t ms = ((days * 24 + hour) * 60 + minute) * 60'000 + second * 1000 + millisecond;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// MARK: RowReader

void RowReader::reject(const char* column, const std::string& why) {
    // The earliest error is kept, so finish() names the first column that failed even if the
    // caller reads on.
    if (error_) return;
    error_ = VessaError::decode("Could not read column \"" + std::string(column) + "\" of table \"" + table_ +
                                "\": " + why);
}

// With a column list, next_ guesses the column after the one last found, and a wrong guess costs a
// scan from the start. For the columns id, title, color, reading color right after id misses at
// title, finds position 2 and sets next_ to 3.
int RowReader::indexOf(const char* column) {
    if (columns_.empty()) return row_.indexOf(column);
    const auto names = [&](size_t position) {
        // Equal pointers settle the match without comparing characters; strcmp covers the same
        // name stored at another address.
        return columns_[position] == column || std::strcmp(columns_[position], column) == 0;
    };
    size_t position = next_;
    if (position >= columns_.size() || !names(position)) {
        position = 0;
        while (position < columns_.size() && !names(position)) ++position;
        if (position == columns_.size()) return row_.indexOf(column); // not one of the record's columns
    }
    next_ = position + 1;
    return layout_[position];
}

// Callers must test the index before they use `type`, which is not written when the column is
// missing.
int RowReader::locate(const char* column, bool required, int& type) {
    const int index = indexOf(column);
    if (index < 0) {
        if (required) reject(column, "the column is missing.");
        return -1;
    }
    type = row_.typeAt(index);
    if (type == SQLITE_NULL) {
        if (required) reject(column, "the value is NULL.");
        return -1;
    }
    return index;
}

template <typename At>
auto RowReader::present(const char* column, bool required, At at) -> decltype(at(0, 0)) {
    int type = SQLITE_NULL;
    const int index = locate(column, required, type);
    // The empty result follows the callback's return type: nullopt for an optional, otherwise 0 or
    // an empty string or byte array.
    if (index < 0) return {};
    return at(index, type);
}

std::optional<int64_t> RowReader::integerAt(const char* column, int index, int type) {
    switch (type) {
    case SQLITE_INTEGER:
        return row_.int64At(index);
    case SQLITE_FLOAT: {
        const double value = row_.doubleAt(index);
        // Whole floats pass, so 3.0 reads as 3 while 2.5 is rejected. The bound lies just below
        // 2^63, which keeps the cast in range; NaN fails the first test and infinity the second.
        if (std::trunc(value) == value && std::abs(value) < 9.2e18) return static_cast<int64_t>(value);
        reject(column, "the value " + std::to_string(value) + " is not an integer.");
        return std::nullopt;
    }
    default:
        reject(column, "the value is not an integer.");
        return std::nullopt;
    }
}

std::optional<QString> RowReader::textAt(const char* column, int index, int type) {
    // Numbers are rejected here, not converted to text.
    if (type != SQLITE_TEXT && type != SQLITE_BLOB) {
        reject(column, "the value is not text.");
        return std::nullopt;
    }
    return row_.textAt(index);
}

std::optional<QByteArray> RowReader::bytesAt(const char* column, int index, int type) {
    if (type != SQLITE_BLOB && type != SQLITE_TEXT) {
        reject(column, "the value is not a blob.");
        return std::nullopt;
    }
    return row_.blobAt(index);
}

// A value of the wrong type also gives nullopt but notes an error, so nullopt alone does not prove
// that the column was empty.
std::optional<int64_t> RowReader::optionalInteger(const char* column) {
    return present(column, false, [&](int index, int type) { return integerAt(column, index, type); });
}

int64_t RowReader::integer(const char* column) {
    // The 0 only fills in after integerAt() has noted its error.
    return present(column, true, [&](int index, int type) { return integerAt(column, index, type).value_or(0); });
}

double RowReader::real(const char* column) {
    int type = SQLITE_NULL;
    const int index = locate(column, true, type);
    if (index < 0) return 0;
    if (type != SQLITE_INTEGER && type != SQLITE_FLOAT) {
        reject(column, "the value is not a number.");
        return 0;
    }
    return row_.doubleAt(index);
}

bool RowReader::boolean(const char* column) { return integer(column) != 0; }

std::optional<QString> RowReader::optionalText(const char* column) {
    return present(column, false, [&](int index, int type) { return textAt(column, index, type); });
}

QString RowReader::text(const char* column) {
    return present(column, true, [&](int index, int type) { return textAt(column, index, type).value_or(QString()); });
}

std::optional<QByteArray> RowReader::optionalBytes(const char* column) {
    return present(column, false, [&](int index, int type) { return bytesAt(column, index, type); });
}

QByteArray RowReader::bytes(const char* column) {
    return present(column, true,
                   [&](int index, int type) { return bytesAt(column, index, type).value_or(QByteArray()); });
}

// The returned view does not own its bytes, so use it before the statement moves to another row.
std::string_view RowReader::utf8(const char* column) {
    int type = SQLITE_NULL;
    const int index = locate(column, true, type);
    if (index < 0) return {};
    if (type != SQLITE_BLOB && type != SQLITE_TEXT) {
        reject(column, "the value is not text.");
        return {};
    }
    return row_.utf8At(index);
}

QDateTime RowReader::date(const char* column) {
    int type = SQLITE_NULL;
    const int index = locate(column, true, type);
    if (index < 0) return {};
    switch (type) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: {
        // Seconds since 1970.
        const double seconds = row_.doubleAt(index);
        // NaN needs its own test, since it would pass the range comparison. The bound keeps the
        // milliseconds at 2.5e14 or less, well inside int64_t. Leaving the switch leads to the
        // rejection at the end.
        if (!std::isfinite(seconds) || std::abs(seconds) > 2.5e11) break;
        return QDateTime::fromMSecsSinceEpoch(static_cast<int64_t>(std::llround(seconds * 1000)), Qt::UTC);
    }
    case SQLITE_TEXT: {
        const auto text = row_.utf8At(index);
        QDateTime date = parseDatabaseDate(text);
        if (date.isValid()) return date;
        // The quoted value is cut to 64 bytes to keep the message short.
        reject(column, "\"" + std::string(text.substr(0, 64)) + "\" is not a date.");
        return {};
    }
    default:
        break;
    }
    reject(column, "the value is not a date.");
    return {};
}

} // namespace vessa
