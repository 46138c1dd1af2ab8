// The two reading routes: POST /search (a page of results) and GET /asset (one asset's record).
// Neither changes the library.
#include "Services/Search/LocalAPIServer.h"

#include "DataModels/APIAudioAsset.h"
#include "DataModels/AudioAsset.h"
#include "DataModels/AudioTag.h"
#include "Services/Database/ConnectionPool.h"
#include "Services/Search/APIFormats.h"
#include "Services/Search/LocalAPIRoutes.h"
#include "DataModels/AssetStore.h"
#include "DataModels/TagStore.h"
#include "Services/Search/SearchEngine.h"

#include <charconv>

namespace vessa {

namespace {

// Digits with one optional sign, nothing else, within int64 ("007" is 7; " 1", "0x10", "1e3" are not ids).
std::optional<int64_t> strictId(const std::string& text) {
    // Index of the first character that must be a digit: 1 for "-5" or "+5", 0 for "5" and for
    // empty text.
    size_t start = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    // Refuses empty text as well as a lone "+" or "-".
    if (start == text.size()) return std::nullopt;
    // This scan also refuses a second sign. Without it "+-5" would pass, because the plus is
    // skipped below and from_chars would then read "-5".
    for (size_t i = start; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    // from_chars takes a leading "-" but not "+".
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    int64_t value = 0;
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
    // A number beyond int64, such as 9223372036854775808, comes back as an out-of-range error and
    // is refused, not wrapped or clamped.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Packs the titles into one JSON array text, so that handleSearch can hand the whole list to the
// tag query as a single value.
std::string tagTitlesJson(const std::vector<QString>& titles) {
    nlohmann::json array = nlohmann::json::array();
    for (const QString& title : titles) array.push_back(title.toStdString());
    // With the replace handler, invalid UTF-8 becomes a replacement character; the default handler
    // would throw here.
    return array.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

// Reads the asset and its tags on the caller's connection. An empty result means only that no
// asset was found; handleAsset turns that into a 404, while a failed read reaches it as the pool's
// error and becomes a 500.
std::optional<api::AssetWithTags> api::readAssetWithTags(Connection& db, int64_t id) {
    auto asset = AssetStore::fetchOne(db, id);
    if (!asset) return std::nullopt;
    return AssetWithTags{std::move(*asset), AssetStore::fetchTags(db, id, TagOrder::attachment)};
}

APIResponse LocalAPIServer::handleSearch(const APIRequest& request, RouteContext& context) {
    const auto decoded = APISearchRequest::decode(request.body);
    if (!decoded) return jsonErrorResponse(decodingErrorMessage(decoded.error()), 400);
    if (const auto problem = decoded->rangeProblem()) return jsonErrorResponse(*problem, 400);
    if (!services_.search || !services_.catalogue) return jsonErrorResponse("The search engine is not available.", 500);
    SearchCriteria criteria = decoded->toInternalCriteria(*services_.catalogue);

    if (decoded->tags && !decoded->tags->empty()) {
        // Exact titles, with case; titles that name no tag are dropped.
        const std::string titles = tagTitlesJson(*decoded->tags);
        auto tags = services_.pool().read([&](Connection& db) { return TagStore::titledAny(db, titles); });
        if (!tags) return jsonErrorResponse(tags.error().description(), 500);
        for (const AudioTag& tag : *tags) criteria.selectedTags.insert(tag);
    }
    // The search below is not given the context, so this is the last point where a request past
    // its deadline can still be stopped before the search runs.
    if (context.expired()) return jsonErrorResponse(api::deadlineMessage, 500);

    // Offset and limit are within their ranges (checked above).
    const auto page = services_.search->fetchSearchResults(criteria, decoded->offset.value_or(0), decoded->limit.value_or(50));
    if (!page) return jsonErrorResponse(page.error().description(), 500);

    // Starts as an array so that a page without rows is answered with an empty list and status
    // 200.
    api::Json results = api::Json::array();
    for (const SearchResultFile& row : page->rows) results.push_back(api::toJson(APISearchResponse::from(row)));
    return APIResponse{200, api::encodePretty(results), {}};
}

APIResponse LocalAPIServer::handleAsset(const APIRequest& request, RouteContext&) {
    const auto text = request.queryValue("id");
    const auto id = text ? strictId(*text) : std::nullopt;
    // A missing id and a malformed one get the same answer, before the database is touched.
    if (!id) return APIResponse{400, R"({"error": "Missing or invalid 'id' parameter."})", {}};

    const auto found = services_.pool().read([&](Connection& db) { return api::readAssetWithTags(db, *id); });
    if (!found) return spacedErrorResponse(found.error().description(), 500);
    // Negative ids pass strictId, so "-5" ends here when no asset has that id, not in the 400
    // above.
    if (!*found) return spacedErrorResponse("Asset not found for id: " + std::to_string(*id), 404);
    const APIAudioAsset record = APIAudioAsset::from((*found)->asset, (*found)->tags);
    return APIResponse{200, api::encodePretty(api::toJson(record)), {}};
}

} // namespace vessa
