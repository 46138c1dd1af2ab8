// The sidebar's test library on a throw-away database: two roots (the second one's directory
// removed after its bookmark was made), nested collections, an orphan row whose parent does not
// exist, and siblings of equal sortOrder inserted in a known order.
#pragma once

#include <QDir>

#include "DataModels/AudioAsset.h"
#include "DataModels/AudioTag.h"
#include "DataModels/Folder.h"
#include "tests/Services/Library/HubFixture.h"

namespace vessa::test {

class SidebarLibraryTest : public HubTest {
protected:
    struct Ids {
        int64_t drums = 0, kicks = 0, snares = 0, gone = 0, goneSub = 0;
        int64_t favorites = 0, favoritesInner = 0, scratch = 0, orphan = 0;
        int64_t assetA = 0, assetB = 0;
    };

    int64_t addAsset(const QString& name, AssetType type = AssetType::sfx) {
        return write([&](Connection& db) {
            AudioAsset asset = minimalAsset(name);
            asset.assetType = type;
            AssetTable::insert(db, asset);
            return *asset.id;
        });
    }
    void link(int64_t folder, int64_t asset) {
        write([&](Connection& db) {
            FolderAsset row{folder, asset};
            FolderAssetTable::insert(db, row);
        });
    }
    void setSortOrder(int64_t folder, int64_t order) {
        write([&](Connection& db) { db.run("UPDATE folder SET sortOrder = ? WHERE id = ?", order, folder); });
    }
    void setFavorite(int64_t folder) {
        write([&](Connection& db) { db.run("UPDATE folder SET isFavorite = 1 WHERE id = ?", folder); });
    }
    // A row whose parent id names no row (foreign keys are off for its insert only).
    int64_t addOrphan(const QString& name) {
        auto id = manager->dbPool().writeWithoutTransaction([&](Connection& db) {
            db.execute("PRAGMA foreign_keys = OFF");
            db.run("INSERT INTO folder (parentId, name, type, sortOrder, isFavorite) VALUES (99999, ?, 0, 0, 0)", name);
            const int64_t row = db.lastInsertRowId();
            db.execute("PRAGMA foreign_keys = ON");
            return row;
        });
        EXPECT_TRUE(id);
        return id.value_or(0);
    }

    // A stored chunk of the asset with this embedding (the vector table takes 4096 bytes only).
    void addChunkVector(int64_t asset, const QByteArray& embedding) {
        write([&](Connection& db) {
            db.run("INSERT INTO audioChunk (audioAssetId, segments) VALUES (?, '[[0,10]]')", asset);
            db.run("INSERT INTO vec_chunks (rowid, embedding) VALUES (?, ?)", db.lastInsertRowId(), embedding);
        });
    }
    // Attaches tags in the given order (created when missing); rowid order is attachment order.
    void attachTags(int64_t asset, const QStringList& titles, const QString& color = QStringLiteral("#3366CC")) {
        write([&](Connection& db) {
            for (const QString& title : titles) {
                auto existing = db.scalarInt("SELECT id FROM audioTag WHERE title = ?", title);
                int64_t tag = 0;
                if (existing) {
                    tag = *existing;
                } else {
                    AudioTag row{std::nullopt, title, color};
                    TagTable::insert(db, row);
                    tag = *row.id;
                }
                db.run("INSERT INTO audioAssetTag (audioAssetId, audioTagId) VALUES (?, ?)", asset, tag);
            }
        });
    }

    Ids buildSidebarLibrary() {
        Ids ids;
        ids.drums = addRoot(pathOf(QStringLiteral("Drums")));
        ids.kicks = addFolder(QStringLiteral("Kicks"), ids.drums);
        ids.snares = addFolder(QStringLiteral("Snares"), ids.drums);
        ids.gone = addRoot(pathOf(QStringLiteral("Gone")));
        ids.goneSub = addFolder(QStringLiteral("Takes"), ids.gone);
        QDir(pathOf(QStringLiteral("Gone"))).removeRecursively();
        ids.favorites = addFolder(QStringLiteral("Favorites"), std::nullopt, FolderType::collection);
        ids.favoritesInner = addFolder(QStringLiteral("Inner"), ids.favorites, FolderType::collection);
        ids.scratch = addFolder(QStringLiteral("Scratch"), std::nullopt, FolderType::collection);
        ids.orphan = addOrphan(QStringLiteral("Orphan"));
        // Kicks and Snares share one sortOrder: they keep their insertion order.
        setSortOrder(ids.kicks, 3);
        setSortOrder(ids.snares, 3);
        ids.assetA = addAsset(QStringLiteral("a.wav"));
        ids.assetB = addAsset(QStringLiteral("b.wav"), AssetType::music);
        link(ids.favorites, ids.assetA);
        link(ids.favoritesInner, ids.assetA);
        link(ids.favoritesInner, ids.assetB);
        return ids;
    }
};

} // namespace vessa::test
