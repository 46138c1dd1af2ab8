// Small fixed inputs for the completion rules: tags, UCS tokens with a catalogue-like lookup,
// history entries, and a sink that records every write.
#pragma once

#include "Features/SearchBar/SearchCompletion.h"
#include "tests/Features/SearchBar/CriteriaRecorder.h"

#include <QDateTime>

namespace vessa::test {

inline AudioTag makeTag(qint64 id, const QString& title, const QString& color = QStringLiteral("#3366CC")) {
    return AudioTag{id, title, color};
}

inline UCSToken makeToken(const QString& category, std::optional<QString> sub, const QString& catID) {
    UCSToken t;
    t.category = category;
    t.subCategory = std::move(sub);
    t.catID = catID;
    return t;
}

// Twelve DOORS sub-categories and two others; the lookup keeps at most 10 in catalogue order.
inline std::vector<UCSToken> catalogueTokens() {
    std::vector<UCSToken> tokens;
    for (int i = 0; i < 12; ++i)
        tokens.push_back(makeToken(QStringLiteral("DOORS"), QStringLiteral("Kind%1").arg(i), QStringLiteral("DOORKind%1").arg(i)));
    tokens.push_back(makeToken(QStringLiteral("WATER"), std::nullopt, QStringLiteral("WATR")));
    tokens.push_back(makeToken(QStringLiteral("WIND"), QStringLiteral("Gust"), QStringLiteral("WINDGust")));
    return tokens;
}

inline SearchCompletion::UCSLookup catalogueLookup() {
    return [](const QString& query) {
        std::vector<UCSToken> out;
        const QString q = query.toLower();
        for (const UCSToken& t : catalogueTokens())
            if (out.size() < 10 && !q.isEmpty() && (t.category.toLower().contains(q) || t.catID.toLower().contains(q)))
                out.push_back(t);
        return out;
    };
}

inline SearchHistoryEntry historyEntry(const SearchCriteria& criteria) {
    SearchHistoryEntry entry;
    entry.id = QUuid::createUuid();
    entry.criteria = criteria;
    entry.timestamp = QDateTime::currentDateTimeUtc();
    return entry;
}

// The sink over a recorder, with the history's clear and the scope restore counted.
struct RecordingSink {
    CriteriaRecorder store;
    int clears = 0;
    std::vector<SearchScope> restoredScopes;
    SearchCompletion::Sink sink() {
        return {store.access(), [this] { ++clears; }, [this](const SearchScope& s) { restoredScopes.push_back(s); }};
    }
    // Writes whose trigger differs from the value before them.
    int newTriggers(const QUuid& before) const {
        int count = 0;
        QUuid last = before;
        for (const SearchCriteria& c : store.writes) {
            if (c.searchTrigger != last) ++count;
            last = c.searchTrigger;
        }
        return count;
    }
};

} // namespace vessa::test
