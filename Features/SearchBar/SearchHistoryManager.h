// SearchHistoryManager: the user's recent searches, newest first, at most 10, one per kind of
// search, kept across launches as JSON bytes under "Search.History" in the settings store. The
// search state model adds every search with search content; the completion menu lists, restores
// and clears them. An entry keeps the query, scope, target, connection, tokens, vectors and sort,
// never the filters of the moment (formats, rates, channels, bit depths, duration bounds).
#pragma once

#include "Extensions/VessaError.h"
#include "Services/Search/SearchCriteria.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

namespace vessa {

class Settings;

struct SearchHistoryEntry {
    QUuid id;
    SearchCriteria criteria;
    QDateTime timestamp;

    // Entries are the same entry exactly when their ids are equal.
    bool operator==(const SearchHistoryEntry& other) const { return id == other.id; }

    // {"id": upper-case UUID text, "criteria": the criteria's JSON form, "timestamp": seconds
    // since 2001-01-01 00:00:00 UTC}.
    OrderedJson toJson() const;
    // All three keys are required; other keys are ignored.
    static Result<SearchHistoryEntry> fromJson(const OrderedJson& json);
};

size_t qHash(const SearchHistoryEntry& entry, size_t seed = 0) noexcept;

class SearchHistoryManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<vessa::SearchHistoryEntry> entries READ entries NOTIFY entriesChanged)

public:
    static constexpr int maxCount = 10;

    // The app's history on Settings::shared(); created on first use on the GUI thread, never freed.
    static SearchHistoryManager& shared();
    // Loads what `settings` holds under "Search.History".
    explicit SearchHistoryManager(Settings& settings, QObject* parent = nullptr);

    const QList<SearchHistoryEntry>& entries() const { return entries_; }

    // Records a search: filters and duration bounds are dropped, an entry of the same kind is
    // replaced, the new entry goes to the front and the list is cut to 10, then stored.
    void add(const SearchCriteria& criteria);
    // Empties the history and stores an empty list.
    void clear();

    // The stored form of a list of entries (fails only for text JSON cannot hold), and its strict
    // reading (any malformed entry, a value nested too deeply or too large fails the whole read).
    static Result<QByteArray> encode(const QList<SearchHistoryEntry>& entries);
    static Result<QList<SearchHistoryEntry>> decode(const QByteArray& data);

signals:
    void entriesChanged();

private:
    void load();
    void save();
    // Two searches are the same kind of search when their keys are equal.
    static QString dedupeKey(const SearchCriteria& criteria);

    Settings& settings_;
    QList<SearchHistoryEntry> entries_;
};

} // namespace vessa

Q_DECLARE_METATYPE(vessa::SearchHistoryEntry)
