/*
 * Decodes both forms of property list into one set of QVariant values, choosing the form by the
 * first eight bytes. The binary side validates the trailer first, then follows object numbers
 * through the offset table, recursing from the top object into its children. The XML side walks
 * the token stream once, each call leaving the stream on the end tag of the element it consumed,
 * so its caller can go on to the next sibling. Both recursions carry a depth that starts at 0, and
 * the first error found in a child is returned unchanged through every parent, so no partial tree
 * comes back.
 */
#include "Services/Database/PlistReader.h"

#include <cstring>
#include <vector>

#include <QDateTime>
#include <QFile>
#include <QTimeZone>
#include <QXmlStreamReader>

namespace vessa {

namespace {

// Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
constexpr double kReferenceDateOffset = 978'307'200.0;

// Shifts to the Unix epoch before scaling to milliseconds: 0.5 becomes 978307200.5 seconds, then
// 978307200500 ms, so fractions survive down to the millisecond.
QDateTime dateFromReference(double seconds) {
    return QDateTime::fromMSecsSinceEpoch(qint64((seconds + kReferenceDateOffset) * 1000.0), QTimeZone::utc());
}

VessaError malformed(const std::string& why) { return VessaError::decode("Not a readable property list: " + why); }

// MARK: - Binary

class BinaryReader {
public:
    // Keeps a bare pointer into the caller's array, without a copy or a reference count, so the
    // array must stay alive and unchanged until read() returns.
    explicit BinaryReader(const QByteArray& bytes) : data_(reinterpret_cast<const unsigned char*>(bytes.constData())), size_(uint64_t(bytes.size())) {}

    Result<QVariant> read() {
        // Eight bytes of header plus the 32-byte trailer are the least possible. Passing this
        // check also keeps every later `size_ - 32` from wrapping below zero.
        if (size_ < 8 + 32) return std::unexpected(malformed("too short"));
        const unsigned char* trailer = data_ + size_ - 32;
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        objectCount_ = bigEndian(trailer + 8, 8);
        const uint64_t top = bigEndian(trailer + 16, 8);
        offsetTable_ = bigEndian(trailer + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8)
            return std::unexpected(malformed("bad integer sizes"));
        const uint64_t tableEnd = size_ - 32;
        // Dividing the space left, rather than multiplying the count, avoids overflow with a huge
        // count. With a table at 100, its end at 110 and 2-byte entries, at most 5 objects pass.
        // From here on, an index below objectCount_ has its whole table entry in range, which
        // object() relies on.
        if (offsetTable_ < 8 || offsetTable_ > tableEnd || objectCount_ == 0 ||
            objectCount_ > (tableEnd - offsetTable_) / offsetSize_ || top >= objectCount_)
            return std::unexpected(malformed("offset table out of range"));
        // Sized only after the count has been bounded by the file's size, so a false count cannot
        // ask for a huge allocation.
        inProgress_.assign(size_t(objectCount_), false);
        return object(top, 0);
    }

private:
    // Callers check the range first and keep n at 8 or less, since more bytes would push the high
    // ones out. Bytes 01 02 give 0x0102, which is 258.
    static uint64_t bigEndian(const unsigned char* p, unsigned n) {
        uint64_t value = 0;
        for (unsigned i = 0; i < n; ++i) value = (value << 8) | p[i];
        return value;
    }

    // Tests a range against the part before the trailer. The offset is compared first so that the
    // subtraction cannot wrap, and no sum of offset and length is formed that could overflow.
    bool has(uint64_t offset, uint64_t length) const {
        return offset <= size_ - 32 && length <= size_ - 32 - offset;
    }

    // Reads the length of an object whose low nibble is 0xF: an integer object follows.
    std::optional<uint64_t> length(uint64_t& cursor, unsigned nibble) const {
        // A nibble below 15 is the length itself and leaves the cursor alone. For 5F 11 01 00 the
        // cursor stands on 11: its low nibble 1 means 2 bytes, the value is 256, and the cursor
        // moves on 3 bytes to the first character.
        if (nibble != 0xF) return nibble;
        if (!has(cursor, 1)) return std::nullopt;
        const unsigned char marker = data_[cursor];
        if ((marker >> 4) != 0x1) return std::nullopt;
        const unsigned bytes = 1u << (marker & 0xF);
        if (bytes > 8 || !has(cursor + 1, bytes)) return std::nullopt;
        const uint64_t value = bigEndian(data_ + cursor + 1, bytes);
        cursor += 1 + bytes;
        return value;
    }

    // Resolves an object number to its offset and parses it there. Children come back through here
    // from parse(), so the depth, index and cycle checks apply at every level.
    Result<QVariant> object(uint64_t index, int depth) {
        if (depth > PlistReader::kMaxDepth) return std::unexpected(malformed("nested too deeply"));
        if (index >= objectCount_) return std::unexpected(malformed("object reference out of range"));
        if (inProgress_[size_t(index)]) return std::unexpected(malformed("cycle"));
        const uint64_t offset = bigEndian(data_ + offsetTable_ + index * offsetSize_, offsetSize_);
        if (offset < 8 || !has(offset, 1)) return std::unexpected(malformed("object offset out of range"));
        // Marks only the objects on the path from the top to here. The mark is cleared after
        // parsing, on failure too, so two parents may share an object, while an object that
        // contains itself is refused.
        inProgress_[size_t(index)] = true;
        auto value = parse(offset, depth);
        inProgress_[size_t(index)] = false;
        return value;
    }

    Result<QVariant> parse(uint64_t offset, int depth) {
        const unsigned char marker = data_[offset];
        const unsigned type = marker >> 4, nibble = marker & 0xF;
        uint64_t cursor = offset + 1;
        switch (type) {
        case 0x0:
            if (marker == 0x08) return QVariant(false);
            if (marker == 0x09) return QVariant(true);
            return QVariant(); // null or fill: no value
        case 0x8:
            return QVariant(); // a keyed archive's UID: no settings value
        case 0x1: {
            const unsigned bytes = 1u << nibble;
            if (bytes > 16 || !has(cursor, bytes)) return std::unexpected(malformed("integer out of range"));
            // 16-byte integers hold 64-bit values in their low half.
            const unsigned used = bytes > 8 ? 8 : bytes;
            // For 16 bytes this skips the first 8. A single byte FF reads as 255, while eight FF
            // bytes become -1 in the signed conversion below.
            const uint64_t raw = bigEndian(data_ + cursor + (bytes - used), used);
            // 1, 2 and 4-byte integers are unsigned; 8-byte ones are signed.
            return QVariant(qlonglong(raw));
        }
        case 0x2:
        case 0x3: {
            const unsigned bytes = 1u << nibble;
            if ((bytes != 4 && bytes != 8) || !has(cursor, bytes)) return std::unexpected(malformed("real out of range"));
            const uint64_t raw = bigEndian(data_ + cursor, bytes);
            double value;
            if (bytes == 4) {
                float f;
                const uint32_t r = uint32_t(raw);
                // Copies the bit pattern through an integer of the same width, as a pointer cast
                // would break the aliasing rules. The integer already has the host's byte order,
                // thanks to bigEndian().
                std::memcpy(&f, &r, 4);
                value = f;
            } else {
                std::memcpy(&value, &raw, 8);
            }
            if (type == 0x3) return QVariant(dateFromReference(value));
            return QVariant(value);
        }
        case 0x4:
        case 0x5:
        case 0x6: {
            const auto count = length(cursor, nibble);
            const uint64_t unit = type == 0x6 ? 2 : 1;
            // The count is compared with size_ / unit before it is multiplied, so `*count * unit`
            // cannot overflow. For UTF-16 text the count is in 2-byte units, not bytes.
            if (!count || *count > (size_ / unit) || !has(cursor, *count * unit))
                return std::unexpected(malformed("string or data out of range"));
            const char* start = reinterpret_cast<const char*>(data_ + cursor);
            if (type == 0x4) return QVariant(QByteArray(start, qsizetype(*count)));
            if (type == 0x5) return QVariant(QString::fromLatin1(start, qsizetype(*count)));
            QString text(qsizetype(*count), Qt::Uninitialized);
            // Assembles each unit from its two big-endian bytes, so the result does not depend on
            // the host's byte order: 00 41 becomes U+0041. Surrogate pairs pass through as two
            // units.
            for (uint64_t i = 0; i < *count; ++i) text[qsizetype(i)] = QChar(char16_t(bigEndian(data_ + cursor + 2 * i, 2)));
            return QVariant(text);
        }
        case 0xA:
        case 0xD: {
            const auto count = length(cursor, nibble);
            const uint64_t refs = type == 0xD ? 2 : 1;
            // Bounding the count by the file's size first keeps the product, at most 16 times the
            // count, from overflowing. A dictionary needs two references per entry, an array one.
            if (!count || *count > size_ || !has(cursor, *count * refs * refSize_))
                return std::unexpected(malformed("collection out of range"));
            const auto ref = [&](uint64_t i) { return bigEndian(data_ + cursor + i * refSize_, refSize_); };
            if (type == 0xA) {
                QVariantList list;
                for (uint64_t i = 0; i < *count; ++i) {
                    auto element = object(ref(i), depth + 1);
                    if (!element) return element;
                    list.append(*element);
                }
                return QVariant(list);
            }
            QVariantMap map;
            for (uint64_t i = 0; i < *count; ++i) {
                auto key = object(ref(i), depth + 1);
                if (!key) return key;
                if (key->typeId() != QMetaType::QString) return std::unexpected(malformed("dictionary key is not text"));
                // All key references come before all value references: with 3 entries, keys are
                // references 0 to 2 and values 3 to 5, so entry 1 pairs reference 1 with reference
                // 4.
                auto element = object(ref(*count + i), depth + 1);
                if (!element) return element;
                // A repeated key replaces the earlier value, so the last one wins, as in the XML
                // reader.
                map.insert(key->toString(), *element);
            }
            return QVariant(map);
        }
        default:
            return std::unexpected(malformed("unsupported object type"));
        }
    }

    const unsigned char* data_;
    uint64_t size_;
    unsigned offsetSize_ = 0, refSize_ = 0;
    uint64_t objectCount_ = 0, offsetTable_ = 0;
    std::vector<bool> inProgress_;
};

// MARK: - XML

class XmlReader {
public:
    explicit XmlReader(const QByteArray& bytes) : xml_(bytes) {}

    Result<QVariant> read() {
        while (!xml_.atEnd()) {
            if (xml_.readNext() == QXmlStreamReader::StartElement) {
                // The first start tag decides: the root must be `plist`, and whatever precedes it,
                // such as the declaration or a doctype, is passed over.
                if (xml_.name() != QLatin1String("plist")) return std::unexpected(malformed("no plist element"));
                if (!nextElement()) return std::unexpected(malformed("empty plist"));
                return value(0);
            }
        }
        return std::unexpected(malformed(xml_.hasError() ? xml_.errorString().toStdString() : "no plist element"));
    }

private:
    // Moves to the next child of the current element, skipping text and comments. False means the
    // parent's end tag, the end of input or a parse error, so callers that loop on it must check
    // hasError() afterwards.
    bool nextElement() {
        while (!xml_.atEnd()) {
            const auto token = xml_.readNext();
            if (token == QXmlStreamReader::StartElement) return true;
            if (token == QXmlStreamReader::EndElement) return false;
        }
        return false;
    }

    // Expects the stream on the value's start tag and, on success, leaves it on the matching end
    // tag. Stopping elsewhere would make the parent's nextElement() take a leftover end tag for
    // its own.
    Result<QVariant> value(int depth) {
        if (depth > PlistReader::kMaxDepth) return std::unexpected(malformed("nested too deeply"));
        const QString name = xml_.name().toString();
        if (name == QLatin1String("dict")) {
            QVariantMap map;
            while (nextElement()) {
                if (xml_.name() != QLatin1String("key")) return std::unexpected(malformed("dictionary without key"));
                const QString key = xml_.readElementText();
                if (!nextElement()) return std::unexpected(malformed("key without value"));
                auto element = value(depth + 1);
                if (!element) return element;
                map.insert(key, *element);
            }
            // Truncated or ill-formed input ends the loop just as the closing tag does; without
            // this check a cut-off dictionary would pass as a complete one.
            if (xml_.hasError()) return std::unexpected(malformed(xml_.errorString().toStdString()));
            return QVariant(map);
        }
        if (name == QLatin1String("array")) {
            QVariantList list;
            while (nextElement()) {
                auto element = value(depth + 1);
                if (!element) return element;
                list.append(*element);
            }
            if (xml_.hasError()) return std::unexpected(malformed(xml_.errorString().toStdString()));
            return QVariant(list);
        }
        if (name == QLatin1String("true") || name == QLatin1String("false")) {
            // Moves to the end tag, which keeps the position rule for these elements too.
            xml_.skipCurrentElement();
            return QVariant(name == QLatin1String("true"));
        }
        // Reading text fails if a child element turns up, so a scalar with nested markup ends in
        // the error below. Elements of unknown name also get this far and drop through to the
        // final error.
        const QString text = xml_.readElementText();
        if (xml_.hasError()) return std::unexpected(malformed(xml_.errorString().toStdString()));
        bool ok = false;
        if (name == QLatin1String("string")) return QVariant(text);
        if (name == QLatin1String("integer")) {
            // A number outside the 64-bit signed range, or with stray characters, leaves ok false
            // and is reported as a bad value rather than clipped.
            const qlonglong number = text.trimmed().toLongLong(&ok);
            if (ok) return QVariant(number);
        } else if (name == QLatin1String("real")) {
            const double number = text.trimmed().toDouble(&ok);
            if (ok) return QVariant(number);
        } else if (name == QLatin1String("date")) {
            QDateTime date = QDateTime::fromString(text.trimmed(), Qt::ISODate);
            if (date.isValid()) return QVariant(date.toUTC());
        } else if (name == QLatin1String("data")) {
            // Base64 is often wrapped and indented. simplified() turns each run of whitespace into
            // one space and replace() removes those, so "AAEC", a line break and "AwQ=" join into
            // "AAECAwQ=", the bytes 0 to 4.
            auto decoded = QByteArray::fromBase64Encoding(text.toLatin1().simplified().replace(' ', ""));
            if (decoded) return QVariant(*decoded);
        }
        return std::unexpected(malformed("bad <" + name.toStdString() + "> value"));
    }

    QXmlStreamReader xml_;
};

} // namespace

Result<QVariant> PlistReader::read(const QByteArray& bytes) {
    // Anything without this exact prefix goes to the XML reader, so empty input or another binary
    // version ends as an XML error.
    if (bytes.startsWith("bplist00")) return BinaryReader(bytes).read();
    return XmlReader(bytes).read();
}

Result<QVariant> PlistReader::readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::unexpected(VessaError::notFound("Cannot read " + path.toStdString()));
    // Preference files are small; a huge one is not ours.
    if (file.size() > 64 * 1024 * 1024) return std::unexpected(malformed("too large"));
    return read(file.readAll());
}

} // namespace vessa
