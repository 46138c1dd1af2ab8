/*
 * Turns stored bytes into a usable column layout and back. Decoding has two levels: a wrong size,
 * syntax, version or section type gives the defaults outright, while a bad entry inside a
 * well-formed object is skipped and the rest kept. It starts from the defaults and overwrites
 * them, so what the stored object leaves out already has a value. Encoding walks the order vector
 * and so relies on it holding each column once.
 */
#include "Features/FileList/ColumnLayout.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace vessa {

namespace {
std::string identifierOf(FileListColumn column) { return columnInfo(column).identifier; }

// The type is tested first because get<std::string>() throws on other JSON types; a number or null
// thus counts as an unknown identifier.
std::optional<FileListColumn> columnOf(const nlohmann::json& value) {
    if (!value.is_string()) return std::nullopt;
    return columnFromIdentifier(QString::fromStdString(value.get<std::string>()));
}
} // namespace

ColumnLayout ColumnLayout::defaults() {
    ColumnLayout layout;
    for (const auto& info : kFileListColumns) {
        layout.order.push_back(info.column);
        layout.hidden[std::size_t(info.column)] = !info.shownByDefault;
        layout.widths[std::size_t(info.column)] = info.idealWidth;
    }
    return layout;
}

// For File Name, 100 becomes the minimum 250, while 900 passes: there is no upper bound.
int ColumnLayout::clampedWidth(FileListColumn column, int width) {
    const auto& info = columnInfo(column);
    if (info.fixedWidth) return info.idealWidth;
    return std::max(width, info.minimumWidth);
}

ColumnLayout ColumnLayout::decode(QByteArrayView bytes) {
    if (bytes.isEmpty() || bytes.size() > kMaxStoredBytes) return defaults();
    // The last argument turns exceptions off: a syntax error yields a discarded value, tested
    // next, instead of a throw.
    const auto json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) return defaults();
    const auto version = json.find("v");
    if (version == json.end() || !version->is_number_integer() || version->get<int64_t>() != kVersion) return defaults();
    const auto order = json.find("order");
    const auto hidden = json.find("hidden");
    const auto widths = json.find("widths");
    if (order == json.end() || !order->is_array()) return defaults();
    if (hidden != json.end() && !hidden->is_array()) return defaults();
    if (widths != json.end() && !widths->is_object()) return defaults();

    ColumnLayout layout = defaults();
    std::array<bool, kFileListColumnCount> placed{};
    layout.order.clear();
    for (const auto& element : *order) {
        const auto column = columnOf(element);
        // The first mention of a column wins: ["col_genre", "col_genre", "x", "col_score"] gives
        // Genre, Score, then the ten other columns in catalogue order.
        if (!column || placed[std::size_t(*column)]) continue;
        placed[std::size_t(*column)] = true;
        layout.order.push_back(*column);
    }
    // Columns the stored order lacks (a newer build's, or dropped by hand) keep their default
    // visibility, at the end.
    std::array<bool, kFileListColumnCount> known = placed;
    for (const auto& info : kFileListColumns)
        if (!placed[std::size_t(info.column)]) layout.order.push_back(info.column);
    if (hidden != json.end()) {
        // Columns named in the stored order are all shown first and the listed ones hidden after
        // that; otherwise File Path, hidden by default, could not stay visible once the user has
        // shown it.
        for (const auto& info : kFileListColumns)
            if (known[std::size_t(info.column)]) layout.hidden[std::size_t(info.column)] = false;
        for (const auto& element : *hidden)
            if (const auto column = columnOf(element); column && known[std::size_t(*column)])
                layout.hidden[std::size_t(*column)] = true;
    }
    if (widths != json.end()) {
        for (auto it = widths->begin(); it != widths->end(); ++it) {
            const auto column = columnFromIdentifier(QString::fromStdString(it.key()));
            if (!column || !it.value().is_number()) continue;
            const double value = it.value().get<double>();
            // The negated test also turns NaN away, and the upper bound is needed because
            // converting a double outside int's range is undefined.
            if (!(value >= 0) || value > std::numeric_limits<int>::max()) continue;
            layout.widths[std::size_t(*column)] = int(value);
        }
    }
    for (const auto& info : kFileListColumns)
        layout.widths[std::size_t(info.column)] = clampedWidth(info.column, layout.widths[std::size_t(info.column)]);
    return layout;
}

QByteArray ColumnLayout::encode() const {
    nlohmann::json json = nlohmann::json::object();
    json["v"] = kVersion;
    auto& orderJson = json["order"] = nlohmann::json::array();
    for (FileListColumn column : order) orderJson.push_back(identifierOf(column));
    auto& hiddenJson = json["hidden"] = nlohmann::json::array();
    for (FileListColumn column : order)
        if (isHidden(column)) hiddenJson.push_back(identifierOf(column));
    auto& widthsJson = json["widths"] = nlohmann::json::object();
    for (FileListColumn column : order) widthsJson[identifierOf(column)] = width(column);
    return QByteArray::fromStdString(json.dump());
}

} // namespace vessa
