/*
 * Gives a drop-down row its text id, its equality and its hash, each through a switch on the row's
 * kind that reads that kind's payload alone. Equality and hash belong together: the hash may take
 * in only what the comparison looks at, or equal rows would hash apart and a hash set would keep
 * both.
 */
#include "Features/SearchBar/CompletionItem.h"

#include <QHashFunctions>

namespace vessa {

QString CompletionItem::id() const {
    switch (kind()) {
    case Kind::command: return QStringLiteral("cmd_") + vessa::command(target());
    case Kind::tag: return QStringLiteral("tag_") + QString::number(audioTag().id.value_or(0));
    case Kind::ucs: return QStringLiteral("ucs_") + token().id();
    // QUuid prints its hex digits in lower case, so the UUID part is raised to capitals; the
    // prefix stays lower case.
    case Kind::history: return QStringLiteral("history_") + entry().id.toString(QUuid::WithoutBraces).toUpper();
    case Kind::clearHistory: return QStringLiteral("history_clear");
    }
    return {};
}

bool operator==(const CompletionItem& a, const CompletionItem& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case CompletionItem::Kind::command: return a.target() == b.target();
    case CompletionItem::Kind::tag: return a.audioTag() == b.audioTag(); // id, title and colour
    case CompletionItem::Kind::ucs: return a.token() == b.token();
    // Entries with one id are the same row even when their other contents differ, so the hash
    // below takes the id alone.
    case CompletionItem::Kind::history: return a.entry().id == b.entry().id;
    case CompletionItem::Kind::clearHistory: return true;
    }
    return false;
}

size_t qHash(const CompletionItem& item, size_t seed) noexcept {
    QtPrivate::QHashCombine combine;
    size_t h = combine(seed, static_cast<int>(item.kind()));
    switch (item.kind()) {
    case CompletionItem::Kind::command: return combine(h, rawValue(item.target()));
    case CompletionItem::Kind::tag: {
        const AudioTag& tag = item.audioTag();
        // Whether there is an id goes in first, which keeps a tag without one apart from a tag
        // whose id is 0.
        h = combine(h, tag.id.has_value());
        if (tag.id) h = combine(h, static_cast<qint64>(*tag.id));
        return combine(combine(h, tag.title), tag.color);
    }
    case CompletionItem::Kind::ucs: return combine(h, qHash(item.token()));
    case CompletionItem::Kind::history: return combine(h, item.entry().id);
    case CompletionItem::Kind::clearHistory: return h;
    }
    return h;
}

} // namespace vessa
