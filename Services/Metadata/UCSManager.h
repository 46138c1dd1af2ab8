// UCSManager: the UCS catalogue in memory and every question about it. Lookups by CatID,
// category name and short code; the UCS file-name and bext grammars; inference of a CatID from
// text (inverted indexes, stems) and from audio (the semantic matrix). The catalogue and its
// indexes are fixed after construction and read from any thread; the matrix is loaded lazily
// and published as one immutable snapshot.
#pragma once

#include "DataModels/AudioAsset.h"
#include "Services/Glap/TextEmbedder.h"
#include "Services/Metadata/UCSCategory.h"
#include "Services/Metadata/UCSLemmatizer.h"

#include <QDateTime>
#include <QByteArray>
#include <QHash>
#include <QVarLengthArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vessa {

// The semantic matrix with its row map, as one value: rows × 1024 floats, row i ↔ catIDs[i].
struct UCSMatrix {
    std::vector<float> values;
    QStringList catIDs;
    std::size_t rows() const { return static_cast<std::size_t>(catIDs.size()); }
};

// What text inference found: a CatID named with confidence, or the CatIDs the text points to.
struct UCSTextInference {
    std::optional<QString> exactCatID;
    std::optional<QSet<QString>> candidates;
    bool operator==(const UCSTextInference&) const = default;
};

class UCSManager {
public:
    // Receives a user-facing failure (title, message). The shared instance's sink shows it with
    // the application's alert on the GUI thread; tests pass their own.
    using AlertSink = std::function<void(const QString& title, const QString& message)>;

    struct Locations {
        QString categoriesFile;       // UCS_Categories.json
        QString topCategoriesFile;    // UCS_TopCategories.json
        QStringList modelDirectories; // searched in order for ucs_map.json + ucs_matrix.bin
    };

    static constexpr std::size_t kMatrixColumns = Embeddings::kDimension;

    // The process-wide catalogue from the app's resources, loaded on first use (thread-safe).
    static UCSManager& shared();
    // Where the shared instance reads: the resources' catalogue; the matrix from the support
    // folder's Models/, then the resources' Models/.
    static Locations defaultLocations();

    UCSManager(Locations locations, AlertSink alertSink);
    ~UCSManager();
    UCSManager(const UCSManager&) = delete;
    UCSManager& operator=(const UCSManager&) = delete;

    // ---- Catalogue ----
    const QHash<QString, UCSCategory>& categoriesByCatID() const { return categoriesByCatID_; }
    const QHash<QString, QString>& topCategoryExplanations() const { return topCategoryExplanations_; }
    const Locations& locations() const { return locations_; }
    // The rows in catalogue order (empty unless both files loaded).
    const std::vector<UCSCategory>& rows() const { return rows_; }

    // Exact CatID first, then ignoring case (the catalogue's spelling is returned).
    std::optional<UCSCategory> getCategoryInfo(const QString& catID) const;
    // The CatIDs of a category, by its exact (case-sensitive) name.
    std::optional<QStringList> parentCatIDs(const QString& category) const;
    // A CatID, a category name or a short code, in that order of precedence, ignoring case.
    std::optional<UCSStringResolution> resolveUCSString(const QString& text) const;

    // The inverted indexes, read by key: the CatID of an exact-CatID key, the category names of
    // a category token, the CatIDs of a subcategory token.
    std::optional<QString> exactCatIDFor(const QString& key) const;
    QStringList categoriesForToken(const QString& token) const;
    QStringList catIDsForToken(const QString& token) const;

    // ---- File-name and bext grammars ----
    std::optional<UCSParsedResult> parseFilename(const QString& fileName) const;
    std::optional<UCSParsedResult> parseBEXTDescription(const QString& description,
                                                        const std::optional<QString>& originator,
                                                        const std::optional<QString>& originatorReference) const;
    static std::optional<QString> generateUCSFilename(const std::optional<QString>& catID,
                                                      const std::optional<QString>& fxName,
                                                      const std::optional<QString>& creatorID,
                                                      const std::optional<QString>& sourceID,
                                                      const std::optional<QString>& userCategory,
                                                      const std::optional<QString>& vendorCategory,
                                                      const std::optional<QString>& userData);
    // Stores the trimmed value when it is not blank and the field is blank (or force); returns
    // whether the field changed.
    static bool fillField(std::optional<QString>& field, const std::optional<QString>& value, bool force);
    static bool fillField(std::optional<QString> AudioAsset::*field, const std::optional<QString>& value, bool force,
                          AudioAsset& asset) {
        return fillField(asset.*field, value, force);
    }
    // Fills the asset's blank UCS fields from a parse; true when any changed.
    static bool applyParsed(const UCSParsedResult& parsed, AudioAsset& asset);

    // ---- Inference ----
    // Fills the asset's UCS fields by trust: UCS file name, bext, plain metadata, then a CatID
    // from text or from the audio vectors (rows × 1024, may be null).
    // Returns true when the caller should store the asset (always after a UCS file name).
    bool autofillUCS(AudioAsset& asset, const std::optional<QString>& contextString, bool overrideExisting,
                     const Embeddings* audioVectors, const std::optional<UCSParsedResult>& bextParsed,
                     bool strict) const;
    UCSTextInference extractUCSFromText(const QString& text) const;
    // The CatID whose matrix row best matches any of the vectors, within the allowed CatIDs
    // (all when absent), or nothing when the matrix is not loaded or the match is not confident.
    std::optional<QString> inferUCSCategory(const Embeddings& audioVectors,
                                            const std::optional<QSet<QString>>& allowedCatIDs) const;
    // The calling thread's word segmenter and stemmer.
    static UCSLemmatizer& getThreadLocalTagger();

    // ---- Semantic matrix ----
    // Makes the matrix available (the first model folder holding both files is read). False when
    // it is missing (one ⚠️ per instance) or unusable: undecodable, mismatched in size, holding a
    // non-finite value (one alert per instance; the pair is read again only once its files'
    // sizes or times change). Thread-safe; the result is published as one snapshot.
    bool loadUCSMatrix() const;
    // The loaded matrix, or null.
    std::shared_ptr<const UCSMatrix> matrix() const;
    // Drops the loaded snapshot (and the memory of a missing or failed pair), so that the next
    // loadUCSMatrix() reads the files again: called after new files were written.
    void reloadUCSMatrix() const;
    // Told the rows embedded so far and the total after each batch; false stops the run.
    using MatrixProgress = std::function<bool(std::size_t done, std::size_t total)>;
    // Embeds one prompt per catalogue row with the text tower and writes ucs_matrix.bin, then
    // ucs_map.json, atomically into outDir. Nothing is written when any batch fails or the
    // progress callback stops the run.
    Result<void> calculateUCSMatrix(TextEmbedder& embedder, const QString& outDir,
                                    const MatrixProgress& progress = {}) const;
    // The prompt of one row: "The sound of <subcategory> <category>. <explanation>".
    static std::string matrixPrompt(const UCSCategory& row);

    // ---- Text helpers shared with the browse model and tests ----
    // "Creak.wav" → "Creak": the text before the last "." unless that "." is the first character.
    static QString removingLastExtension(const QString& fileName);
    static QString lowerCased(QStringView text);      // ICU root lower-case mapping
    static QString foldCased(const QString& text);    // ICU default case folding
    // Splits lower-cased text at every code point outside the letters, marks and numbers.
    static QStringList splitAlphanumeric(const QString& text);
    // The same pieces as visit(start, length), without a copy of each.
    template <class Visit>
    static void forEachAlphanumericPiece(QStringView text, Visit&& visit);
    // ICU word tokens (rule status ≥ UBRK_WORD_NONE_LIMIT), lower-cased.
    static QStringList tokenizeZh(const QString& text);
private:
    // One token of a word (its lemma, or the word itself) with what the indexes hold for it.
    struct ResolvedToken {
        int exactRow;                        // -1: not an exact CatID
        const QVarLengthArray<int, 4>* categories;    // null: no category
        const QVarLengthArray<int, 4>* subcategories; // null: no subcategory
    };
    using WordTokens = QVarLengthArray<ResolvedToken, 2>; // empty: the word is skipped
    // Words are looked up in the memo as they stand in the text, without a copy or Qt's keyed
    // hash (a short word is hashed several times faster by the standard library's).
    struct WordHash {
        using is_transparent = void;
        std::size_t operator()(std::u16string_view word) const noexcept {
            return std::hash<std::u16string_view>{}(word);
        }
    };
    struct WordMemo {
        std::uint64_t owner = 0;
        std::unordered_map<std::u16string, WordTokens, WordHash, std::equal_to<>> words;
    };
    // Lower-cases, stems and looks up one word as it stands in the text.
    WordTokens resolveWord(UCSLemmatizer& tagger, QStringView raw, std::string& utf8) const;

    // The stem of a lower-cased English word mapped to the shortest (then smallest) index word
    // with that stem; null when no index word shares it.
    const QString* lemmaFor(UCSLemmatizer& tagger, std::string_view lowerWordUtf8) const;

    // Holds the characters of the index keys. The keys are QStrings over it (fromRawData), so
    // the indexes hold no allocation or reference count per key, and freeing them frees a few
    // blocks. A block never moves once allocated. Keys are only hashed and compared: utf16()
    // on one would copy it.
    class KeyArena {
    public:
        // The root lower-case form of text, stored here.
        QStringView lowered(QStringView text);
        static QString key(QStringView stored) { return QString::fromRawData(stored.data(), stored.size()); }

    private:
        QChar* allocate(qsizetype size);
        std::vector<std::unique_ptr<QChar[]>> blocks_;
        qsizetype used_ = 0, capacity_ = 0;
    };

    struct MatrixFileState {
        QString mapPath, matrixPath;
        qint64 mapSize = -1, matrixSize = -1;
        QDateTime mapModified, matrixModified;
        bool operator==(const MatrixFileState&) const = default;
    };

    void loadUCSData();
    void buildIndexes(const std::vector<UCSCategory>& rows);
    void reportFailure(const QString& diagnostic, const std::string& description) const;
    Result<std::shared_ptr<const UCSMatrix>> readMatrix(const MatrixFileState& files) const;
    std::optional<MatrixFileState> locateMatrixFiles() const;

    Locations locations_;
    AlertSink alertSink_;
    const std::uint64_t id_; // unique per instance, for per-thread caches

    KeyArena keys_; // before every index that views it
    std::vector<UCSCategory> rows_;
    QHash<QString, UCSCategory> categoriesByCatID_;
    QHash<QString, QString> topCategoryExplanations_;
    // Index values are row numbers (subcategories) or category numbers, in insertion order.
    QHash<QString, int> ucsExactCatIDIndex_;
    // Most tokens lead to a handful of entries: kept inline, without a heap block per key.
    using IndexList = QVarLengthArray<int, 4>;
    QHash<QString, IndexList> ucsCategoryIndex_;
    QHash<QString, IndexList> ucsSubCategoryIndex_;
    QStringList categoryNames_;                      // category number → name (as spelled)
    std::vector<int> rowCategory_;                   // row → category number
    std::vector<std::vector<int>> categoryRows_;     // category number → its rows, in order
    QHash<QString, QStringList> ucsCategoryToCatIDsMap_;
    QHash<QString, QString> ucsCatIDByLower_;
    QHash<QString, QString> ucsCategoryByName_;
    QHash<QString, QString> ucsCategoryByShort_;
    QHash<QString, QString> catIDByFold_;            // case-folded CatID → CatID (first wins)
    QHash<QString, int> categoryNumberByName_;
    // Stem → lemma. The keys view stemArena_ (filled once at load, never changed after), so a
    // lookup needs no copy of the stem.
    std::string stemArena_;
    QHash<QByteArray, QString> lemmaByStem_;

    mutable std::mutex matrixMutex_;
    mutable std::shared_ptr<const UCSMatrix> matrix_;
    mutable std::optional<MatrixFileState> failedFiles_;
    mutable bool alertedMatrixFailure_ = false;
    mutable bool warnedMatrixMissing_ = false;
};

template <class Visit>
void UCSManager::forEachAlphanumericPiece(QStringView text, Visit&& visit) {
    qsizetype start = 0;
    if (isAscii(text)) {
        // In ASCII the letters, marks and numbers are exactly A-Z, a-z and 0-9.
        for (qsizetype i = 0; i <= text.size(); ++i) {
            const char16_t c = i < text.size() ? text[i].unicode() : u' ';
            const bool alnum = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
            if (alnum) continue;
            if (i > start) visit(start, i - start);
            start = i + 1;
        }
        return;
    }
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
            if (position > start) visit(start, position - start);
            start = next;
        }
    });
    if (text.size() > start) visit(start, text.size() - start);
}

} // namespace vessa
