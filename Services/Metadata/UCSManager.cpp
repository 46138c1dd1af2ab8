// Loading the catalogue, its lookup indexes and the lookups themselves.
#include "Services/Metadata/UCSManager.h"

#include "Extensions/Diagnostics.h"
#include "Extensions/Resources.h"
#include "Extensions/VessaDirectory.h"
#include "Services/Glap/ModelFiles.h"
#include "Services/Metadata/UCSAlert.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <atomic>
#include <span>

namespace vessa {

namespace {

// The catalogue is well under a megabyte; anything far larger is not a catalogue and is refused
// before it is read.
constexpr qint64 kMaxCatalogueBytes = 64LL * 1024 * 1024;

// A file that cannot be opened is an io error; one that is too large or malformed is a decode
// error. The parser reports bad input by throwing, and the catch turns that into a returned error.
Result<nlohmann::ordered_json> readJsonFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(VessaError::io("Cannot read " + path.toStdString() + ": " +
                                              file.errorString().toStdString()));
    if (file.size() > kMaxCatalogueBytes)
        return std::unexpected(VessaError::decode("The file " + path.toStdString() + " is too large."));
    const QByteArray data = file.readAll();
    try {
        return nlohmann::ordered_json::parse(data.begin(), data.end());
    } catch (const nlohmann::ordered_json::exception& e) {
        // The parser's text, which names the byte position, without its "[json.exception…] " tag.
        std::string reason = e.what();
        if (const auto close = reason.find("] "); reason.starts_with("[json.exception") && close != std::string::npos)
            reason.erase(0, close + 2);
        return std::unexpected(
            VessaError::decode("The data couldn’t be read because it isn’t in the correct format (" + reason + ")."));
    }
}

// All or nothing: the first bad entry rejects the whole catalogue. Entry numbers in the messages
// count from 0.
Result<std::vector<UCSCategory>> decodeCategories(const nlohmann::ordered_json& document) {
    if (!document.is_array())
        return std::unexpected(VessaError::decode("The UCS catalogue is not a JSON array."));
    std::vector<UCSCategory> rows;
    rows.reserve(document.size());
    QSet<QString> seen;
    for (std::size_t i = 0; i < document.size(); ++i) {
        const nlohmann::ordered_json& value = document[i];
        if (!value.is_object())
            return std::unexpected(VessaError::decode("Entry " + std::to_string(i) + " of the UCS catalogue is not an object."));
        auto row = UCSCategory::fromJson(value);
        if (!row)
            return std::unexpected(VessaError::decode("Entry " + std::to_string(i) + " of the UCS catalogue: " +
                                                      row.error().description()));
        // The CatID is the key of categoriesByCatID_, where a second insert would silently replace
        // the first row.
        if (seen.contains(row->catID))
            return std::unexpected(VessaError::decode("The CatID \"" + row->catID.toStdString() +
                                                      "\" appears twice in the UCS catalogue."));
        seen.insert(row->catID);
        rows.push_back(std::move(*row));
    }
    return rows;
}

// Maps each key of the object to its explanation. An empty explanation is accepted; only a value
// that is not a string fails.
Result<QHash<QString, QString>> decodeTopCategories(const nlohmann::ordered_json& document) {
    if (!document.is_object())
        return std::unexpected(VessaError::decode("The UCS top categories are not a JSON object."));
    QHash<QString, QString> result;
    result.reserve(static_cast<qsizetype>(document.size()));
    for (auto it = document.begin(); it != document.end(); ++it) {
        if (!it.value().is_string())
            return std::unexpected(VessaError::decode("The explanation of \"" + it.key() + "\" is not a string."));
        result.insert(QString::fromStdString(it.key()), QString::fromStdString(it.value().get_ref<const std::string&>()));
    }
    return result;
}

// Keeps the values distinct and in the order they were first added. A word that stands in both a
// row's subcategory and its synonyms lists that row once.
template <class List, class T>
void addOnce(List& list, T value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

// The ICU buffer need not end in a NUL, so the length is passed along. The result owns a copy and
// may outlive text.
QString fromUnicodeString(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

icu::UnicodeString toUnicodeString(const QString& text) {
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
}

// A surrogate pair is counted at its high half only, so a character above the BMP counts as 1
// where size() says 2.
qsizetype codePointCount(const QString& text) {
    qsizetype count = 0;
    for (QChar c : text)
        if (!c.isLowSurrogate()) ++count;
    return count;
}

// Shortest first, then code-point order.
bool betterLemma(const QString& candidate, const QString& current) {
    const qsizetype a = codePointCount(candidate), b = codePointCount(current);
    if (a != b) return a < b;
    return codePointLess(candidate, current);
}

} // namespace

UCSManager::Locations UCSManager::defaultLocations() {
    Locations locations;
    locations.categoriesFile = resourcePath(QStringLiteral("UCS_Categories.json"));
    locations.topCategoriesFile = resourcePath(QStringLiteral("UCS_TopCategories.json"));
    // The model's own search order: the user's Models/ first, then the resources'.
    const ModelFiles files(VessaDirectory::appSupportDirectory().toStdString(), resourcesDirectory().toStdString());
    for (const auto* folder : {&files.supportModelsDirectory(), &files.resourceModelsDirectory()})
        if (!folder->empty()) locations.modelDirectories.append(QString::fromStdString(folder->string()));
    return locations;
}

// The first call loads the catalogue on the calling thread. Other threads that call meanwhile wait
// until it is built, as the language guarantees for a local static.
UCSManager& UCSManager::shared() {
    static UCSManager instance(defaultLocations(), guiThreadAlertSink());
    return instance;
}

namespace {
// A number is not handed out again when a manager is destroyed, so a later manager at the same
// address still has a different id. Counting starts at 1, which leaves 0 free.
std::atomic<std::uint64_t> nextManagerId{1};
} // namespace

// A missing or malformed file does not make construction fail: the problem is logged and the
// lookups that depend on it find nothing.
UCSManager::UCSManager(Locations locations, AlertSink alertSink)
    : locations_(std::move(locations)), alertSink_(std::move(alertSink)), id_(nextManagerId++) {
    loadUCSData();
}

UCSManager::~UCSManager() = default;

// The log gets the diagnostic and the description, the alert only the description. With an empty
// sink the failure is just logged.
void UCSManager::reportFailure(const QString& diagnostic, const std::string& description) const {
    diag::failure((diagnostic + QStringLiteral(": ")).toStdString() + description);
    if (alertSink_)
        alertSink_(QStringLiteral("Failed to Load UCS"),
                   QStringLiteral("An unexpected error occurred: ") + QString::fromStdString(description));
}

// Both files must exist before either is read. A missing file is only a warning in the log, while
// one that cannot be read or decoded also raises the alert.
void UCSManager::loadUCSData() {
    if (!QFileInfo(locations_.categoriesFile).isFile()) {
        diag::warning("UCS JSON file not found: " + locations_.categoriesFile.toStdString());
        return;
    }
    if (!QFileInfo(locations_.topCategoriesFile).isFile()) {
        diag::warning("UCS top-category JSON file not found: " + locations_.topCategoriesFile.toStdString());
        return;
    }

    auto document = readJsonFile(locations_.categoriesFile);
    // A read error is passed on as the result of decoding, so the one check below covers both
    // steps.
    auto rows = document ? decodeCategories(*document) : std::unexpected(document.error());
    if (!rows) {
        reportFailure(QStringLiteral("Parsing the UCS JSON failed"), rows.error().description());
        return;
    }
    categoriesByCatID_.reserve(static_cast<qsizetype>(rows->size()));
    // The tables are filled from *rows before it is moved into rows_; after the move it must not
    // be read. The copied rows share their string data with the originals, as QString is
    // copy-on-write.
    for (const UCSCategory& row : *rows) {
        categoriesByCatID_.insert(row.catID, row);
        // First wins; the file has no repeats. ASCII folds as it lower-cases.
        catIDByFold_.insert(isAscii(row.catID) ? KeyArena::key(keys_.lowered(row.catID)) : foldCased(row.catID),
                            row.catID);
    }
    rows_ = std::move(*rows);
    diag::success("Loaded " + std::to_string(rows_.size()) + " UCS category entries");

    auto topDocument = readJsonFile(locations_.topCategoriesFile);
    auto top = topDocument ? decodeTopCategories(*topDocument) : std::unexpected(topDocument.error());
    // By now the rows and the CatID tables are filled, so after a failure here getCategoryInfo
    // still answers, while resolveUCSString and the token lookups find nothing because the indexes
    // are not built.
    if (!top) {
        reportFailure(QStringLiteral("Parsing the UCS JSON failed"), top.error().description());
        return;
    }
    topCategoryExplanations_ = std::move(*top);
    diag::success("Loaded " + std::to_string(topCategoryExplanations_.size()) + " UCS top-category explanations");

    // The indexes store positions in rows_, so rows_ must not be reordered or shortened once this
    // has run.
    buildIndexes(rows_);
    diag::info("⚡️ O(1) inverted UCS index built");
}

// Works in three passes: English keys, Chinese words, then the stems of the English keys. The
// category index holds category numbers and the subcategory index holds row numbers, so their
// values must not be mixed up.
void UCSManager::buildIndexes(const std::vector<UCSCategory>& rows) {
    // English keys in first-seen order (a key shared by two indexes may appear twice).
    std::vector<QString> englishKeys;
    englishKeys.reserve(rows.size() * 16);
    // Every key views keys_: a lookup or an insert copies no characters. A key gets its first
    // value as it is added, so an empty list is a new key.
    auto addEnglish = [&](QHash<QString, IndexList>& index, QStringView key, int value) {
        IndexList& values = index[KeyArena::key(key)];
        if (values.isEmpty()) englishKeys.push_back(KeyArena::key(key));
        addOnce(values, value);
    };

    rowCategory_.reserve(rows.size());
    // Sized once for the whole catalogue (the real one has about 20 words a row).
    const qsizetype rowCount = static_cast<qsizetype>(rows.size());
    ucsSubCategoryIndex_.reserve(rowCount * 16);
    ucsCategoryIndex_.reserve(rowCount / 2);
    ucsExactCatIDIndex_.reserve(rowCount);
    ucsCatIDByLower_.reserve(rowCount);
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const UCSCategory& row = rows[static_cast<std::size_t>(i)];
        // The lower-cased text is stored in keys_, which has to live as long as the indexes whose
        // keys view it.
        const QString lowerID = KeyArena::key(keys_.lowered(row.catID));
        const QString lowerCategory = KeyArena::key(keys_.lowered(row.category));
        const QString lowerShort = KeyArena::key(keys_.lowered(row.catShort));
        ucsCatIDByLower_.insert(lowerID, row.catID);
        ucsCategoryByName_.insert(lowerCategory, row.category);
        ucsCategoryByShort_.insert(lowerShort, row.category);
        // A CatID spelled like its own category or short name is kept out of the exact index, so
        // that word stands for the category as a whole. ucsCatIDByLower_ above still has it, which
        // lets resolveUCSString find the row.
        if (lowerID != lowerCategory && lowerID != lowerShort) {
            ucsExactCatIDIndex_.insert(lowerID, i);
            englishKeys.push_back(lowerID);
        }
        // Rows are visited in file order, so each category's list is in catalogue order.
        ucsCategoryToCatIDsMap_[row.category].append(row.catID);

        // Categories are numbered from 0 as they first appear. Rows of categories A, B, A get 0,
        // 1, 0, which makes rowCategory_ {0, 1, 0} and categoryRows_ {{0, 2}, {1}}.
        auto number = categoryNumberByName_.constFind(row.category);
        if (number == categoryNumberByName_.cend()) {
            // The size is taken before the name is appended, so the number is the name's position
            // in categoryNames_.
            number = categoryNumberByName_.insert(row.category, static_cast<int>(categoryNames_.size()));
            categoryNames_.append(row.category);
        }
        const int categoryNumber = *number;
        rowCategory_.push_back(categoryNumber);
        // A new number is at most one past the last list, so growing by one entry is enough.
        if (categoryRows_.size() <= std::size_t(categoryNumber)) categoryRows_.resize(std::size_t(categoryNumber) + 1);
        categoryRows_[std::size_t(categoryNumber)].push_back(i);
        addEnglish(ucsCategoryIndex_, lowerCategory, categoryNumber);
        addEnglish(ucsCategoryIndex_, lowerShort, categoryNumber);
        // The subcategory's name and its English synonyms feed the same index. Absent synonyms
        // become a null pointer and are skipped.
        for (const QString* english : {&row.subCategory, row.synonyms ? &*row.synonyms : nullptr}) {
            if (!english) continue;
            // The text is lower-cased whole and then cut, so its pieces are views into one arena
            // copy and need no storage of their own.
            const QStringView lower = keys_.lowered(*english);
            forEachAlphanumericPiece(lower, [&](qsizetype start, qsizetype length) {
                addEnglish(ucsSubCategoryIndex_, lower.sliced(start, length), i);
            });
        }
    }

    // Chinese names after every English key is known. Names and synonyms repeat (every row
    // carries its category; 通用 and 杂项 stand in many categories; a subcategory's name is often
    // among its synonyms): each distinct text is segmented once, its words kept as a range of
    // zhWords. The texts are looked up as views of the rows' own strings.
    std::vector<QString> zhWords;
    // Ranges are kept as positions because zhWords may move its elements as it grows. If the first
    // text has two words and the next has one, they get {0, 2} and {2, 1}.
    QHash<QString, std::pair<qsizetype, qsizetype>> segmented; // text → (first word, count)
    segmented.reserve(rowCount * 4);
    UCSLemmatizer& tagger = getThreadLocalTagger();
    auto wordsOf = [&](QStringView text) {
        auto it = segmented.constFind(KeyArena::key(text));
        if (it == segmented.cend()) {
            const qsizetype first = static_cast<qsizetype>(zhWords.size());
            tagger.forEachWord(text, [&](qsizetype start, qsizetype length) {
                zhWords.push_back(KeyArena::key(keys_.lowered(text.sliced(start, length))));
            });
            it = segmented.insert(KeyArena::key(text), {first, static_cast<qsizetype>(zhWords.size()) - first});
        }
        // The span is good only until the next call that adds words, which may reallocate zhWords.
        // The loops below finish with one span before they ask for another.
        return std::span<const QString>(zhWords.data() + it->first, static_cast<std::size_t>(it->second));
    };
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const UCSCategory& row = rows[static_cast<std::size_t>(i)];
        // Chinese words go straight into the index and not through addEnglish, so they are not
        // stemmed and cannot become a lemma.
        for (const QString& token : wordsOf(row.categoryZh))
            addOnce(ucsCategoryIndex_[token], rowCategory_[static_cast<std::size_t>(i)]);
        for (const QString& token : wordsOf(row.subCategoryZh)) addOnce(ucsSubCategoryIndex_[token], i);
        if (!row.synonymsZh) continue;
        // "、" ends a word on both sides, so each synonym of the list segments as it would within it.
        const QStringView list = *row.synonymsZh;
        qsizetype start = 0;
        // k runs one past the end so that the last synonym is closed without a separator after it.
        // For "风、雨", k = 1 yields the piece at 0 and k = 3 the piece at 2. Two separators in a row
        // give an empty piece, which is skipped.
        for (qsizetype k = 0; k <= list.size(); ++k) {
            if (k < list.size() && list[k] != u'、') continue;
            if (k > start)
                for (const QString& token : wordsOf(list.sliced(start, k - start))) addOnce(ucsSubCategoryIndex_[token], i);
            start = k + 1;
        }
    }

    // Every English key is stemmed once, so a word's lemma at inference time is one stem and
    // one lookup.
    std::vector<std::pair<std::size_t, std::size_t>> stems; // (offset, length) in the arena, per key
    stems.reserve(englishKeys.size());
    std::string utf8;
    stemArena_.reserve(englishKeys.size() * 8);
    for (const QString& key : englishKeys) {
        toUtf8(key, utf8);
        // The stem is valid only until the next call to the stemmer, so it is copied into the
        // arena at once.
        const std::string_view stem = tagger.stem(utf8);
        stems.emplace_back(stemArena_.size(), stem.size());
        stemArena_.append(stem);
    }
    lemmaByStem_.reserve(static_cast<qsizetype>(englishKeys.size()));
    // This is a separate loop because the hash keys point into stemArena_, which may move while it
    // is still being appended to. Once the keys exist, the arena must not change.
    for (std::size_t k = 0; k < englishKeys.size(); ++k) {
        const QByteArray stem = QByteArray::fromRawData(stemArena_.data() + stems[k].first,
                                                        static_cast<qsizetype>(stems[k].second));
        // Among keys with the same stem the better one stays. If "creaks" comes first and "creak"
        // follows, both stem to "creak" and the shorter key replaces the longer. A key listed
        // twice changes nothing, as it is not better than itself.
        const auto it = lemmaByStem_.find(stem);
        if (it == lemmaByStem_.end()) lemmaByStem_.insert(stem, englishKeys[k]);
        else if (betterLemma(englishKeys[k], *it)) *it = englishKeys[k];
    }
}

// Only the last extension goes: "a.tar.gz" becomes "a.tar". A dot at position 0 does not count, so
// ".hidden" stays whole instead of becoming empty.
QString UCSManager::removingLastExtension(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot > 0 ? fileName.left(dot) : fileName;
}

namespace {

// No character of ASCII but A-Z, and none of U+3000..U+9FFF (CJK punctuation, kana, ideographs:
// all the Chinese fields hold), has a root lower-case mapping, so such text needs no ICU call.
bool lowerCasesByAsciiRule(QStringView text) {
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // Accented letters such as "É" and the surrogates of characters above the BMP fall outside
        // both ranges and are left to ICU.
        if (u >= 0x80 && (u < 0x3000 || u > 0x9FFF)) return false;
    }
    return true;
}

// Correct only for text that lowerCasesByAsciiRule accepts, since other letters are copied
// unchanged. out needs room for text.size() characters and gets no terminator.
void lowerAsciiInto(QStringView text, QChar* out) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        out[i] = QChar(c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c);
    }
}

} // namespace

// Both branches give the root locale's result, so keys do not depend on the user's language
// settings. The index keys and the text looked up in them must be lower-cased by the same rule.
QString UCSManager::lowerCased(QStringView text) {
    if (lowerCasesByAsciiRule(text)) {
        QString lower(text.size(), Qt::Uninitialized);
        lowerAsciiInto(text, lower.data());
        return lower;
    }
    icu::UnicodeString unicode(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
    unicode.toLower(icu::Locale::getRoot());
    return fromUnicodeString(unicode);
}

// Case folding goes further than lower-casing outside ASCII: "ß" folds to "ss" but is already
// lower case. Keys made by one must not be looked up with the other unless they are ASCII.
QString UCSManager::foldCased(const QString& text) {
    if (isAscii(text)) return text.toLower();
    icu::UnicodeString unicode = toUnicodeString(text);
    unicode.foldCase(U_FOLD_CASE_DEFAULT);
    return fromUnicodeString(unicode);
}

// Returns uninitialised room that the caller must fill. Earlier blocks are neither moved nor freed
// when a new one is added, so views handed out before stay valid.
QChar* UCSManager::KeyArena::allocate(qsizetype size) {
    if (blocks_.empty() || capacity_ - used_ < size) {
        // Blocks large enough that the real catalogue needs a handful.
        constexpr qsizetype kBlock = 64 * 1024;
        // What is left of the old block is given up: with 65530 of 65536 characters used, a
        // request for 10 starts a new block. A text larger than the usual block gets one of
        // exactly its own size.
        const qsizetype capacity = std::max(kBlock, size);
        blocks_.push_back(std::make_unique_for_overwrite<QChar[]>(static_cast<std::size_t>(capacity)));
        used_ = 0;
        capacity_ = capacity;
    }
    QChar* at = blocks_.back().get() + used_;
    used_ += size;
    return at;
}

QStringView UCSManager::KeyArena::lowered(QStringView text) {
    if (lowerCasesByAsciiRule(text)) {
        QChar* out = allocate(text.size());
        lowerAsciiInto(text, out);
        return {out, text.size()};
    }
    // Lower-casing can change the length, as "İ" becomes "i" and a combining dot, so the room is
    // taken only once the result is known.
    const QString lower = lowerCased(text);
    QChar* out = allocate(lower.size());
    std::copy(lower.cbegin(), lower.cend(), out);
    return {out, lower.size()};
}

QStringList UCSManager::splitAlphanumeric(const QString& text) {
    QStringList pieces;
    forEachAlphanumericPiece(text, [&](qsizetype start, qsizetype length) { pieces.append(text.mid(start, length)); });
    return pieces;
}

// Segments and lower-cases just as buildIndexes does for the Chinese fields, so the tokens can be
// looked up in its indexes.
QStringList UCSManager::tokenizeZh(const QString& text) {
    QStringList tokens;
    getThreadLocalTagger().forEachWord(
        text, [&](qsizetype start, qsizetype length) { tokens.append(lowerCased(QStringView(text).sliced(start, length))); });
    return tokens;
}

// Built on a thread's first call and kept until that thread ends. The reference must not be passed
// to another thread, and the first call throws if the word iterator or the stemmer cannot be
// created.
UCSLemmatizer& UCSManager::getThreadLocalTagger() {
    thread_local UCSLemmatizer tagger;
    return tagger;
}

// Null means that no English key of the catalogue shares the word's stem. Otherwise the pointer
// leads into lemmaByStem_ and holds only while that table is unchanged.
const QString* UCSManager::lemmaFor(UCSLemmatizer& tagger, std::string_view lowerWordUtf8) const {
    if (lemmaByStem_.empty()) return nullptr;
    const std::string_view stem = tagger.stem(lowerWordUtf8);
    // The lookup key views the stemmer's own buffer without copying, so the search has to finish
    // before the tagger stems another word.
    const auto it = lemmaByStem_.constFind(QByteArray::fromRawData(stem.data(), static_cast<qsizetype>(stem.size())));
    return it == lemmaByStem_.cend() ? nullptr : &*it;
}

std::optional<UCSCategory> UCSManager::getCategoryInfo(const QString& catID) const {
    // The exact spelling is tried first, which saves folding. Otherwise "AIRBLOW" and "AIRBlow"
    // both fold to "airblow", and the row is fetched by the catalogue's spelling.
    if (const auto it = categoriesByCatID_.constFind(catID); it != categoriesByCatID_.cend()) return *it;
    if (const auto folded = catIDByFold_.constFind(foldCased(catID)); folded != catIDByFold_.cend())
        return categoriesByCatID_.value(*folded);
    return std::nullopt;
}

// The name must match the catalogue's spelling, case included. An unknown category gives no value,
// not an empty list.
std::optional<QStringList> UCSManager::parentCatIDs(const QString& category) const {
    if (const auto it = ucsCategoryToCatIDsMap_.constFind(category); it != ucsCategoryToCatIDsMap_.cend()) return *it;
    return std::nullopt;
}

// The key must already be lower-cased. A CatID that equals its own category or short name is not
// found here, since buildIndexes leaves it out.
std::optional<QString> UCSManager::exactCatIDFor(const QString& key) const {
    if (const auto it = ucsExactCatIDIndex_.constFind(key); it != ucsExactCatIDIndex_.cend())
        return rows_[static_cast<std::size_t>(*it)].catID;
    return std::nullopt;
}

// Expects a lower-cased token. An unknown one gives an empty list, and the numbers found are
// positions in categoryNames_.
QStringList UCSManager::categoriesForToken(const QString& token) const {
    QStringList names;
    for (int category : ucsCategoryIndex_.value(token)) names.append(categoryNames_[category]);
    return names;
}

// Here the numbers are positions in rows_, unlike the category numbers used by categoriesForToken.
QStringList UCSManager::catIDsForToken(const QString& token) const {
    QStringList catIDs;
    for (int row : ucsSubCategoryIndex_.value(token)) catIDs.append(rows_[static_cast<std::size_t>(row)].catID);
    return catIDs;
}

// Tries the CatID first, then the full category name, then the short name, so a text that is both
// a CatID and a category name resolves to the single row. Case and surrounding spaces do not
// matter.
std::optional<UCSStringResolution> UCSManager::resolveUCSString(const QString& text) const {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    const QString key = lowerCased(trimmed);
    if (const auto id = ucsCatIDByLower_.constFind(key); id != ucsCatIDByLower_.cend()) {
        // The lower-case table gives the catalogue's own spelling, which is the key this table
        // needs.
        if (const auto row = categoriesByCatID_.constFind(*id); row != categoriesByCatID_.cend())
            return UCSExactChild{*row};
    }
    // Both tables lead to the category's full name, so a short name returns the same category and
    // CatIDs as the name itself.
    for (const QHash<QString, QString>* byKey : {&ucsCategoryByName_, &ucsCategoryByShort_}) {
        const auto name = byKey->constFind(key);
        if (name == byKey->cend()) continue;
        if (const auto ids = ucsCategoryToCatIDsMap_.constFind(*name); ids != ucsCategoryToCatIDsMap_.cend())
            return UCSParentCategory{*name, *ids};
    }
    return std::nullopt;
}

} // namespace vessa
