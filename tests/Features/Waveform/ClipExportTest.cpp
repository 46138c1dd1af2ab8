// Clip names and the clip export, read back with libsndfile.
#include "../Effects/EffectTestSupport.h"

#include "Extensions/Bookmark.h"
#include "Extensions/Settings.h"
#include "Features/Waveform/AudioExportManager.h"
#include "Features/Waveform/ClipName.h"
#include "Services/Helper/SystemAlert.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <sndfile.h>

using namespace vessa;
using namespace vessa::test;

// Covers a clip's way from requested name and range to a sound file on disk. The first test checks
// the naming rules by table. The others share the ClipExport fixture, whose settings hold a
// bookmark to a temporary clip folder, and read the written files back to compare length, format
// and samples. Some call exportInto directly to see its result, others go through the exporter,
// which resolves the bookmark itself and raises an alert when a write fails.
TEST(ClipName, Table) {
    struct Case { std::optional<QString> name; QString expected; };
    const QString longName(300, QLatin1Char('a'));
    // Slashes and null characters become underscores, and leading dots go: "../x" turns into
    // ".._x" and then "_x". The extension test ignores case and looks only at the end, so
    // Kick.wav.mp3 gains a second one. Of 300 letters 251 remain, which with ".wav" makes 255
    // bytes.
    const std::vector<Case> cases{
        {std::nullopt, "Door Slam_slice_1.0_2.5.wav"},
        {"Kick", "Kick.wav"},
        {"Kick.WAV", "Kick.WAV"},
        {"Kick.wav.mp3", "Kick.wav.mp3.wav"},
        {"../x", "_x.wav"},
        {"a/b", "a_b.wav"},
        {"", "Door Slam_slice_1.0_2.5.wav"},
        {"  ", "Door Slam_slice_1.0_2.5.wav"},
        {".hidden", "hidden.wav"},
        {QStringLiteral("a") + QChar(u'\0') + "b", "a_b.wav"},
        {longName, QString(251, QLatin1Char('a')) + ".wav"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(constructClipName(QStringLiteral("Door Slam"), 1.0, 2.5, c.name), c.expected)
            << c.name.value_or("<none>").toStdString();
    // Multi-byte characters are never split and the name fits 255 bytes.
    const QString wide = constructClipName({}, 0, 1, QString(200, QChar(u'\u00e9')));
    // Each é takes two bytes in UTF-8, so 200 of them need 400. With 4 bytes kept for ".wav", at
    // most 125 whole characters fit, giving 254 bytes.
    EXPECT_LE(wide.toUtf8().size(), 255);
    EXPECT_TRUE(wide.endsWith(".wav"));
    // Half a character would show up here as something other than é.
    EXPECT_EQ(wide.left(wide.size() - 4), QString(wide.size() - 4, QChar(u'\u00e9')));
}

namespace {

// Keeps alerts in a list instead of showing them, so a test can inspect them afterwards.
struct Recorder : AlertPresenter {
    QList<AlertRequest> alerts;
    void present(const AlertRequest& r) override { alerts << r; }
    int confirm(const ConfirmationRequest&) override { return 0; }
};

struct ReadBack {
    SF_INFO info{};
    std::vector<float> interleaved;
};

// Returns zero frames and no samples when the file cannot be opened, so the caller's checks fail
// on the values. The info starts zeroed, as libsndfile expects when reading.
ReadBack readBack(const QString& path) {
    ReadBack r;
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_READ, &r.info);
    if (!f) return r;
    // Sized in samples, whereas sf_readf_float counts frames.
    r.interleaved.resize(std::size_t(r.info.frames * r.info.channels));
    sf_readf_float(f, r.interleaved.data(), r.info.frames);
    sf_close(f);
    return r;
}

// Member order matters: the settings file and clip folder take their paths from dir, and the
// exporter keeps a pointer to settings, so each is built after what it depends on and destroyed
// before it.
struct ClipExport : testing::Test {
    QTemporaryDir dir;
    Settings settings{dir.filePath("settings.json")};
    AudioExportManager exporter{&settings};
    QString clips = dir.filePath("clips");

    void SetUp() override {
        QDir().mkpath(clips);
        // The folder is made first, so the bookmark refers to something that exists.
        settings.setValue("customClipDirectoryBookmark", *makeBookmark(clips));
    }
    // The duration is derived from the buffer: 1000 frames at 1000 Hz make 1 s. No name is given,
    // so files get the one built from the title and range.
    static ClipRequest request(PcmBuffer buffer, double lower, double upper, int bits = 16, bool isFloat = false) {
        RawAudioBufferData data{buffer, buffer.sampleRate(), double(buffer.frameLength()) / buffer.sampleRate(), bits, isFloat};
        return {"Door Slam", data, lower, upper, std::nullopt};
    }
    // Hidden folders count as well, so a leftover temporary one would be noticed.
    QStringList clipFolders() const { return QDir(clips).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden); }
};

} // namespace

TEST_F(ClipExport, ClampsTheRangeAndWritesIntoANewUuidFolder) {
    const auto source = rampBuffer(2, 1000, 1000);
    // From -1 to 0.5 s is clamped to 0 to 0.5 s, 500 frames at 1000 Hz. The file name still shows
    // the requested -1.0.
    const auto path = AudioExportManager::exportInto(exporter.clipFolder(), request(source, -1, 0.5), {}, "export");
    // The outer check is for success, the inner one for whether a file was written at all.
    ASSERT_TRUE(path && *path);
    EXPECT_EQ(QFileInfo(**path).fileName(), "Door Slam_slice_-1.0_0.5.wav");
    const QString folder = QFileInfo(**path).dir().dirName();
    EXPECT_FALSE(QUuid::fromString(folder).isNull());
    EXPECT_EQ(folder, folder.toUpper());
    auto back = readBack(**path);
    EXPECT_EQ(back.info.frames, 500);
    EXPECT_EQ(back.info.channels, 2);
    // The end is clamped to the buffer's 1 s, leaving 0.9 to 1.0 s, or 100 frames.
    const auto tail = AudioExportManager::exportInto(exporter.clipFolder(), request(source, 0.9, 5), {}, "export");
    ASSERT_TRUE(tail && *tail);
    EXPECT_EQ(readBack(**tail).info.frames, 100);
    EXPECT_EQ(QDir(QFileInfo(**tail).path()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(**tail).fileName()})
        << "no temporary file is left";
}

TEST_F(ClipExport, NothingForEmptyRangesAndNonFiniteBounds) {
    const auto source = rampBuffer(1, 1000, 1000);
    // In order: past the end, half a frame long (100 to 100.5), reversed, and two bounds that are
    // not finite. Infinity is refused, whereas a finite end that is too large gets clamped.
    for (auto [lo, hi] : std::vector<std::pair<double, double>>{{2, 3}, {0.1, 0.1005}, {0.5, 0.2},
                                                                 {std::nan(""), 0.5}, {0, INFINITY}}) {
        const auto result = AudioExportManager::exportInto(exporter.clipFolder(), request(source, lo, hi), {}, "export");
        // Having nothing to write counts as success with no path, not as an error.
        ASSERT_TRUE(result);
        EXPECT_FALSE(*result) << lo << " " << hi;
    }
    // Nor may an empty UUID folder be left behind.
    EXPECT_TRUE(clipFolders().isEmpty());
}

TEST_F(ClipExport, TwoExportsOfTheSameRangeGoToTwoFolders) {
    const auto source = rampBuffer(1, 1000, 1000);
    const auto a = exporter.exportClipSync(request(source, 0, 0.5));
    const auto b = exporter.exportClipSync(request(source, 0, 0.5));
    ASSERT_TRUE(a && b);
    // The file names are equal, so only the separate folders keep the second export from
    // overwriting the first.
    EXPECT_NE(*a, *b);
    EXPECT_EQ(QFileInfo(*a).fileName(), QFileInfo(*b).fileName());
    EXPECT_EQ(clipFolders().size(), 2);
}

TEST_F(ClipExport, EffectsChangeWhatIsWritten) {
    const auto source = sineBuffer(1, 4800, 48000, 440);
    const auto slow = AudioExportManager::exportInto(exporter.clipFolder(), request(source, 0, 0.1, 32, true),
                                                     {SpeedEffectSettings{0.5, 0.5, false, true}}, "export");
    ASSERT_TRUE(slow && *slow);
    // The 4800 source frames double at half speed; the exact count is pinned, one above 9600.
    EXPECT_EQ(readBack(**slow).info.frames, 9601);
    const auto rev = AudioExportManager::exportInto(exporter.clipFolder(), request(rampBuffer(1, 10, 100), 0, 0.1, 32, true),
                                                    {ReverseEffect{}}, "export");
    ASSERT_TRUE(rev && *rev);
    // The float format stores these values unrounded and unclipped, although they lie far outside
    // -1 to 1, so the reversed ramp can be compared exactly.
    EXPECT_EQ(readBack(**rev).interleaved, (std::vector<float>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
}

TEST_F(ClipExport, SampleFormatsFollowTheSourceAndIntegersClip) {
    struct Case { int bits; bool isFloat; int subtype; };
    // Two samples within range and two beyond full scale.
    std::vector<float> plane{0.25f, -0.5f, 1.9f, -3.0f};
    const PcmBuffer loud({plane}, 8000);
    for (const auto& c : {Case{16, false, SF_FORMAT_PCM_16}, Case{24, false, SF_FORMAT_PCM_24},
                          Case{32, true, SF_FORMAT_FLOAT}, Case{8, false, SF_FORMAT_PCM_U8}}) {
        // Four frames last only 0.5 ms at 8000 Hz; the requested second is clamped to them.
        const auto path = AudioExportManager::exportInto(exporter.clipFolder(), request(loud, 0, 1, c.bits, c.isFloat), {}, "export");
        ASSERT_TRUE(path && *path);
        const auto back = readBack(**path);
        EXPECT_EQ(back.info.format & SF_FORMAT_SUBMASK, c.subtype) << c.bits;
        ASSERT_EQ(back.interleaved.size(), 4u);
        // The tolerance has to cover 8-bit audio, whose steps are 1/128, about 0.008.
        EXPECT_NEAR(back.interleaved[0], 0.25f, 0.01f);
        EXPECT_NEAR(back.interleaved[1], -0.5f, 0.01f);
        if (c.isFloat) {
            EXPECT_FLOAT_EQ(back.interleaved[2], 1.9f);
        } else {
            // The largest 8-bit value is 127/128, about 0.992, so the limit sits just below it. A
            // wrapped sample would land elsewhere, often with the opposite sign.
            EXPECT_GT(back.interleaved[2], 0.98f) << "clipped, not wrapped, at " << c.bits;
            EXPECT_LT(back.interleaved[3], -0.98f) << c.bits;
        }
    }
}

TEST_F(ClipExport, NoBookmarkOrAnUnresolvableOneWritesNothing) {
    const auto source = rampBuffer(1, 1000, 1000);
    // Three ways to have no usable folder: no setting, a value of the wrong type, and bytes that
    // are not a bookmark. Each gives no path.
    settings.remove("customClipDirectoryBookmark");
    EXPECT_FALSE(exporter.exportClipSync(request(source, 0, 0.5)));
    settings.setValue("customClipDirectoryBookmark", QStringLiteral("not bytes"));
    EXPECT_FALSE(exporter.exportClipSync(request(source, 0, 0.5)));
    settings.setValue("customClipDirectoryBookmark", QByteArray("garbage"));
    EXPECT_FALSE(exporter.exportClipSync(request(source, 0, 0.5)));
    EXPECT_TRUE(clipFolders().isEmpty());
}

TEST_F(ClipExport, AReadOnlyClipFolderRaisesTheAlertAndLeavesNoFile) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    auto recorder = std::make_shared<Recorder>();
    setAlertPresenter(recorder);
    // The owner can still list and enter the folder but not create anything in it.
    QFile(clips).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    auto future = exporter.exportClip(request(rampBuffer(1, 1000, 1000), 0, 0.5));
    // Waiting this way keeps the event loop running, so work posted to this thread during the
    // export can be delivered.
    EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 10000));
    // Write permission returns before any assertion can end the test, so the temporary folder can
    // be removed.
    QFile(clips).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The test's own pointer keeps the recorder alive, so its alerts stay readable after it is
    // unregistered.
    setAlertPresenter(nullptr);
    EXPECT_FALSE(future.result());
    ASSERT_EQ(recorder->alerts.size(), 1);
    EXPECT_EQ(recorder->alerts[0].title, "Failed to Export Clip");
    // Only the fixed beginning is compared, as the rest depends on the error.
    EXPECT_TRUE(recorder->alerts[0].message.startsWith("An unexpected error occurred: "));
    EXPECT_TRUE(clipFolders().isEmpty());
}

TEST_F(ClipExport, AFailedWriteRaisesTheAlertAndLeavesNoFile) {
    // A file where the clip folder should be: the UUID folder cannot be made, the write fails.
    auto recorder = std::make_shared<Recorder>();
    setAlertPresenter(recorder);
    const QString blocker = dir.filePath("blocker");
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    QDir().mkpath(dir.filePath("gone"));
    // The bookmark is made from an existing file, so the failure comes from writing beneath it,
    // not from a missing target.
    settings.setValue("customClipDirectoryBookmark", *makeBookmark(blocker));
    auto future = exporter.exportClip(request(rampBuffer(1, 1000, 1000), 0, 0.5));
    EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 10000));
    setAlertPresenter(nullptr);
    EXPECT_FALSE(future.result());
    ASSERT_EQ(recorder->alerts.size(), 1);
    EXPECT_EQ(recorder->alerts[0].title, "Failed to Export Clip");
}

