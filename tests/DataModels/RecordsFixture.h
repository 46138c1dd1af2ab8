// A migrated library in a temporary folder, and a fully filled sample asset.
#pragma once

#include <QDateTime>
#include <gtest/gtest.h>

#include "DataModels/AudioAsset.h"
#include "tests/Services/Database/TestDatabase.h"

namespace vessa::test {

// Opens a library for each test and offers shortcuts that run a lambda on its connection pool.
// read and write unwrap the result for work that should succeed, while writeError is for work that
// should not.
class RecordsFixture : public LibraryTest {
protected:
    void SetUp() override {
        manager = openLibrary(databasePath());
        // A fatal failure here makes GoogleTest skip the test body, so no test goes on to use a
        // null manager.
        ASSERT_TRUE(manager);
    }

    template <typename F>
    auto write(F&& work) {
        return expectValue(manager->dbPool().write(std::forward<F>(work)));
    }
    template <typename F>
    auto read(F&& work) {
        return expectValue(manager->dbPool().read(std::forward<F>(work)));
    }
    // Runs `work`, which must fail; returns its error.
    template <typename F>
    VessaError writeError(F&& work) {
        auto result = manager->dbPool().write(std::forward<F>(work));
        EXPECT_FALSE(result.has_value());
        // An unexpected success has no error to return; the default one lets the test continue
        // after the failure recorded above.
        return result ? VessaError() : result.error();
    }

    static AudioAsset minimalAsset(const QString& name = QStringLiteral("kick.wav")) {
        AudioAsset a;
        a.fileName = name;
        // Derived from the name, so assets with different names differ in hash too: a.wav gives
        // hash-a.wav.
        a.fileHash = QStringLiteral("hash-") + name;
        a.format = QStringLiteral("WAV");
        a.duration = 1.25;
        a.sampleRate = 48000;
        a.channels = 2;
        a.bitrate = 2304000;
        a.fileSize = 300044;
        a.dateAdded = QDateTime::fromMSecsSinceEpoch(1741356309250, Qt::UTC); // 2025-03-07 14:05:09.250
        return a;
    }

    static AudioAsset fullAsset() {
        AudioAsset a = minimalAsset(QStringLiteral("Ünïcode 中文 \"quoted\".flac"));
        a.assetType = AssetType::music;
        a.bitDepth = 24;
        a.bpm = 128;
        a.title = QStringLiteral("Title");
        a.artist = QStringLiteral("Artist");
        // Set but empty, the value most easily confused with a missing one.
        a.genre = QStringLiteral("");
        a.comment = QStringLiteral("line\nbreak");
        a.albumTitle = QStringLiteral("Album");
        a.grouping = QStringLiteral("Group");
        a.additionalMetadata = QByteArray("{\"k\":\"v\"}");
        a.additionalMetadataText = QStringLiteral("v");
        // The explicit length keeps the zero bytes at both ends; without it the blob would come
        // out empty.
        a.waveformBlob = QByteArray("\0\1\2\0", 4);
        a.isVectorized = true;
        a.isFavorite = true;
        a.ucsCatID = QStringLiteral("DRMKick");
        a.ucsFxName = QStringLiteral("Deep Kick");
        a.ucsCreatorID = QStringLiteral("VSA");
        a.ucsSourceID = QStringLiteral("LIB");
        a.ucsUserCategory = QStringLiteral("User");
        a.ucsVendorCategory = QStringLiteral("Vendor");
        a.ucsUserData = QStringLiteral("Data");
        return a;
    }

    // As a member of the derived class it is destroyed before the LibraryTest destructor runs.
    std::unique_ptr<DatabaseManager> manager;
};

} // namespace vessa::test
