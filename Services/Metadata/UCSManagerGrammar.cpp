// The UCS file-name and bext description grammars, and copying parsed fields into a record.
#include "Services/Metadata/UCSManager.h"


namespace vessa {

namespace {


// Turns an empty piece into an absent one, so "ID-_f_c_s" yields no user category instead of an
// empty one.
std::optional<QString> nonEmpty(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    return text;
}

// Splits at the first "-": (before, after) with after absent when there is no "-".
std::pair<QString, std::optional<QString>> splitFirstHyphen(const QString& part) {
    // Only the first hyphen separates: "a-b-c" gives "a" and "b-c", while "a-" gives "a" with an
    // after part that is present but empty.
    const qsizetype hyphen = part.indexOf(u'-');
    if (hyphen < 0) return {part, std::nullopt};
    return {part.left(hyphen), part.mid(hyphen + 1)};
}

// An absent value comes back empty, the same as one made up solely of stripped characters;
// generateUCSFilename tests for both with one isEmpty().
QString sanitizedPart(const std::optional<QString>& value) {
    if (!value) return {};
    QString text = *value;
    text.replace(u'/', u'-');
    text.replace(u':', u'-');
    QString kept;
    kept.reserve(text.size());
    // Walks code points rather than QChars, so a character stored as a surrogate pair is
    // classified and copied whole.
    forEachCodePoint(text, [&](char32_t code, qsizetype start, qsizetype end) {
        const auto category = QChar::category(code);
        if (category != QChar::Other_Control && category != QChar::Other_Format) kept.append(text.mid(start, end - start));
    });
    // Trimming follows the removal above, so a space or dot that a dropped character had shielded
    // at either end goes too.
    auto trimmable = [](QChar c) { return c == u'.' || c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; };
    qsizetype start = 0, end = kept.size();
    while (start < end && trimmable(kept[start])) ++start;
    while (end > start && trimmable(kept[end - 1])) --end;
    return kept.mid(start, end - start);
}

// At most 200 UTF-8 bytes, never ending in a partial character; a character that ends exactly at
// the cut is dropped as well.
QString cutToFilenameLimit(const QString& name) {
    constexpr qsizetype kLimit = 200;
    QByteArray bytes = name.toUtf8();
    if (bytes.size() <= kLimit) return name;
    // The cut may land inside a character. With 67 three-byte characters (201 bytes) the 200 bytes
    // kept end in a lead and one continuation byte; the loop drops the continuation, the next test
    // drops the lead, and 66 characters (198 bytes) remain.
    bytes.truncate(kLimit);
    auto byte = [&] { return static_cast<unsigned char>(bytes.back()); };
    while (!bytes.isEmpty() && (byte() & 0xC0) == 0x80) bytes.chop(1);
    if (!bytes.isEmpty() && (byte() & 0xC0) == 0xC0) bytes.chop(1);
    return QString::fromUtf8(bytes);
}

} // namespace

// Reads CatID[-userCategory]_[vendorCategory-]fxName_creator_source[_userData].
// "ID-u_v-f_c_s_a_b.wav" gives user category "u", vendor category "v", FX name "f", creator "c",
// source "s" and user data "a_b", provided the catalogue knows "ID". An unknown CatID or an empty
// required part rejects the whole name.
std::optional<UCSParsedResult> UCSManager::parseFilename(const QString& fileName) const {
    // Empty parts are kept so that each part's position still tells its role: in "ID__c_s" the FX
    // name is empty and the name is rejected, instead of "c" sliding into its place.
    const QStringList parts = removingLastExtension(fileName).split(u'_', Qt::KeepEmptyParts);
    if (parts.size() < 2) return std::nullopt;
    const auto [catIDText, userCategory] = splitFirstHyphen(parts[0]);
    const std::optional<UCSCategory> entry = getCategoryInfo(catIDText);
    if (!entry) return std::nullopt;
    // Here the optional piece stands before the hyphen, the reverse of the CatID part, so a
    // missing hyphen means the text belongs to the FX name.
    auto [vendorCategory, fxName] = splitFirstHyphen(parts[1]);
    if (!fxName) {
        // No hyphen: the whole part is the FX name and there is no vendor category.
        fxName = vendorCategory;
        vendorCategory.clear();
    }
    // Reached with an empty name by an empty second part or by one that ends at its hyphen, such
    // as "v-".
    if (fxName->isEmpty()) return std::nullopt;
    const QString creator = parts.size() > 2 ? parts[2] : QString();
    const QString source = parts.size() > 3 ? parts[3] : QString();
    if (creator.isEmpty() || source.isEmpty()) return std::nullopt;

    UCSParsedResult result;
    result.category = entry->category;
    result.subCategory = entry->subCategory;
    // Takes the catalogue's spelling, since the lookup also accepts a CatID that differs in case.
    result.catID = entry->catID;
    result.fxName = *fxName;
    result.creatorID = creator;
    result.sourceID = source;
    result.userCategory = userCategory ? nonEmpty(*userCategory) : std::nullopt;
    result.vendorCategory = nonEmpty(vendorCategory);
    // Everything past the source is user data, rejoined with the underscores the split removed.
    if (parts.size() > 4) result.userData = nonEmpty(parts.mid(4).join(u'_'));
    return result;
}

// Expects the CatID, the FX name, the creator, the source and then user data, separated by spaces.
// With originator "c" and reference "s", "ID big door c s x y" finds "c" at word 3 and "s" at word
// 4, giving FX name "big door" and user data "x y".
std::optional<UCSParsedResult> UCSManager::parseBEXTDescription(const QString& description,
                                                                const std::optional<QString>& originator,
                                                                const std::optional<QString>& originatorReference) const {
    const QStringList words = description.split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty()) return std::nullopt;
    const std::optional<UCSCategory> entry = getCategoryInfo(words[0]);
    if (!entry) return std::nullopt;
    const QString creator = originator ? originator->trimmed() : QString();
    const QString source = originatorReference ? originatorReference->trimmed() : QString();
    auto joined = [&](qsizetype from, qsizetype to) { return words.mid(from, to - from).join(u' '); };
    auto find = [&](const QString& word, qsizetype from) -> qsizetype {
        for (qsizetype i = from; i < words.size(); ++i)
            if (words[i].compare(word, Qt::CaseInsensitive) == 0) return i;
        return -1;
    };

    QString fxName;
    std::optional<QString> userData;
    if (!creator.isEmpty()) {
        // The search starts after the CatID, so word 0 is never taken for the creator; the first
        // match ends the FX name.
        if (const qsizetype i = find(creator, 1); i >= 1) {
            fxName = joined(1, i);
            if (!source.isEmpty()) {
                if (const qsizetype k = find(source, 0); k > i) userData = nonEmpty(joined(k + 1, words.size()));
            }
        }
    }
    // Falls back to all the words after the CatID when there is no creator, it is not found, or it
    // directly follows the CatID. For a description holding just a CatID the name stays empty, and
    // fillField later ignores it.
    if (fxName.isEmpty()) fxName = joined(1, words.size());

    UCSParsedResult result;
    result.category = entry->category;
    result.subCategory = entry->subCategory;
    result.catID = entry->catID;
    result.fxName = fxName;
    // Creator and source come from the bext fields, not from the description, and may be empty
    // here, unlike in parseFilename.
    result.creatorID = creator;
    result.sourceID = source;
    result.userData = userData;
    return result;
}

bool UCSManager::fillField(std::optional<QString>& field, const std::optional<QString>& value, bool force) {
    const QString trimmed = value ? value->trimmed() : QString();
    if (trimmed.isEmpty()) return false;
    // force lifts this check alone: a blank value never erases a field, and an identical one still
    // reports no change.
    if (!force && field && !field->trimmed().isEmpty()) return false;
    if (field && *field == trimmed) return false;
    field = trimmed;
    return true;
}

// The |= operator does not short-circuit, so each field is tried even after an earlier one has
// changed.
bool UCSManager::applyParsed(const UCSParsedResult& parsed, AudioAsset& asset) {
    bool changed = false;
    changed |= fillField(asset.ucsCatID, parsed.catID, false);
    changed |= fillField(asset.ucsFxName, parsed.fxName, false);
    changed |= fillField(asset.ucsCreatorID, parsed.creatorID, false);
    changed |= fillField(asset.ucsSourceID, parsed.sourceID, false);
    changed |= fillField(asset.ucsUserCategory, parsed.userCategory, false);
    changed |= fillField(asset.ucsVendorCategory, parsed.vendorCategory, false);
    changed |= fillField(asset.ucsUserData, parsed.userData, false);
    return changed;
}

std::optional<QString> UCSManager::generateUCSFilename(const std::optional<QString>& catID,
                                                       const std::optional<QString>& fxName,
                                                       const std::optional<QString>& creatorID,
                                                       const std::optional<QString>& sourceID,
                                                       const std::optional<QString>& userCategory,
                                                       const std::optional<QString>& vendorCategory,
                                                       const std::optional<QString>& userData) {
    const QString id = sanitizedPart(catID), fx = sanitizedPart(fxName), creator = sanitizedPart(creatorID),
                  source = sanitizedPart(sourceID), userCat = sanitizedPart(userCategory),
                  vendor = sanitizedPart(vendorCategory), data = sanitizedPart(userData);
    // The four required parts are tested after sanitizing, so a creator of "..." counts as missing
    // and no name is made.
    if (id.isEmpty() || fx.isEmpty() || creator.isEmpty() || source.isEmpty()) return std::nullopt;
    QStringList parts;
    parts << (userCat.isEmpty() ? id : id + u'-' + userCat) << (vendor.isEmpty() ? fx : vendor + u'-' + fx)
          << creator << source;
    if (!data.isEmpty()) parts << data;
    // The limit applies to the joined name, so a long one loses its end first, starting with the
    // user data.
    return cutToFilenameLimit(parts.join(u'_'));
}

} // namespace vessa
