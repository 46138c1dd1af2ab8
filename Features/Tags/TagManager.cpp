#include "Features/Tags/TagManager.h"

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

#include "DataModels/AssetStore.h"
#include "DataModels/AudioAsset.h"
#include "DataModels/TagStore.h"
#include "Extensions/Diagnostics.h"
#include "Features/Tags/TagRecommender.h"
#include "Services/Database/ConnectionPool.h"
#include "Services/Database/DatabaseManager.h"
#include "Services/Glap/GlapModel.h"
#include "Services/Helper/SystemAlert.h"
#include "Services/Library/JobChain.h"
#include "Services/Library/LibraryManager.h"
#include "Services/Library/LibraryOps.h"

namespace vessa {

namespace {

constexpr int kVectorBytes = int(Embeddings::kDimension * sizeof(float));

// Both vectors of a title, or neither (the model is not installed).
struct TitleVectors {
    std::optional<QByteArray> sfx;
    std::optional<QByteArray> music;
};

Result<QByteArray> embedPrompt(TextEmbedder& embedder, const QString& prompt) {
    auto rows = embedder.computeTextEmbeds({prompt.toStdString()}, false, std::nullopt);
    if (!rows) return std::unexpected(std::move(rows.error()));
    if (!rows->isModelShaped())
        return std::unexpected(VessaError(VessaError::Kind::generic, "The text encoder returned no vector of 1024 floats."));
    return QByteArray(reinterpret_cast<const char*>(rows->row(0)), kVectorBytes);
}

// The sound prompt first, then the music prompt. Without the model the tag is kept without
// vectors rather than refused: it can still be attached and searched, only not suggested.
Result<TitleVectors> embedTitle(TextEmbedder& embedder, const QString& title) {
    auto sfx = embedPrompt(embedder, tagSoundPrompt(title));
    auto music = sfx ? embedPrompt(embedder, tagMusicPrompt(title)) : Result<QByteArray>(std::unexpected(sfx.error()));
    if (sfx && music) return TitleVectors{std::move(*sfx), std::move(*music)};
    const VessaError& error = sfx ? music.error() : sfx.error();
    if (!error.is(VessaError::Kind::modelNotInstalled)) return std::unexpected(error);
    diag::warning("The sound model is not installed: the tag \"" + title.toStdString() +
                  "\" is stored without text vectors and will not be suggested for files");
    return TitleVectors{};
}

// What makes two titles the same tag for the user: case, composed or decomposed accents and
// spaces at the ends do not tell them apart in the picker.
QString titleKey(const QString& title) { return title.trimmed().normalized(QString::NormalizationForm_C).toCaseFolded(); }

// The first tag by id whose title is the same as `title` in that sense.
std::optional<int64_t> tagTitledAlike(Connection& db, const QString& title) {
    const QString key = titleKey(title);
    for (const auto& [id, stored] : TagStore::titlesById(db))
        if (titleKey(stored) == key) return id;
    return std::nullopt;
}

// Rewrites the full-text rows of the assets with the titles of the tags they carry now.
void resyncFullText(Connection& db, const std::vector<int64_t>& assetIds) {
    for (int64_t assetId : assetIds) {
        const auto asset = AssetStore::fetchOne(db, assetId);
        if (!asset) continue; // a link to a vanished asset
        LibraryManager::syncFTS(*asset, LibraryOps::tagTitles(db, assetId), db);
    }
}

void alertFailure(const QString& title, const VessaError& error) {
    showSystemAlert(title, AlertStyle::critical, LibraryOps::unexpectedError(error.description()));
}

} // namespace

QString tagSoundPrompt(const QString& title) { return QStringLiteral("The sound of ") + title + QStringLiteral(" can be heard."); }

QString tagMusicPrompt(const QString& title) { return QStringLiteral("The music in the style of ") + title + u'.'; }

TagManager::TagManager(TagManagerDependencies dependencies, QObject* parent)
    : TagSource(parent), deps_(std::move(dependencies)) {
    if (deps_.fetchOnStart) QMetaObject::invokeMethod(this, [this] { refreshAll(); }, Qt::QueuedConnection);
}

TagManager::~TagManager() = default;

TagManager& TagManager::shared() {
    static TagManager* manager = new TagManager();
    return *manager;
}

ConnectionPool& TagManager::pool() const { return deps_.pool ? deps_.pool() : DatabaseManager::shared().dbPool(); }

LibraryManager& TagManager::library() const { return deps_.library ? *deps_.library : LibraryManager::shared(); }

TextEmbedder& TagManager::embedder() const { return deps_.embedder ? deps_.embedder() : GlapModel::shared(); }

bool TagManager::isModelInstalled() const {
    return deps_.isModelInstalled ? deps_.isModelInstalled() : GlapModel::shared().isInstalled();
}

QFuture<void> TagManager::fetchAllTags() {
    const quint64 stamp = ++allTagsStamp_;
    return pool()
        .asyncRead([hook = deps_.afterListRead](Connection& db) {
            auto tags = TagStore::allByTitle(db);
            if (hook) hook();
            return tags;
        })
        .then(this, [this, stamp](Result<std::vector<AudioTag>> result) {
            if (stamp <= allTagsApplied_) return; // a later read is already shown
            if (!result) {
                alertFailure(tr("Failed to Load Tags"), result.error());
                return;
            }
            allTagsApplied_ = stamp;
            allTags_ = QList<AudioTag>(result->begin(), result->end());
            emit allTagsChanged();
        });
}

QFuture<void> TagManager::fetchTagsWithCounts() {
    const quint64 stamp = ++countsStamp_;
    return pool()
        .asyncRead([hook = deps_.afterListRead](Connection& db) {
            std::vector<TagWithCount> list;
            for (AudioTag& tag : TagStore::allByTitle(db)) {
                if (!tag.id) continue;
                // One cached statement, bound again for every tag.
                const int64_t count = TagLinkStore::countOf(db, *tag.id);
                list.push_back(TagWithCount{std::move(tag), count});
            }
            if (hook) hook();
            return list;
        })
        .then(this, [this, stamp](Result<std::vector<TagWithCount>> result) {
            if (stamp <= countsApplied_) return;
            if (!result) {
                alertFailure(tr("Failed to Load Tags"), result.error());
                return;
            }
            countsApplied_ = stamp;
            tagsWithCount_ = QList<TagWithCount>(result->begin(), result->end());
            emit tagsWithCountChanged();
        });
}

QFuture<void> TagManager::refreshAll() {
    return fetchAllTags().then(this, [this] { return fetchTagsWithCounts(); }).unwrap();
}

QFuture<Result<int64_t>> TagManager::createTag(const QString& title, const QString& color) {
    ConnectionPool* pool = &this->pool();
    TextEmbedder* embedder = &this->embedder();
    return QtConcurrent::run([pool, embedder, title, color]() -> Result<int64_t> {
        // An existing tag of the same title is the answer, so the picker never shows two alike;
        // looked for first to spare the embedding, and again in the write against a concurrent create.
        auto existing = pool->read([&](Connection& db) { return tagTitledAlike(db, title); });
        if (!existing) return std::unexpected(std::move(existing.error()));
        if (*existing) return **existing;
        // Checked on what would be stored: " rain\n" above is the existing "Rain".
        if (const auto problem = tagTitleProblem(title)) return std::unexpected(VessaError::invalidArgument(problem->toStdString()));
        auto vectors = embedTitle(*embedder, title);
        if (!vectors) return std::unexpected(std::move(vectors.error()));
        return pool->write([&](Connection& db) {
            if (const auto alike = tagTitledAlike(db, title)) return *alike;
            return TagStore::insertWithVectors(db, title, color, vectors->sfx, vectors->music);
        });
    });
}

QFuture<Result<int>> TagManager::fillMissingVectors() {
    ConnectionPool* pool = &this->pool();
    TextEmbedder* embedder = &this->embedder();
    return QtConcurrent::run([pool, embedder]() -> Result<int> {
        auto waiting = pool->read([](Connection& db) { return TagStore::titlesMissingVectors(db); });
        if (!waiting) return std::unexpected(std::move(waiting.error()));
        int filled = 0;
        for (const auto& [id, title] : *waiting) {
            auto sfx = embedPrompt(*embedder, tagSoundPrompt(title));
            if (!sfx) return std::unexpected(std::move(sfx.error()));
            auto music = embedPrompt(*embedder, tagMusicPrompt(title));
            if (!music) return std::unexpected(std::move(music.error()));
            // Only the row as it was read: a rename meanwhile brought its own vectors (or none).
            auto written = pool->write([&](Connection& db) { return TagStore::fillMissingVectors(db, id, title, *sfx, *music); });
            if (!written) return std::unexpected(std::move(written.error()));
            filled += int(*written);
        }
        if (filled > 0) diag::success("Text vectors of " + std::to_string(filled) + " tags computed");
        return filled;
    });
}

QFuture<void> TagManager::updateTag(const AudioTag& tag, const QString& newTitle, const QString& newColor) {
    if (!tag.id) return finishedFuture();
    ConnectionPool* pool = &this->pool();
    TextEmbedder* embedder = &this->embedder();
    const bool retitled = newTitle != tag.title;
    return QtConcurrent::run([pool, embedder, tag, newTitle, newColor, retitled]() -> Result<void> {
               TitleVectors vectors;
               if (retitled) {
                   if (const auto problem = tagTitleProblem(newTitle))
                       return std::unexpected(VessaError::invalidArgument(problem->toStdString()));
                   auto embedded = embedTitle(*embedder, newTitle);
                   if (!embedded) return std::unexpected(std::move(embedded.error()));
                   vectors = std::move(*embedded);
               }
               return pool->write([&](Connection& db) {
                   if (!retitled) {
                       // Fails as not found when the row is gone.
                       TagStore::update(db, AudioTag{tag.id, tag.title, newColor});
                       return;
                   }
                   // Without the model both vectors become NULL: the old title's would suggest wrongly.
                   if (!TagStore::retitle(db, *tag.id, newTitle, newColor, vectors.sfx, vectors.music))
                       raise(VessaError::notFound("No audioTag row has the id " + std::to_string(*tag.id) + "."));
                   resyncFullText(db, TagLinkStore::assetsOf(db, *tag.id));
               });
           })
        .then(this, [this](Result<void> result) -> QFuture<void> {
            if (!result) {
                alertFailure(tr("Failed to Update Tag"), result.error());
                return finishedFuture();
            }
            return afterEdit(false);
        })
        .unwrap();
}

QFuture<void> TagManager::deleteTag(const AudioTag& tag) {
    if (!tag.id) return finishedFuture();
    const int64_t id = *tag.id;
    return pool()
        .asyncWrite([id](Connection& db) {
            const std::vector<int64_t> assets = TagLinkStore::assetsOf(db, id); // read before anything goes
            TagLinkStore::unlinkAll(db, id);
            TagStore::deleteOne(db, id); // a vanished tag is no failure
            resyncFullText(db, assets);
        })
        .then(this, [this](Result<void> result) -> QFuture<void> {
            if (!result) {
                alertFailure(tr("Failed to Delete Tag"), result.error());
                return finishedFuture();
            }
            return afterEdit(true);
        })
        .unwrap();
}

QFuture<Result<void>> TagManager::addTag(int64_t tagId, QList<qint64> assetIds) {
    std::sort(assetIds.begin(), assetIds.end());
    assetIds.erase(std::unique(assetIds.begin(), assetIds.end()), assetIds.end());
    if (assetIds.isEmpty()) return QtFuture::makeReadyFuture(Result<void>());
    return pool().asyncWrite([tagId, assetIds](Connection& db) {
        for (const qint64 id : assetIds) {
            const int64_t assetId = id;
            // A vanished asset is skipped before its link: that insert would fail its foreign
            // key and take every other file's link with it.
            const auto asset = AssetStore::fetchOne(db, assetId);
            if (!asset) continue;
            if (!TagLinkStore::exists(db, assetId, tagId)) TagLinkStore::link(db, assetId, tagId);
            LibraryManager::syncFTS(*asset, LibraryOps::tagTitles(db, assetId), db);
        }
    });
}

QFuture<void> TagManager::afterEdit(bool folderSignal) {
    library().renewDatabaseChangedTrigger();
    if (folderSignal) library().notifyFolderTreeChanged();
    return refreshAll();
}

QFuture<std::vector<AudioTag>> TagManager::recommendTags(int64_t assetId, int limit) {
    ConnectionPool* pool = &this->pool();
    auto hook = deps_.betweenScoringAndFinalRead;
    // Reading, scoring and the final read all run off the GUI thread; nothing is reported.
    return QtConcurrent::run([pool, hook, assetId, limit]() -> std::vector<AudioTag> {
        if (limit <= 0) return {};
        auto input = pool->read([assetId](Connection& db) { return TagRecommender::readInput(db, assetId); });
        if (!input || !*input) return {};
        const std::vector<int64_t> ids = TagRecommender::score(**input, limit);
        if (ids.empty()) return {};
        if (hook) hook();
        auto tags = pool->read([&ids](Connection& db) { return TagRecommender::readTags(db, ids); });
        return tags ? std::move(*tags) : std::vector<AudioTag>{};
    });
}

} // namespace vessa
