/*
 * Converts a chunk to and from its table row, with the nested segment list held as JSON text in
 * one column. Binding passes the list through encodeSegments, and reading a row passes the text
 * back through decodeSegments. The two directions fail differently: encoding throws, while
 * decoding returns an error that fromRow turns into a rejection of the column.
 */
#include "DataModels/AudioChunk.h"

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "DataModels/RecordCoding.h"

namespace vessa {

std::string encodeSegments(const std::vector<std::vector<double>>& segments) {
    std::string json = "[";
    for (size_t i = 0; i < segments.size(); ++i) {
        json += i ? ",[" : "[";
        for (size_t j = 0; j < segments[i].size(); ++j) {
            const double value = segments[i][j];
            // JSON has no literal for NaN or infinity; written out as text, such a value would
            // make the whole list undecodable later.
            if (!std::isfinite(value))
                raise(VessaError::encode("A chunk segment holds a number that is not finite."));
            if (j) json += ',';
            // Shortest text that reads back to the same double; whole numbers without ".0".
            char buffer[32];
            // The shortest form of a double takes at most 24 characters, so the buffer cannot run
            // out and the result's error code needs no check.
            const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
            json.append(buffer, written.ptr);
        }
        json += ']';
    }
    json += ']';
    return json;
}

Result<std::vector<std::vector<double>>> decodeSegments(std::string_view json) {
    // The last argument turns exceptions off: a syntax error yields a discarded value, tested
    // below.
    const auto parsed = nlohmann::json::parse(json, nullptr, false);
    const auto invalid = [] {
        return std::unexpected(VessaError::decode("The segments are not a JSON list of number lists."));
    };
    if (parsed.is_discarded() || !parsed.is_array()) return invalid();
    std::vector<std::vector<double>> segments;
    segments.reserve(parsed.size());
    for (const auto& pair : parsed) {
        // Inner lists may have any length, so [] and [[]] decode too.
        if (!pair.is_array()) return invalid();
        auto& values = segments.emplace_back();
        for (const auto& number : pair) {
            if (!number.is_number()) return invalid();
            values.push_back(number.get<double>());
        }
    }
    return segments;
}

Result<AudioChunk> AudioChunk::fromRow(const Row& row) {
    RowReader r(row, tableName, columns);
    AudioChunk chunk;
    chunk.id = r.optionalInteger("id");
    chunk.audioAssetId = r.integer("audioAssetId");
    const auto json = r.utf8("segments");
    // The text is parsed only if every column was read, so a failed read is not also reported as
    // bad JSON.
    if (!r.failed()) {
        auto segments = decodeSegments(json);
        if (segments) chunk.segments = std::move(*segments);
        else r.reject("segments", segments.error().description());
    }
    return r.finish(std::move(chunk));
}

void AudioChunk::bind(Statement& s) const {
    // Same order as columns; the embedding is not bound.
    s.bindAll(id, audioAssetId, encodeSegments(segments));
}

} // namespace vessa
