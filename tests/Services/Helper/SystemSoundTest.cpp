/*
 * Tests the lookup and playing of bundled sound files by name and category. A recording player
 * replaces the real one, so the tests see which path would be played without making a sound. A
 * missing file and a name that could lead out of the sounds folder are told apart by their warning
 * texts, and neither reaches the player.
 */
#include "Services/Helper/SystemSound.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vessa;

namespace {

class RecordingPlayer : public SoundPlayer {
public:
    QStringList played;
    void play(const QString& path) override { played.append(path); }
};

// Keeps its own shared pointer to the player, so a test can read the recorded paths after playing.
class SystemSoundFixture : public ::testing::Test {
protected:
    void SetUp() override {
        player = std::make_shared<RecordingPlayer>();
        setSoundPlayer(player);
    }
    // The player is global state, so it is removed to keep later tests from playing into this one.
    void TearDown() override { setSoundPlayer(nullptr); }
    std::shared_ptr<RecordingPlayer> player;
};

} // namespace

using SystemSound = SystemSoundFixture;

TEST_F(SystemSound, ShippedVolumeMountSoundPlays) {
    const QString path = systemSoundPath("Volume Mount", "system");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    // A WAV file starts with "RIFF", a four-byte size and then "WAVE", so 12 bytes are enough and
    // the second tag sits at offset 8.
    const QByteArray header = file.read(12);
    EXPECT_TRUE(header.startsWith("RIFF") && header.mid(8, 4) == "WAVE");

    testing::internal::CaptureStdout();
    playSystemFile("Volume Mount", "system");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(player->played, QStringList{path});
}

TEST_F(SystemSound, MissingSoundPrintsOneLineAndPlaysNothing) {
    testing::internal::CaptureStdout();
    playSystemFile("No Such Sound", "system");
    const std::string out = testing::internal::GetCapturedStdout();
    // Searching backwards from position 0 can only match at the very start, so this checks the
    // beginning of the output.
    EXPECT_EQ(out.rfind("⚠️ Sound effect not found: ", 0), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    EXPECT_TRUE(player->played.isEmpty());
}

TEST_F(SystemSound, NamesThatLeaveTheSoundsFolderAreRefused) {
    // A real file outside the sounds folder: the refusal must come before any file check.
    QTemporaryDir dir;
    QFile outside(dir.filePath("secret.wav"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    // Name and category are each tried with separators or a parent step, since either one could
    // lead out of the folder. The backslash is refused as well.
    const struct {
        const char* name;
        const char* category;
    } table[] = {{"../../x", "system"}, {"a/b", "system"}, {"Volume Mount", "../system"},
                 {"Volume Mount", "sys/tem"}, {"x", ".."}, {"", "system"}, {"Volume Mount", ""},
                 {"a\\b", "system"}};
    for (const auto& row : table) {
        testing::internal::CaptureStdout();
        playSystemFile(row.name, row.category);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.rfind("⚠️ Refused sound name", 0), 0u) << row.name << " / " << row.category << ": " << out;
        // The path lookup itself must refuse, so callers that never play the sound get no path
        // either.
        EXPECT_TRUE(systemSoundPath(row.name, row.category).isEmpty());
    }
    EXPECT_TRUE(player->played.isEmpty());
}
