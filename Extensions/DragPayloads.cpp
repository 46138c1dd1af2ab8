/*
 * Turns the library ids of dragged rows into compact JSON and reads them back from bytes that may
 * be malformed. Writing joins strings directly; reading runs nlohmann's SAX parser into a
 * DropIdCollector, which tracks nesting depth and the current element and files each finished one
 * as an id or a skip. The list readers go through collect, which keeps the good ids and logs one
 * warning, while the single-item readers go through decodeOne, which turns down the whole payload
 * at the first irregularity and logs nothing. A collector serves one parse, since its depth and
 * results are not reset.
 */
#include "Extensions/DragPayloads.h"

#include "Extensions/Diagnostics.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <string>

namespace vessa {

// The suffix is joined to VESSA_APP_ID at compile time, so that macro has to expand to a string
// literal.
QString assetIdMimeType() { return QStringLiteral(VESSA_APP_ID ".AssetId"); }
QString folderIdMimeType() { return QStringLiteral(VESSA_APP_ID ".FolderId"); }

QByteArray encodeDropID(const VessaAssetDropID& value) {
    return QByteArrayLiteral("{\"id\":") + QByteArray::number(qint64(value.id)) + '}';
}

QByteArray encodeDropID(const VessaFolderDropID& value) {
    // finishElement reads {} back as a folder whose id is unset, so an absent id survives the
    // round trip.
    if (!value.id) return QByteArrayLiteral("{}");
    return QByteArrayLiteral("{\"id\":") + QByteArray::number(qint64(*value.id)) + '}';
}

QByteArray encodeAssetDropIDs(std::span<const std::int64_t> ids) {
    QByteArray out;
    // Punctuation takes 8 bytes per element, comma included, which leaves 8 for digits; longer ids
    // only make the array grow.
    out.reserve(qsizetype(ids.size()) * 16 + 2);
    out.append('[');
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i) out.append(',');
        out.append("{\"id\":").append(QByteArray::number(qint64(ids[i]))).append('}');
    }
    out.append(']');
    return out;
}

namespace {

using json = nlohmann::json;

// Walks the payload once without building a tree. Elements are the top object, or the direct
// members of the top array; everything deeper is only counted through. Each element is judged
// on its own, so one bad element never costs the others.
class DropIdCollector : public nlohmann::json_sax<json> {
public:
    enum class Mode { asset, folder };
    explicit DropIdCollector(Mode mode) : mode_(mode) {}

    std::vector<std::int64_t> assetIds;    // Mode::asset
    std::vector<VessaFolderDropID> folderIds; // Mode::folder
    std::size_t skipped = 0;
    std::string firstProblem;
    bool broken = false;
    std::string brokenReason;
    // Lets decodeOne refuse [{"id":1}], which would otherwise look the same as {"id":1} once
    // collected.
    bool topWasElementList = false;

    bool null() override { return primitive(Value::null); }
    bool boolean(bool) override { return primitive(Value::other); }
    bool number_integer(number_integer_t v) override { return integer(v); }
    // The parser reports non-negative integers here and negative ones to number_integer, so the
    // upper bound needs checking only here: 9223372036854775807 passes, 9223372036854775808 does
    // not.
    bool number_unsigned(number_unsigned_t v) override {
        if (v > number_unsigned_t(std::numeric_limits<std::int64_t>::max())) return primitive(Value::outOfRange);
        return integer(std::int64_t(v));
    }
    // Anything written with a fraction or exponent arrives here, so 1.0 is refused as an id
    // although its value is whole.
    bool number_float(number_float_t, const string_t&) override { return primitive(Value::decimal); }
    bool string(string_t&) override { return primitive(Value::other); }
    bool binary(binary_t&) override { return primitive(Value::other); }

    bool start_object(std::size_t) override {
        if (isElementStart()) {
            inElement_ = true;
            // depth_ has not been raised yet, so this is the depth of the element's own members: 1
            // for a top object, 2 inside a top array.
            elementDepth_ = depth_ + 1;
            sawId_ = false;
            idProblem_.clear();
            idValue_.reset();
        } else if (atIdValue()) {
            idProblem_ = "\"id\" is not an integer";
        }
        pendingId_ = false;
        ++depth_;
        return true;
    }
    bool key(string_t& name) override {
        // Only keys directly in the element count; the inner "id" of {"x":{"id":5}} lies one level
        // too deep and is ignored.
        if (inElement_ && depth_ == elementDepth_) {
            pendingId_ = name == "id";
            if (pendingId_) {
                // The problem stays set until the next element starts, so {"id":1,"id":2} is
                // refused whatever the second value is.
                if (sawId_) idProblem_ = "\"id\" appears twice";
                sawId_ = true;
            }
        }
        return true;
    }
    bool end_object() override {
        --depth_;
        // depth_ is already lowered, hence the + 1. In [{"id":7}] it drops from 2 to 1 and matches
        // elementDepth_ 2; an object nested in the element drops from 3 to 2 and does not.
        if (inElement_ && depth_ + 1 == elementDepth_) {
            inElement_ = false;
            finishElement();
        }
        return true;
    }
    bool start_array(std::size_t) override {
        if (depth_ == 0) {
            topWasElementList = true;
            topIsArray_ = true;
        } else if (isElementStart()) {
            // Its contents sit at depth 2, where no element can start, so [[{"id":1}]] yields one
            // skip and no ids.
            skip("an element is an array, not an object");
        } else if (atIdValue()) {
            idProblem_ = "\"id\" is not an integer";
        }
        pendingId_ = false;
        ++depth_;
        return true;
    }
    bool end_array() override {
        --depth_;
        return true;
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
        broken = true;
        brokenReason = "the data is not valid JSON (stopped at byte " + std::to_string(position) + ")";
        // Returning false ends the parse. An element still open never reaches finishElement, so
        // [{"id":1},{"id":2 keeps only 1.
        return false;
    }

    void skip(std::string reason) {
        if (skipped++ == 0) firstProblem = std::move(reason);
    }

private:
    enum class Value { null, outOfRange, decimal, other };

    // Must be asked before depth_ is raised for the value that is starting.
    bool isElementStart() const { return depth_ == 0 || (topIsArray_ && depth_ == 1); }
    bool atIdValue() const { return inElement_ && pendingId_ && depth_ == elementDepth_; }

    bool integer(std::int64_t v) {
        if (atIdValue()) {
            idValue_ = v;
            pendingId_ = false;
        } else if (isElementStart()) {
            skip("an element is not an object");
        }
        return true;
    }

    bool primitive(Value kind) {
        if (atIdValue()) {
            pendingId_ = false;
            if (kind == Value::null) idValue_.reset(); // absent: only a folder may be without an id
            else if (kind == Value::outOfRange) idProblem_ = "\"id\" is outside the 64-bit range";
            else if (kind == Value::decimal) idProblem_ = "\"id\" is not a whole number";
            else idProblem_ = "\"id\" is not an integer";
        } else if (isElementStart()) {
            if (kind == Value::null && mode_ == Mode::folder) {
                folderIds.push_back({}); // a bare null: a folder without an id
            } else if (depth_ == 0) {
                skip("the data is neither an object nor an array");
            } else {
                skip("an element is not an object");
            }
        }
        return true;
    }

    void finishElement() {
        // Checked first because idValue_ may still hold a number from a duplicated "id".
        if (!idProblem_.empty()) return skip(idProblem_);
        if (mode_ == Mode::folder) {
            folderIds.push_back(VessaFolderDropID{idValue_});
            return;
        }
        // Tested before idValue_, which is unset both for a missing "id" and for a null one, so
        // that the reason tells them apart.
        if (!sawId_) return skip("an element has no \"id\"");
        if (!idValue_) return skip("\"id\" is null");
        assetIds.push_back(*idValue_);
    }

    Mode mode_;
    // Number of objects and arrays currently open.
    int depth_ = 0;
    bool topIsArray_ = false;
    bool inElement_ = false;
    // Meaningful only while inElement_ is true.
    int elementDepth_ = 0;
    bool pendingId_ = false;
    bool sawId_ = false;
    std::optional<std::int64_t> idValue_;
    std::string idProblem_;
};

DropIdCollector collect(QByteArrayView data, DropIdCollector::Mode mode, const char* what) {
    DropIdCollector collector(mode);
    if (data.size() > kMaxDropPayloadBytes) {
        collector.broken = true;
        collector.brokenReason = "the data is larger than 1 MiB (" + std::to_string(data.size()) + " bytes)";
    } else {
        // An element takes at least 9 bytes ({"id":n}), so this is never short for valid data.
        if (mode == DropIdCollector::Mode::asset) collector.assetIds.reserve(std::size_t(data.size() / 10 + 1));
        const char* begin = data.data();
        const char* end = begin + data.size();
        if (begin == end) {
            collector.broken = true;
            collector.brokenReason = "the data is empty";
        } else {
            // The result can be ignored: parse_error is the one callback that returns false, and
            // it records the failure in broken.
            json::sax_parse(begin, end, &collector);
        }
    }
    // For [{"id":1},5,{"id":"x"}] the warning says 2 elements were skipped, the first because an
    // element is not an object, and 1 was kept.
    if (collector.broken || collector.skipped) {
        std::string text = std::string("Drag data of type ") + what + ": ";
        if (collector.broken) text += collector.brokenReason;
        if (collector.skipped) {
            if (collector.broken) text += "; ";
            text += "skipped " + std::to_string(collector.skipped) + " element(s), the first because " +
                    collector.firstProblem;
        }
        // A collector fills only the list of its mode, so the sum is that list's size.
        text += "; kept " + std::to_string(collector.assetIds.size() + collector.folderIds.size());
        diag::warning(text);
    }
    return collector;
}

} // namespace

// An empty result can mean an empty array, a refused payload or nothing but skipped elements; only
// the warning tells them apart.
std::vector<std::int64_t> decodeAssetDropIDs(QByteArrayView data) {
    const std::string type = assetIdMimeType().toStdString();
    return std::move(collect(data, DropIdCollector::Mode::asset, type.c_str()).assetIds);
}

std::vector<VessaFolderDropID> decodeFolderDropIDs(QByteArrayView data) {
    const std::string type = folderIdMimeType().toStdString();
    return std::move(collect(data, DropIdCollector::Mode::folder, type.c_str()).folderIds);
}

namespace {

// A single-object payload, judged without diagnostics: the caller decides what a refusal means.
template <typename Out>
std::optional<Out> decodeOne(QByteArrayView data, DropIdCollector::Mode mode) {
    if (data.isEmpty() || data.size() > kMaxDropPayloadBytes) return std::nullopt;
    DropIdCollector collector(mode);
    json::sax_parse(data.data(), data.data() + data.size(), &collector);
    // The parser also rejects trailing data, so {"id":1}{"id":2} counts as broken although its
    // first object was complete.
    if (collector.broken || collector.skipped || collector.topWasElementList) return std::nullopt;
    if constexpr (std::is_same_v<Out, VessaAssetDropID>) {
        if (collector.assetIds.size() != 1) return std::nullopt;
        return VessaAssetDropID{collector.assetIds.front()};
    } else {
        if (collector.folderIds.size() != 1) return std::nullopt;
        return collector.folderIds.front();
    }
}

} // namespace

std::optional<VessaAssetDropID> decodeAssetDropID(QByteArrayView data) {
    return decodeOne<VessaAssetDropID>(data, DropIdCollector::Mode::asset);
}

// The two optionals differ in meaning: an empty result is a refusal, while a result whose id is
// unset is a valid folder without an id, as read from {}, {"id":null} or a bare null.
std::optional<VessaFolderDropID> decodeFolderDropID(QByteArrayView data) {
    return decodeOne<VessaFolderDropID>(data, DropIdCollector::Mode::folder);
}

} // namespace vessa
