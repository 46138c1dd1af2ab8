// The sidebar's test library on a throw-away database: two roots (the second one's directory
// removed after its bookmark was made), nested collections, an orphan row whose parent does not
// exist, and siblings of equal sortOrder inserted in a known order.
#pragma once

#include <QDir>
#include <QFile>

#include <cmath>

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

    // A 16-bit PCM WAV of a sine (left) and a rising ramp (right), written by hand so the fixture
    // needs no audio library; real enough for the importer's metadata read and fingerprint.
    static bool writeTestWav(const QString& path, double seconds, int rate = 8000, int channels = 2) {
        const auto frames = std::int64_t(seconds * rate);
        const std::int64_t dataBytes = frames * channels * 2;
        QByteArray out;
        auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) out.append(char((v >> (8 * i)) & 0xff)); };
        auto u16 = [&](std::uint16_t v) { out.append(char(v & 0xff)); out.append(char(v >> 8)); };
        out.append("RIFF");
        u32(std::uint32_t(36 + dataBytes));
        out.append("WAVEfmt ");
        u32(16); u16(1); u16(std::uint16_t(channels)); u32(std::uint32_t(rate));
        u32(std::uint32_t(rate * channels * 2)); u16(std::uint16_t(channels * 2)); u16(16);
        out.append("data");
        u32(std::uint32_t(dataBytes));
        for (std::int64_t n = 0; n < frames; ++n)
            for (int c = 0; c < channels; ++c) {
                const double v = c == 0 ? 0.5 * std::sin(2 * 3.14159265358979 * 440 * double(n) / rate)
                                        : -0.9 + 1.8 * double(n) / double(std::max<std::int64_t>(frames, 1));
                u16(std::uint16_t(std::int16_t(std::lround(v * 32767))));
            }
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
    }

    // The panes' library: root "A" (a real directory) with a subfolder "Sub", a collection "C"
    // with a child "C2", and "Door Slam.wav" (a real 4 s file) in A, linked to A and tagged.
    struct PaneIds {
        int64_t folderA = 0, sub = 0, collectionC = 0, collectionC2 = 0, doorSlam = 0;
        QString folderAPath, doorSlamPath;
    };
    PaneIds buildPaneLibrary() {
        PaneIds ids;
        ids.folderAPath = pathOf(QStringLiteral("A"));
        ids.folderA = addRoot(ids.folderAPath);
        QDir().mkpath(ids.folderAPath + QStringLiteral("/Sub"));
        ids.sub = addFolder(QStringLiteral("Sub"), ids.folderA);
        ids.collectionC = addFolder(QStringLiteral("C"), std::nullopt, FolderType::collection);
        ids.collectionC2 = addFolder(QStringLiteral("C2"), ids.collectionC, FolderType::collection);
        ids.doorSlamPath = ids.folderAPath + QStringLiteral("/Door Slam.wav");
        EXPECT_TRUE(writeTestWav(ids.doorSlamPath, 4.0));
        ids.doorSlam = addAsset(QStringLiteral("Door Slam.wav"));
        link(ids.folderA, ids.doorSlam);
        write([&](Connection& db) {
            db.run("INSERT INTO audioTag (title, color) VALUES ('Impact', '#FF0000')");
            db.run("INSERT INTO audioAssetTag (audioAssetId, audioTagId) VALUES (?, ?)", ids.doorSlam, db.lastInsertRowId());
        });
        return ids;
    }
};

} // namespace vessa::test
