// The JSON bodies of the local HTTP API: the request records with their strict decoder, the
// answer records and the encoders. The decoder walks the parsed document itself so that every
// failure has one of four kinds and the key path that led to it; clients may parse these texts,
// so the type names (String, Int, Double, Bool, Array<String>, Array<Int>) never change.
#pragma once

#include "DataModels/APIAudioAsset.h"
#include "Services/Search/SearchCriteria.h"
#include "Services/Search/SearchResultFile.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessa {

class UCSManager;

struct DecodingError {
    enum class Kind { keyNotFound, typeMismatch, valueNotFound, dataCorrupted };
    Kind kind = Kind::dataCorrupted;
    // Keys from the top of the body to the value, array positions as "Index N"; empty at the top.
    std::vector<std::string> path;
    // The missing key (keyNotFound).
    std::string key;
    // typeMismatch and valueNotFound.
    std::string expectedType;
    // dataCorrupted.
    std::string debugDescription;

    std::string pathText() const;
};

template <typename T>
using Decoded = std::expected<T, DecodingError>;

// The one line a client reads for a decoding error.
std::string decodingErrorMessage(const DecodingError& error);
// The generic sentence the tag route gives for any decoding error.
std::string genericDecodingDescription();

struct APISearchRequest {
    std::optional<QString> q;
    std::optional<SearchTarget> target;
    std::optional<std::vector<QString>> tags;
    std::optional<std::vector<QString>> ucs;
    std::optional<std::vector<QString>> formats;
    std::optional<std::vector<int64_t>> sampleRates;
    std::optional<std::vector<int64_t>> channels;
    std::optional<std::vector<int64_t>> bitDepths;
    std::optional<double> minDuration;
    std::optional<double> maxDuration;
    std::optional<SortOption> sort;
    std::optional<bool> ascending;
    std::optional<int64_t> limit;
    std::optional<int64_t> offset;

    static Decoded<APISearchRequest> decode(std::string_view body);
    // A decoded request whose numbers are out of range gets this one line for the client: a
    // negative or huge page would read the whole library, and no file has a rate, channel count
    // or depth outside these.
    std::optional<std::string> rangeProblem() const;
    static constexpr int64_t maximumLimit = 1000;
    static constexpr int64_t maximumOffset = 1'000'000'000;
    static constexpr int64_t maximumSampleRate = 1'536'000;
    static constexpr int64_t maximumChannels = 64;
    static constexpr int64_t maximumBitDepth = 64;
    static constexpr double maximumSeconds = 1e9;
    // Everything but the tags (the route looks them up by title) and the page bounds.
    SearchCriteria toInternalCriteria(const UCSManager& catalogue) const;
};

struct APICreateTagRequest {
    QString title;
    std::optional<QString> color;

    static Decoded<APICreateTagRequest> decode(std::string_view body);
};

struct APIAddAssetRequest {
    QString filePath;
    QString folderPath;
    std::optional<bool> move;
    std::optional<bool> writeToFile;
    // The texts the import sets on the asset, under the asset's own names.
    VESSA_ASSET_TAG_TEXT_FIELDS(VESSA_DECLARE_FIELD)
    std::optional<int64_t> bpm;
    std::optional<QString> assetType;
    std::optional<bool> isFavorite;
    std::optional<std::vector<QString>> tags;
    VESSA_ASSET_UCS_FIELDS(VESSA_DECLARE_FIELD)

    static Decoded<APIAddAssetRequest> decode(std::string_view body);
    // The same for the import: a tempo outside 1 to 999 is refused.
    std::optional<std::string> rangeProblem() const;
    static constexpr int64_t maximumBpm = 999;
};

struct APICreateTagResponse {
    int64_t id = 0;
    QString title;
    QString color;
};

struct APIEndpoint {
    std::string method;
    std::string path;
    std::string description;
};

struct APIIndexResponse {
    std::string name;
    std::string version;
    std::vector<APIEndpoint> endpoints;
};

namespace api {

using Json = nlohmann::ordered_json;

// Pretty JSON (two-space indent, one member per line) and compact JSON, both with "/" written
// as "\/" the way the API has always written it. Invalid UTF-8 in a text is replaced, never thrown.
std::string encodePretty(const Json& value);
std::string encodeCompact(const Json& value);
// A JSON string literal of the text (quotes included), "/" escaped.
std::string quoted(std::string_view text);

// The shortest decimal form of a float score, as a double that prints the same (87.53 stays
// 87.53, not 87.52999877929688).
double shortestScore(float score);

Json toJson(const APIAudioAsset& asset);
Json toJson(const APISearchResponse& response);
Json toJson(const APICreateTagResponse& response);
Json toJson(const APIIndexResponse& index);

// {"error":"…"}: the compact form.
std::string compactErrorBody(std::string_view message);
// {"error": "…"}: the spaced form, written as text.
std::string spacedErrorBody(std::string_view message);

} // namespace api
} // namespace vessa
