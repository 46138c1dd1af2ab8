// Loading the catalogue, its lookup indexes and the lookups themselves.
#include "Services/Metadata/UCSManager.h"

#include "Extensions/Diagnostics.h"
#include "Extensions/Resources.h"
#include "Extensions/VessaDirectory.h"
#include "Services/Metadata/UCSAlert.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace vessa {

namespace {

// The catalogue is well under a megabyte; anything far larger is not a catalogue and is refused
// before it is read.
constexpr qint64 kMaxCatalogueBytes = 64LL * 1024 * 1024;

Result<QJsonDocument> readJsonFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(VessaError::io("Cannot read " + path.toStdString() + ": " +
                                              file.errorString().toStdString()));
    if (file.size() > kMaxCatalogueBytes)
        return std::unexpected(VessaError::decode("The file " + path.toStdString() + " is too large."));
    const QByteArray data = file.readAll();
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        return std::unexpected(VessaError::decode("The data couldn’t be read because it isn’t in the correct format (" +
                                                  error.errorString().toStdString() + " at offset " +
                                                  std::to_string(error.offset) + ")."));
    return document;
}

Result<std::vector<UCSCategory>> decodeCategories(const QJsonDocument& document) {
    if (!document.isArray())
        return std::unexpected(VessaError::decode("The UCS catalogue is not a JSON array."));
    const QJsonArray array = document.array();
    std::vector<UCSCategory> rows;
    rows.reserve(static_cast<std::size_t>(array.size()));
    QSet<QString> seen;
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue value = array.at(i);
        if (!value.isObject())
            return std::unexpected(VessaError::decode("Entry " + std::to_string(i) + " of the UCS catalogue is not an object."));
        auto row = UCSCategory::fromJson(value.toObject());
        if (!row)
            return std::unexpected(VessaError::decode("Entry " + std::to_string(i) + " of the UCS catalogue: " +
                                                      row.error().description()));
        if (seen.contains(row->catID))
            return std::unexpected(VessaError::decode("The CatID \"" + row->catID.toStdString() +
                                                      "\" appears twice in the UCS catalogue."));
        seen.insert(row->catID);
        rows.push_back(std::move(*row));
    }
    return rows;
}

Result<QHash<QString, QString>> decodeTopCategories(const QJsonDocument& document) {
    if (!document.isObject())
        return std::unexpected(VessaError::decode("The UCS top categories are not a JSON object."));
    const QJsonObject object = document.object();
    QHash<QString, QString> result;
    result.reserve(object.size());
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return std::unexpected(VessaError::decode("The explanation of \"" + it.key().toStdString() +
                                                      "\" is not a string."));
        result.insert(it.key(), it.value().toString());
    }
    return result;
}

template <class T>
void addOnce(std::vector<T>& list, T value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

bool isAscii(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0x80) return false;
    return true;
}

QString fromUnicodeString(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

icu::UnicodeString toUnicodeString(const QString& text) {
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
}

// Shortest first, then code-point order (which UTF-8 byte order is).
bool betterLemma(const QString& candidate, const QString& current) {
    const qsizetype a = candidate.toUcs4().size(), b = current.toUcs4().size();
    if (a != b) return a < b;
    return candidate.toUtf8() < current.toUtf8();
}

} // namespace

UCSManager::Locations UCSManager::defaultLocations() {
    Locations locations;
    locations.categoriesFile = resourcePath(QStringLiteral("UCS_Categories.json"));
    locations.topCategoriesFile = resourcePath(QStringLiteral("UCS_TopCategories.json"));
    locations.modelDirectories = {QDir(VessaDirectory::appSupportDirectory()).filePath(QStringLiteral("Models")),
                                  resourcePath(QStringLiteral("Models"))};
    return locations;
}

UCSManager& UCSManager::shared() {
    static UCSManager instance(defaultLocations(), guiThreadAlertSink());
    return instance;
}

UCSManager::UCSManager(Locations locations, AlertSink alertSink)
    : locations_(std::move(locations)), alertSink_(std::move(alertSink)) {
    loadUCSData();
}

UCSManager::~UCSManager() = default;

void UCSManager::reportFailure(const QString& diagnostic, const std::string& description) const {
    diag::failure((diagnostic + QStringLiteral(": ")).toStdString() + description);
    if (alertSink_)
        alertSink_(QStringLiteral("Failed to Load UCS"),
                   QStringLiteral("An unexpected error occurred: ") + QString::fromStdString(description));
}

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
    auto rows = document ? decodeCategories(*document) : std::unexpected(document.error());
    if (!rows) {
        reportFailure(QStringLiteral("Parsing the UCS JSON failed"), rows.error().description());
        return;
    }
    categoriesByCatID_.reserve(static_cast<qsizetype>(rows->size()));
    for (const UCSCategory& row : *rows) {
        categoriesByCatID_.insert(row.catID, row);
        catIDByFold_.insert(foldCased(row.catID), row.catID); // first wins; the file has no repeats
    }
    rows_ = std::move(*rows);
    diag::success("Loaded " + std::to_string(rows_.size()) + " UCS category entries");

    auto topDocument = readJsonFile(locations_.topCategoriesFile);
    auto top = topDocument ? decodeTopCategories(*topDocument) : std::unexpected(topDocument.error());
    if (!top) {
        reportFailure(QStringLiteral("Parsing the UCS JSON failed"), top.error().description());
        return;
    }
    topCategoryExplanations_ = std::move(*top);
    diag::success("Loaded " + std::to_string(topCategoryExplanations_.size()) + " UCS top-category explanations");

    buildIndexes(rows_);
    diag::info("⚡️ O(1) inverted UCS index built");
}

void UCSManager::buildIndexes(const std::vector<UCSCategory>& rows) {
    QSet<QString> englishKeys;
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const UCSCategory& row = rows[static_cast<std::size_t>(i)];
        const QString lowerID = lowerCased(row.catID);
        const QString lowerCategory = lowerCased(row.category);
        const QString lowerShort = lowerCased(row.catShort);
        ucsCatIDByLower_.insert(lowerID, row.catID);
        ucsCategoryByName_.insert(lowerCategory, row.category);
        ucsCategoryByShort_.insert(lowerShort, row.category);
        if (lowerID != lowerCategory && lowerID != lowerShort) {
            ucsExactCatIDIndex_.insert(lowerID, i);
            englishKeys.insert(lowerID);
        }
        ucsCategoryToCatIDsMap_[row.category].append(row.catID);

        auto number = categoryNumberByName_.constFind(row.category);
        if (number == categoryNumberByName_.cend()) {
            number = categoryNumberByName_.insert(row.category, static_cast<int>(categoryNames_.size()));
            categoryNames_.append(row.category);
        }
        const int categoryNumber = *number;
        rowCategory_.push_back(categoryNumber);
        addOnce(ucsCategoryIndex_[lowerCategory], categoryNumber);
        addOnce(ucsCategoryIndex_[lowerShort], categoryNumber);
        englishKeys.insert(lowerCategory);
        englishKeys.insert(lowerShort);
        for (const QString& token : tokenizeZh(row.categoryZh)) addOnce(ucsCategoryIndex_[token], categoryNumber);

        for (const QString* english : {&row.subCategory, row.synonyms ? &*row.synonyms : nullptr}) {
            if (!english) continue;
            for (const QString& word : splitAlphanumeric(lowerCased(*english))) {
                addOnce(ucsSubCategoryIndex_[word], i);
                englishKeys.insert(word);
            }
        }
        for (const QString* chinese : {&row.subCategoryZh, row.synonymsZh ? &*row.synonymsZh : nullptr}) {
            if (!chinese) continue;
            for (const QString& token : tokenizeZh(*chinese)) addOnce(ucsSubCategoryIndex_[token], i);
        }
    }

    // Every English key is stemmed once, so a word's lemma at inference time is one stem and
    // one lookup.
    UCSLemmatizer& tagger = getThreadLocalTagger();
    for (const QString& key : englishKeys) {
        auto [it, inserted] = lemmaByStem_.try_emplace(tagger.stem(key.toUtf8().toStdString()), key);
        if (!inserted && betterLemma(key, it->second)) it->second = key;
    }
}

QString UCSManager::removingLastExtension(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot > 0 ? fileName.left(dot) : fileName;
}

QString UCSManager::lowerCased(const QString& text) {
    if (isAscii(text)) return text.toLower(); // ASCII: the root mapping is A-Z → a-z
    icu::UnicodeString unicode = toUnicodeString(text);
    unicode.toLower(icu::Locale::getRoot());
    return fromUnicodeString(unicode);
}

QString UCSManager::foldCased(const QString& text) {
    if (isAscii(text)) return text.toLower();
    icu::UnicodeString unicode = toUnicodeString(text);
    unicode.foldCase(U_FOLD_CASE_DEFAULT);
    return fromUnicodeString(unicode);
}

QStringList UCSManager::splitAlphanumeric(const QString& text) {
    QStringList pieces;
    qsizetype start = 0;
    forEachCodePoint(text, [&](char32_t code, qsizetype position, qsizetype next) {
        switch (QChar::category(code)) {
        case QChar::Letter_Uppercase:
        case QChar::Letter_Lowercase:
        case QChar::Letter_Titlecase:
        case QChar::Letter_Modifier:
        case QChar::Letter_Other:
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
        case QChar::Number_DecimalDigit:
        case QChar::Number_Letter:
        case QChar::Number_Other:
            return;
        default:
            if (position > start) pieces.append(text.mid(start, position - start));
            start = next;
        }
    });
    if (text.size() > start) pieces.append(text.mid(start));
    return pieces;
}

QStringList UCSManager::tokenizeZh(const QString& text) {
    QStringList tokens;
    getThreadLocalTagger().forEachWord(
        text, [&](qsizetype start, qsizetype length) { tokens.append(lowerCased(text.mid(start, length))); });
    return tokens;
}

UCSLemmatizer& UCSManager::getThreadLocalTagger() {
    thread_local UCSLemmatizer tagger;
    return tagger;
}

std::optional<QString> UCSManager::lemmaOf(UCSLemmatizer& tagger, const QString& lowerWord) const {
    if (lemmaByStem_.empty()) return std::nullopt;
    const auto it = lemmaByStem_.find(tagger.stem(lowerWord.toUtf8().toStdString()));
    if (it == lemmaByStem_.end()) return std::nullopt;
    return it->second;
}

std::optional<UCSCategory> UCSManager::getCategoryInfo(const QString& catID) const {
    if (const auto it = categoriesByCatID_.constFind(catID); it != categoriesByCatID_.cend()) return *it;
    if (const auto folded = catIDByFold_.constFind(foldCased(catID)); folded != catIDByFold_.cend())
        return categoriesByCatID_.value(*folded);
    return std::nullopt;
}

std::optional<QStringList> UCSManager::parentCatIDs(const QString& category) const {
    if (const auto it = ucsCategoryToCatIDsMap_.constFind(category); it != ucsCategoryToCatIDsMap_.cend()) return *it;
    return std::nullopt;
}

std::optional<QString> UCSManager::exactCatIDFor(const QString& key) const {
    if (const auto it = ucsExactCatIDIndex_.constFind(key); it != ucsExactCatIDIndex_.cend())
        return rows_[static_cast<std::size_t>(*it)].catID;
    return std::nullopt;
}

QStringList UCSManager::categoriesForToken(const QString& token) const {
    QStringList names;
    for (int category : ucsCategoryIndex_.value(token)) names.append(categoryNames_[category]);
    return names;
}

QStringList UCSManager::catIDsForToken(const QString& token) const {
    QStringList catIDs;
    for (int row : ucsSubCategoryIndex_.value(token)) catIDs.append(rows_[static_cast<std::size_t>(row)].catID);
    return catIDs;
}

std::optional<UCSStringResolution> UCSManager::resolveUCSString(const QString& text) const {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    const QString key = lowerCased(trimmed);
    if (const auto id = ucsCatIDByLower_.constFind(key); id != ucsCatIDByLower_.cend()) {
        if (const auto row = categoriesByCatID_.constFind(*id); row != categoriesByCatID_.cend())
            return UCSExactChild{*row};
    }
    for (const QHash<QString, QString>* byKey : {&ucsCategoryByName_, &ucsCategoryByShort_}) {
        const auto name = byKey->constFind(key);
        if (name == byKey->cend()) continue;
        if (const auto ids = ucsCategoryToCatIDsMap_.constFind(*name); ids != ucsCategoryToCatIDsMap_.cend())
            return UCSParentCategory{*name, *ids};
    }
    return std::nullopt;
}

} // namespace vessa
