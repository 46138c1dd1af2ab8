// Autofill of an asset's UCS fields, text inference over the inverted indexes and audio
// inference against the semantic matrix.
#include "Services/Metadata/UCSManager.h"

#include "Extensions/Diagnostics.h"

#include <Eigen/Core>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <locale.h>

namespace vessa {

namespace {

using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

bool isEmpty(const std::optional<QString>& value) { return !value || value->isEmpty(); }


// Whether the whole token reads as a C floating-point number (digits, hex floats, inf, nan),
// independent of the process locale.
bool readsAsNumber(const QString& token, std::string& utf8) {
    if (token.isEmpty()) return false;
    // Only these can start a number for strtod (words hold no leading spaces); most words stop here.
    const char16_t first = token.front().unicode();
    const bool candidate = (first >= u'0' && first <= u'9') || first == u'+' || first == u'-' || first == u'.' ||
                           first == u'i' || first == u'I' || first == u'n' || first == u'N';
    if (!candidate) return false;
    toUtf8(token, utf8);
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    char* end = nullptr;
    strtod_l(utf8.c_str(), &end, cLocale);
    return end == utf8.c_str() + utf8.size();
}

constexpr qsizetype kMaxMemoWords = 8192;

// The last candidate set a thread built: for which catalogue, from which rows (in the order
// they were found).
struct CandidateMemo {
    std::uint64_t owner = 0;
    std::vector<int> rows;
    QSet<QString> set;
};

bool isShortLatinToken(const QString& lemma) {
    qsizetype codePoints = 0;
    bool latin = false;
    for (qsizetype i = 0; i < lemma.size(); ++i) {
        const char16_t c = lemma[i].unicode();
        if (c >= u'a' && c <= u'z') latin = true;
        if (!QChar::isLowSurrogate(c)) ++codePoints;
    }
    return latin && codePoints <= 2;
}

std::string formatScore(float value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3f", static_cast<double>(value));
    return buffer;
}

} // namespace

bool UCSManager::autofillUCS(AudioAsset& asset, const std::optional<QString>& contextString,
                             bool overrideExisting, const Embeddings* audioVectors,
                             const std::optional<UCSParsedResult>& bextParsed, bool strict) const {
    bool changed = false;

    // 1. A UCS file name beats everything.
    const std::optional<UCSParsedResult> fromName = parseFilename(asset.fileName);
    if (fromName) {
        const std::pair<std::optional<QString>*, std::optional<QString>> values[] = {
            {&asset.ucsCatID, fromName->catID},
            {&asset.ucsFxName, fromName->fxName},
            {&asset.ucsCreatorID, fromName->creatorID},
            {&asset.ucsSourceID, fromName->sourceID},
            {&asset.ucsUserCategory, fromName->userCategory},
            {&asset.ucsVendorCategory, fromName->vendorCategory},
            {&asset.ucsUserData, fromName->userData},
        };
        for (const auto& [field, value] : values)
            if (overrideExisting || isEmpty(*field)) *field = value;
        changed = true;
    }

    // 2. Strict: only the bext description may fill what the name left empty.
    if (strict) {
        if (bextParsed) changed |= applyParsed(*bextParsed, asset);
        return changed;
    }

    const bool forced = overrideExisting && !fromName;

    // 3. Bext.
    if (bextParsed) {
        changed |= fillField(asset.ucsCatID, bextParsed->catID, forced);
        changed |= fillField(asset.ucsFxName, bextParsed->fxName, forced);
        changed |= fillField(asset.ucsCreatorID, bextParsed->creatorID, forced);
        changed |= fillField(asset.ucsSourceID, bextParsed->sourceID, forced);
        changed |= fillField(asset.ucsUserCategory, bextParsed->userCategory, forced);
        changed |= fillField(asset.ucsVendorCategory, bextParsed->vendorCategory, forced);
        changed |= fillField(asset.ucsUserData, bextParsed->userData, forced);
    }

    // 4-6. Plain metadata for the FX name, creator and source.
    auto setIfDifferent = [&](std::optional<QString>& field, const QString& value) {
        if (field && *field == value) return;
        field = value;
        changed = true;
    };
    if (forced || isEmpty(asset.ucsFxName)) setIfDifferent(asset.ucsFxName, removingLastExtension(asset.fileName));
    const std::pair<std::optional<QString>*, const std::optional<QString>*> fallbacks[] = {
        {&asset.ucsCreatorID, &asset.artist}, {&asset.ucsSourceID, &asset.albumTitle}};
    for (const auto& [field, source] : fallbacks) {
        if ((forced || isEmpty(*field)) && *source && !(*source)->trimmed().isEmpty())
            setIfDifferent(*field, **source);
    }

    // 7. CatID: from text, else from the sound.
    if (!forced && !isEmpty(asset.ucsCatID)) return changed;
    QStringList pieces;
    if (contextString) pieces << *contextString;
    pieces << asset.fileName;
    if (asset.artist) pieces << *asset.artist;
    QString text = pieces.join(u' ');
    for (QChar& c : text)
        if (c == u'/' || c == u'_' || c == u'-') c = u' ';

    const UCSTextInference fromText = extractUCSFromText(text);
    std::optional<QString> inferred = fromText.exactCatID;
    if (!inferred) {
        if (!audioVectors || !loadUCSMatrix()) return changed;
        inferred = inferUCSCategory(*audioVectors, fromText.candidates);
        if (!inferred) return changed;
    }
    if (asset.ucsCatID && *asset.ucsCatID == *inferred) return changed;
    asset.ucsCatID = *inferred;
    return true;
}

UCSManager::WordTokens UCSManager::resolveWord(UCSLemmatizer& tagger, QStringView raw, std::string& utf8) const {
    const QString word = lowerCased(raw);
    toUtf8(word, utf8);
    const QString* lemma = lemmaFor(tagger, utf8);
    const QString& primary = lemma ? *lemma : word;
    WordTokens tokens;
    if (readsAsNumber(primary, utf8) || isShortLatinToken(primary)) return tokens;
    auto resolve = [&](const QString& text) {
        const auto exact = ucsExactCatIDIndex_.constFind(text);
        const auto categories = ucsCategoryIndex_.constFind(text);
        const auto subcategories = ucsSubCategoryIndex_.constFind(text);
        tokens.push_back({exact == ucsExactCatIDIndex_.cend() ? -1 : *exact,
                          categories == ucsCategoryIndex_.cend() ? nullptr : &*categories,
                          subcategories == ucsSubCategoryIndex_.cend() ? nullptr : &*subcategories});
    };
    resolve(primary);
    if (lemma && *lemma != word) resolve(word);
    return tokens;
}

UCSTextInference UCSManager::extractUCSFromText(const QString& input) const {
    // ASCII is its own NFC form.
    const QString text = isAscii(input) ? input : input.normalized(QString::NormalizationForm_C);
    UCSLemmatizer& tagger = getThreadLocalTagger();

    // Words a thread has seen, per catalogue, with their tokens already looked up: the file names
    // of one library share most of their words, so a batch lower-cases, stems and looks up each
    // word once. Bounded; the pointers lead into the catalogue's immutable indexes, and a
    // catalogue's id is never reused.
    thread_local WordMemo memo;
    if (memo.owner != id_ || memo.words.size() > std::size_t(kMaxMemoWords)) {
        memo.words.clear();
        memo.owner = id_;
    }
    QVarLengthArray<ResolvedToken, 32> tokens;
    std::string utf8;
    tagger.forEachWord(text, [&](qsizetype start, qsizetype length) {
        const std::u16string_view raw(reinterpret_cast<const char16_t*>(text.constData()) + start, std::size_t(length));
        auto known = memo.words.find(raw);
        if (known == memo.words.end())
            known = memo.words.emplace(raw, resolveWord(tagger, QStringView(raw.data(), length), utf8)).first;
        tokens.append(known->second.constData(), known->second.size());
    });
    if (tokens.empty()) return {};

    for (const ResolvedToken& token : tokens) {
        if (token.exactRow >= 0) {
            const QString& catID = rows_[static_cast<std::size_t>(token.exactRow)].catID;
            diag::info("🎯 Exact CatID hit: " + catID.toStdString());
            return {catID, std::nullopt};
        }
    }

    QVarLengthArray<int, 16> matchedCategories;
    QVarLengthArray<std::pair<int, int>, 32> subcategoryHits; // (row, hits) in order of first hit
    // Row → its slot in subcategoryHits, kept per thread and reset on the way out: no map per call.
    thread_local std::vector<int> slotOfRow;
    if (slotOfRow.size() < rows_.size()) slotOfRow.assign(rows_.size(), -1);
    struct ResetSlots {
        std::vector<int>& marks;
        const QVarLengthArray<std::pair<int, int>, 32>& hits;
        ~ResetSlots() {
            for (const auto& hit : hits) marks[static_cast<std::size_t>(hit.first)] = -1;
        }
    } resetSlots{slotOfRow, subcategoryHits};
    for (const ResolvedToken& token : tokens) {
        if (token.categories) {
            for (int category : *token.categories)
                if (std::find(matchedCategories.begin(), matchedCategories.end(), category) == matchedCategories.end())
                    matchedCategories.push_back(category);
        }
        if (token.subcategories) {
            for (int row : *token.subcategories) {
                int& slot = slotOfRow[static_cast<std::size_t>(row)];
                if (slot < 0) {
                    slot = static_cast<int>(subcategoryHits.size());
                    subcategoryHits.emplace_back(row, 0);
                }
                ++subcategoryHits[static_cast<std::size_t>(slot)].second;
            }
        }
    }
    auto isMatched = [&](int row) {
        const int category = rowCategory_[static_cast<std::size_t>(row)];
        return std::find(matchedCategories.begin(), matchedCategories.end(), category) != matchedCategories.end();
    };
    auto catIDOf = [&](int row) -> const QString& { return rows_[static_cast<std::size_t>(row)].catID; };

    // A subcategory word together with a word of its own category.
    QVarLengthArray<std::pair<int, int>, 16> golden;
    for (const auto& hit : subcategoryHits)
        if (isMatched(hit.first)) golden.push_back(hit);
    if (golden.size() == 1) {
        diag::info("🎯 Golden combination hit: " + categoryNames_[rowCategory_[golden[0].first]].toStdString() +
                   " -> " + catIDOf(golden[0].first).toStdString());
        return {catIDOf(golden[0].first), std::nullopt};
    }
    if (golden.size() > 1) {
        std::stable_sort(golden.begin(), golden.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        if (golden[0].second > golden[1].second) {
            diag::info("🎯 Multiple golden combinations, the highest count wins: " +
                       catIDOf(golden[0].first).toStdString());
            return {catIDOf(golden[0].first), std::nullopt};
        }
    }

    if (subcategoryHits.size() == 1) {
        const int row = subcategoryHits[0].first;
        if (matchedCategories.empty()) {
            diag::info("🎯 Unique exclusive subcategory hit: " + catIDOf(row).toStdString());
            return {catIDOf(row), std::nullopt};
        }
        std::string named;
        for (int category : matchedCategories) named += (named.empty() ? "" : ", ") + categoryNames_[category].toStdString();
        diag::warning("Cross-boundary conflict: " + named + " versus " +
                      categoryNames_[rowCategory_[row]].toStdString() + ", left to audio inference");
    }

    // The hit rows, then the matched categories' other rows: each row once (categories share no
    // rows), so the set is sized exactly and hashes every CatID once.
    QVarLengthArray<int, 64> candidateRows;
    for (const auto& hit : subcategoryHits) candidateRows.push_back(hit.first);
    for (int category : matchedCategories)
        for (int row : categoryRows_[std::size_t(category)])
            if (slotOfRow[static_cast<std::size_t>(row)] < 0) candidateRows.push_back(row);
    if (candidateRows.empty()) return {};
    // The names of one folder mostly point to the same CatIDs ("Rain on roof 01", "... 02"):
    // the thread keeps the last set it built for this catalogue and hands out a shared copy when
    // the rows are the same (QSet is implicitly shared; a caller's change detaches its copy).
    thread_local CandidateMemo last;
    if (last.owner == id_ && std::equal(last.rows.begin(), last.rows.end(), candidateRows.begin(), candidateRows.end()))
        return {std::nullopt, last.set};
    QSet<QString> candidates;
    candidates.reserve(candidateRows.size());
    for (int row : candidateRows) candidates.insert(catIDOf(row));
    last.owner = id_;
    last.rows.assign(candidateRows.begin(), candidateRows.end());
    last.set = candidates;
    return {std::nullopt, std::move(candidates)};
}

std::optional<QString> UCSManager::inferUCSCategory(const Embeddings& audioVectors,
                                                    const std::optional<QSet<QString>>& allowedCatIDs) const {
    const std::shared_ptr<const UCSMatrix> snapshot = matrix();
    if (!snapshot) return std::nullopt;
    if (!audioVectors.isModelShaped()) {
        diag::warning("Audio vectors must have rows of " + std::to_string(kMatrixColumns) + " floats; got " +
                      std::to_string(audioVectors.rows) + " × " + std::to_string(audioVectors.cols));
        return std::nullopt;
    }
    const Eigen::Index n = static_cast<Eigen::Index>(audioVectors.rows);
    const Eigen::Index rows = static_cast<Eigen::Index>(snapshot->rows());
    const Eigen::Index dim = static_cast<Eigen::Index>(kMatrixColumns);
    const Eigen::Map<const RowMatrix> audio(audioVectors.values.data(), n, dim);
    const Eigen::Map<const RowMatrix> catalogue(snapshot->values.data(), rows, dim);

    const Eigen::VectorXf inverseNorms = (audio.rowwise().norm().array() + 1e-12f).inverse().matrix();
    const RowMatrix normalized = inverseNorms.asDiagonal() * audio;
    const RowMatrix scores = normalized * catalogue.transpose(); // n × rows

    // The best-matching chunk counts; a non-finite score never wins.
    std::vector<std::pair<int, float>> kept;
    kept.reserve(static_cast<std::size_t>(rows));
    for (Eigen::Index i = 0; i < rows; ++i) {
        if (allowedCatIDs && !allowedCatIDs->contains(snapshot->catIDs[i])) continue;
        float best = -INFINITY;
        bool finite = false;
        for (Eigen::Index r = 0; r < n; ++r) {
            const float score = scores(r, i);
            if (!std::isfinite(score)) continue;
            finite = true;
            best = std::max(best, score);
        }
        if (finite) kept.emplace_back(static_cast<int>(i), best);
    }
    if (kept.empty()) {
        diag::info("🙈 No match in the candidate pool");
        return std::nullopt;
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    const float top1 = kept[0].second;
    const float top2 = kept.size() > 1 ? kept[1].second : 1.0f;
    if (top1 > 0.05f || top2 * 1.3f < top1) {
        const QString& catID = snapshot->catIDs[kept[0].first];
        const std::string scope = allowedCatIDs ? "narrowed to " + std::to_string(allowedCatIDs->size()) + " CatIDs"
                                                : "whole-catalogue search";
        diag::info("🎧 Classified by listening (" + scope + "): " + catID.toStdString() + ", confidence " +
                   formatScore(top1));
        return catID;
    }
    diag::info("🙈 Audio features ambiguous, classification abandoned (top1 " + formatScore(top1) + ", top2 " +
               formatScore(top2) + ")");
    return std::nullopt;
}

} // namespace vessa
