/*
 * Turns one database row of a search into a result record, derives the names and paths shown for
 * it, and carries a reduced form of it to and from JSON. A row enters through
 * SearchResultFile::fromRow, APISearchResponse::from picks out what a response carries, and toJson
 * writes it. The way back checks each key before its value is taken and hands the matches to
 * AudioMatch::fromJson. Bad JSON comes back as a decode error in the Result, with no partly filled
 * object.
 */
#include "Services/Search/SearchResultFile.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "DataModels/RecordCoding.h"

namespace vessa {

namespace {

QString withoutExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot at index 0 does not count as an extension, so ".wav" stays whole, while "kick.wav"
    // gives "kick" and "a.b.wav" gives "a.b". A non-empty name therefore never becomes empty.
    return dot > 0 ? name.left(dot) : name;
}

VessaError jsonError(const std::string& key) { return VessaError::decode("\"" + key + "\" is missing or invalid"); }

// A search reads its columns leniently where the record's own reading is strict.
template <typename T>
void readSearchColumn(RowReader& r, const char* column, T& value) {
    fields::read(r, column, value);
}
// Overload resolution prefers this plain function to the template for an AssetType field. A number
// that matches no asset type becomes unknown instead of failing the row.
void readSearchColumn(RowReader& r, const char* column, AssetType& value) {
    value = assetTypeFromValue(r.integer(column)).value_or(AssetType::unknown);
}
// NULL reads as an empty array, so callers cannot tell the two apart afterwards.
void readSearchColumn(RowReader& r, const char* column, QByteArray& value) {
    value = r.optionalBytes(column).value_or(QByteArray());
}

} // namespace

nlohmann::ordered_json AudioMatch::toJson() const {
    return nlohmann::ordered_json{{"chunkId", chunkId}, {"segments", segments}, {"score", score}};
}

Result<AudioMatch> AudioMatch::fromJson(const nlohmann::ordered_json& json) {
    if (!json.is_object()) return std::unexpected(VessaError::decode("An audio match must be an object"));
    auto id = json.find("chunkId");
    // The id must be a JSON integer: 7 passes, 7.0 does not. The score below accepts either form.
    if (id == json.end() || !id->is_number_integer()) return std::unexpected(jsonError("chunkId"));
    auto segments = json.find("segments");
    if (segments == json.end() || !segments->is_array()) return std::unexpected(jsonError("segments"));
    AudioMatch match;
    for (const auto& pair : *segments) {
        // Each segment is exactly two numbers, so [1, 2.5] passes and [1] rejects the whole match.
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number() || !pair[1].is_number())
            return std::unexpected(jsonError("segments"));
        match.segments.push_back({pair[0].get<double>(), pair[1].get<double>()});
    }
    auto score = json.find("score");
    if (score == json.end() || !score->is_number()) return std::unexpected(jsonError("score"));
    match.chunkId = id->get<int64_t>();
    match.score = score->get<float>();
    return match;
}

size_t qHash(const AudioMatch& match, size_t seed) noexcept {
    size_t h = qHashMulti(seed, match.chunkId, match.score);
    for (const auto& pair : match.segments)
        for (double value : pair) h = qHashMulti(h, value);
    return h;
}

Result<SearchResultFile> SearchResultFile::fromRow(const Row& row) {
    RowReader reader(row, "search");
    SearchResultFile file;
// The field list drives the reading: a "row" entry reads the column spelled like the field, and
// the field's type picks the overload. Renaming a field thus changes the column it asks for.
#define VESSA_READ_row(name) readSearchColumn(reader, #name, file.name);
// A "derived" entry expands to nothing, so that field keeps its default value here.
#define VESSA_READ_derived(name)
#define VESSA_READ_FIELD(type, name, source) VESSA_READ_##source(name)
    VESSA_SEARCH_RESULT_FIELDS(VESSA_READ_FIELD)
#undef VESSA_READ_FIELD
#undef VESSA_READ_derived
#undef VESSA_READ_row
    return reader.finish(std::move(file));
}

QString SearchResultFile::displayName() const {
    const QString name = absoluteURL ? QFileInfo(absoluteURL->path()).fileName() : fileName;
    const QString base = withoutExtension(name);
    // The base is empty only when the URL path has no last part, as in "/a/b/"; the stored file
    // name then stands in, extension included.
    return base.isEmpty() ? fileName : base;
}

// "Drums/Kicks" gives "Drums"; an absent folder or one starting with a slash gives an empty
// string.
QString SearchResultFile::rootFolderName() const { return folderPath.value_or(QString()).section(u'/', 0, 0); }

QString SearchResultFile::offlineNotice() const {
    const QString root = rootFolderName();
    if (root.isEmpty())
        return QCoreApplication::translate("Vessa", "This file's folder is offline: connect its drive to preview and play it.");
    return QCoreApplication::translate("Vessa", "The folder “%1” is offline: connect its drive to preview and play this file.")
        .arg(root);
}

QString SearchResultFile::libraryRelativePath() const {
    // An absent and an empty folder are treated alike, which avoids a leading slash before the
    // name.
    if (folderPath && !folderPath->isEmpty()) return *folderPath + u'/' + fileName;
    return fileName;
}

size_t qHash(const SearchResultFile& file, size_t seed) noexcept {
    // Every field takes part through the ones that tell rows apart in practice; equal rows
    // always hash alike, which is all a hash must promise.
    size_t h = qHashMulti(seed, file.id, file.fileName, file.bestScore, file.textScore, file.aiScore,
                          file.isFavorite, static_cast<int64_t>(file.assetType));
    // The running hash seeds the next one, so the order of matches and tags affects the result.
    for (const AudioMatch& match : file.matches) h = qHash(match, h);
    for (const AudioTag& tag : file.tags) h = qHash(tag, h);
    return h;
}

APISearchResponse APISearchResponse::from(const SearchResultFile& file) {
    return {file.id, file.absoluteURL, file.bestScore, file.matches};
}

nlohmann::ordered_json APISearchResponse::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["id"] = id;
    // The key is left out when there is no URL, which fromJson accepts. Full encoding writes a
    // space as %20.
    if (absoluteURL) json["absoluteURL"] = absoluteURL->toString(QUrl::FullyEncoded).toStdString();
    json["score"] = score;
    // Created as an array so that no matches gives [] and not null, which fromJson would reject.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const AudioMatch& match : matches) list.push_back(match.toJson());
    json["matches"] = std::move(list);
    return json;
}

Result<APISearchResponse> APISearchResponse::fromJson(const nlohmann::ordered_json& json) {
    if (!json.is_object()) return std::unexpected(VessaError::decode("A search response must be an object"));
    APISearchResponse response;
    auto id = json.find("id");
    if (id == json.end() || !id->is_number_integer()) return std::unexpected(jsonError("id"));
    response.id = id->get<int64_t>();
    if (auto url = json.find("absoluteURL"); url != json.end() && !url->is_null()) {
        if (!url->is_string()) return std::unexpected(jsonError("absoluteURL"));
        // Strict mode refuses a malformed URL where the tolerant default would try to repair it.
        QUrl parsed(QString::fromStdString(url->get<std::string>()), QUrl::StrictMode);
        if (!parsed.isValid()) return std::unexpected(jsonError("absoluteURL"));
        response.absoluteURL = parsed;
    }
    auto score = json.find("score");
    if (score == json.end() || !score->is_number()) return std::unexpected(jsonError("score"));
    response.score = score->get<float>();
    auto matches = json.find("matches");
    if (matches == json.end() || !matches->is_array()) return std::unexpected(jsonError("matches"));
    for (const auto& element : *matches) {
        auto match = AudioMatch::fromJson(element);
        // One bad match fails the whole response, passing on that match's own error.
        if (!match) return std::unexpected(match.error());
        response.matches.push_back(std::move(*match));
    }
    return response;
}

} // namespace vessa
