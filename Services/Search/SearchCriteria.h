// SearchCriteria: the complete description of one search of the library (text and target,
// tokens, property filters, scope, similar-audio vectors, sort) as a plain copyable value, with
// the checks the search state model asks of it and its JSON form for the history and the API.
#pragma once

#include "DataModels/AudioTag.h"
#include "Services/Metadata/UCSToken.h"
#include "Services/Search/SearchTypes.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>
#include <string>
#include <vector>

namespace vessa {

struct SearchCriteria {
    SearchInputMode inputMode = SearchInputMode::normal;
    QString text;
    SearchTarget target = SearchTarget::all;
    SearchTokenConnection searchTokenConnection = SearchTokenConnection::orConnection;
    bool isLocalSearch = true;
    SearchScope scope;
    std::optional<double> minDuration;
    std::optional<double> maxDuration;
    QSet<QString> selectedFormats;
    QSet<qint64> selectedSampleRates;
    QSet<qint64> selectedChannels;
    QSet<qint64> selectedBitDepths;
    QSet<AudioTag> selectedTags;
    QSet<UCSToken> selectedUCS;
    std::optional<std::vector<QByteArray>> queryVectors;
    std::optional<SimilarAudioSource> similarAudioSource;
    SortOption sortOption = SortOption::bestMatch;
    bool isAscending = false;
    QUuid searchTrigger = QUuid::createUuid();

    // `text` without the white space and line breaks at its ends.
    QString trimmedText() const;
    // Any text, token or property filter (not the target, scope, vectors or sort).
    bool hasActiveFilters() const;
    // Text, a token or at least one query vector: something to rank by.
    bool hasSearchContent() const;
    // Equal once every target other than sfx and music is taken as `all`.
    bool sameBrowseState(const SearchCriteria& other) const;

    // All nineteen fields, the input mode and the trigger included. There is no hash.
    bool operator==(const SearchCriteria&) const = default;

    // The compact JSON object of seventeen keys (no input mode, no trigger).
    OrderedJson toJsonObject() const;
    std::string toJson() const;
    // Strict: a wrong type, an unknown raw value or a malformed element fails the whole read,
    // naming the key. Missing and null keys keep their defaults; the input mode becomes normal
    // and the trigger is new.
    static Result<SearchCriteria> fromJsonObject(const OrderedJson& json);
    static Result<SearchCriteria> fromJson(std::string_view text);
};

} // namespace vessa
