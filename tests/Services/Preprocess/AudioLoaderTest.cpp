// Audio loader: formats and fast metadata, tag processing, the heavy and preview decodes, the
// shared decode loop on scripted sources, and refusal of hostile inputs.
#include "AudioFixtures.h"

#include "DataModels/AudioAsset.h"
#include "Services/Metadata/MetadataFileWriter.h"
#include "Services/Preprocess/AppModelFiles.h"
#include "Services/Preprocess/AudioEngine.h"
#include "Services/Preprocess/GlapAudioProcessor.h"
#include "Services/Preprocess/AudioLoader.h"
#include "Services/Preprocess/MonoResampler.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QTimeZone>
#include <QScopeGuard>
#include <QtEndian>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

#include <chrono>
#include <deque>
#include <future>
#include <random>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

using namespace vessa;
using namespace vessa::test;

namespace {

// Parses with exceptions turned off, so malformed text gives a discarded value instead of
// throwing. A later is_object() on that value is false, which lets a test fail on its own
// expectation.
nlohmann::json parsedJson(const QByteArray& bytes) { return nlohmann::json::parse(bytes.toStdString(), nullptr, false); }

// An object's keys, sorted (the library keeps them so).
std::vector<std::string> keysOf(const nlohmann::json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

// One temporary folder for the whole test process, made on the first call and removed with its
// contents when statics are destroyed at exit. The tests share it, so file names are a common
// namespace: two tests that use one name get one file.
QTemporaryDir& fixtures() {
    static QTemporaryDir dir;
    return dir;
}

QString fixture(const QString& name) { return fixtures().filePath(name); }

// Reuses a file already in the folder by name alone, without comparing the other arguments. Calls
// that share a name, as those for ten.wav, real.wav and six.mat do, must therefore pass the same
// format, rate, length and signal, or the result depends on which test ran first. A failed write
// is recorded with EXPECT because ASSERT cannot be used in a function that returns a value.
QString makeSound(const QString& name, int format, int rate, int channels, std::size_t frames, const Generator& g) {
    QString path = fixture(name);
    if (!QFile::exists(path)) {
        EXPECT_TRUE(writeSound(path, format, rate, channels, frames, g)) << name.toStdString();
    }
    return path;
}

// Unlike makeSound this truncates and rewrites an existing file on each call. The QFile closes as
// the function returns, so the bytes are flushed before the caller opens the path.
QString writeText(const QString& name, const QByteArray& text) {
    QString path = fixture(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    return path;
}

// A short 16 kHz mono WAV with libsndfile's INFO strings.
QString writeTaggedWav(const QString& name, std::initializer_list<std::pair<int, const char*>> strings) {
    QString path = fixture(name);
    // The fields are frames, sample rate, channels, format, sections and seekable; for writing,
    // the rate, channels and format are what matter.
    SF_INFO info{0, 16000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0, 0};
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    EXPECT_TRUE(f);
    if (!f) return path;
    // The strings are set before the first audio write so that libsndfile can place them in the
    // header, ahead of the samples.
    for (auto [kind, text] : strings) sf_set_string(f, kind, text);
    std::vector<float> samples(16000, 0.1f);
    sf_writef_float(f, samples.data(), sf_count_t(samples.size()));
    sf_close(f);
    return path;
}

// Reads the waveform blob back as little-endian 32-bit floats whatever the host's byte order. A
// 400-byte blob gives 100 peaks; a remainder of fewer than four bytes would be dropped by the
// division.
std::vector<float> peaks(const QByteArray& blob) {
    std::vector<float> v(std::size_t(blob.size()) / 4);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = qFromLittleEndian<float>(blob.constData() + i * 4);
    return v;
}

// Root mean square of x from index `from` on, so a test can leave out the start of a resampled
// signal. A steady sine of amplitude 0.5 gives 0.5 / √2, about 0.354. When nothing lies past
// `from` the result is 0 rather than a division by zero.
double rms(std::span<const float> x, std::size_t from = 0) {
    double sum = 0;
    for (std::size_t i = from; i < x.size(); ++i) sum += double(x[i]) * x[i];
    return x.size() > from ? std::sqrt(sum / double(x.size() - from)) : 0.0;
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();

} // namespace

// ---- extensions -------------------------------------------------------------------------

TEST(AudioExtensions, HoldTheEngineThePlatformListAndLibsndfile) {
    const auto& set = AudioLoader::supportedAudioExtensions();
    for (const char* ext : {"flac", "oga", "ogg", "mp3", "ape", "mpc", "opus", "spx", "shn", "tta", "wv", "dff", "dsf",
                            "it", "xm", "s3m", "stm", "mod", "ptm", "669", "psm", "mtm", "asy", "amf", "okt", "aac",
                            "ac3", "adts", "aif", "aifc", "aiff", "amr", "au", "caf", "ec3", "m4a", "m4b", "m4r", "mp1",
                            "mp2", "mp4", "snd", "3gp", "3g2", "wav", "wave", "bwf",
                            // from libsndfile at run time
                            "mat", "w64", "paf", "voc", "rf64"})
        EXPECT_TRUE(set.contains(ext)) << ext;
    for (const QString& ext : set) {
        EXPECT_EQ(ext, ext.toLower());
        EXPECT_FALSE(ext.startsWith('.'));
        EXPECT_FALSE(ext.isEmpty());
    }
    // Two calls must return the same object, so the set is not rebuilt per call and a reference
    // taken earlier stays usable.
    EXPECT_EQ(&set, &AudioLoader::supportedAudioExtensions());
}

// ---- fast metadata ----------------------------------------------------------------------

TEST(FastMetadata, FormatNamesFromTheConcreteFileType) {
    struct Case {
        const char* file;
        int sfFormat;  // 0: made by ffmpeg
        QStringList ffmpegArgs;
        const char* format;
        int rate;
    };
    // The Opus row uses 48000 Hz because Opus does not take 44100 Hz. The ffmpeg rows need "-ac 2"
    // since the sine source is mono, while the loop below expects two channels for each row.
    const Case cases[] = {
        {"names.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, {}, "WAVE", 44100},
        {"names.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, {}, "AIFF", 44100},
        {"names.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, {}, "FLAC", 44100},
        {"names.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, {}, "Ogg Vorbis", 44100},
        {"names.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, {}, "Ogg Opus", 48000},
        {"names.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, {}, "MP3", 44100},
        {"names.m4a", 0, {"-ac", "2", "-c:a", "aac"}, "MP4", 44100},
        {"names.wv", 0, {"-ac", "2", "-c:a", "wavpack"}, "WavPack", 44100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        QString path = fixture(c.file);
        // Zero can mark the ffmpeg rows because a real libsndfile format code has a non-zero
        // container part.
        if (c.sfFormat)
            ASSERT_TRUE(writeSound(path, c.sfFormat, c.rate, 2, std::size_t(c.rate), sine(440, c.rate)));
        else
            ASSERT_TRUE(ffmpegMake(path, QStringLiteral("sine=frequency=440:duration=1:sample_rate=%1").arg(c.rate),
                                   c.ffmpegArgs));
        auto data = AudioLoader::loadFastMetadata(path);
        ASSERT_TRUE(data) << data.error().description();
        EXPECT_EQ(data->format, c.format);
        EXPECT_EQ(data->sampleRate, c.rate);
        EXPECT_EQ(data->channels, 2);
        // The source lasts one second, but lossy encoders add delay and padding, so the length is
        // compared loosely here; PcmPropertiesAreExact checks it without tolerance.
        EXPECT_NEAR(data->duration, 1.0, 0.1);
        EXPECT_GT(data->bitrate, 0);
        EXPECT_EQ(data->fileSize, QFileInfo(path).size());
        EXPECT_EQ(data->url, QUrl::fromLocalFile(path));
        // A fast load leaves decoded samples and the waveform unset; the heavy load is what
        // produces them.
        EXPECT_FALSE(data->samples);
        EXPECT_FALSE(data->waveformBlob);
    }
}

TEST(FastMetadata, PcmPropertiesAreExact) {
    // 72000 frames at 48000 Hz last exactly 1.5 s, and 48000 × 24 bits × 2 channels is 2304000
    // bit/s, so both values can be compared exactly below.
    QString path = makeSound("exact.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 2, 72000, sine(100, 48000));
    auto data = AudioLoader::loadFastMetadata(path);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->bitDepth, 24);
    EXPECT_DOUBLE_EQ(data->duration, 1.5);
    EXPECT_EQ(data->bitrate, 2304000);  // TagLib's 2304 kbit/s
    EXPECT_FALSE(data->title);
    EXPECT_FALSE(data->additionalMetadata);
}

TEST(FastMetadata, TagsFieldsAndFurtherTags) {
    QString path = fixture("tagged.flac");
    ASSERT_TRUE(writeSound(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1, 44100, sine(440, 44100)));
    {
        // The inner block destroys the FileRef, and with it TagLib's hold on the file, before the
        // bytes are hashed below.
        TagLib::FileRef ref(QFile::encodeName(path).constData());
        TagLib::PropertyMap map;
        map["TITLE"] = TagLib::String("Door Slam", TagLib::String::UTF8);
        map["ARTIST"] = TagLib::String("Ränder", TagLib::String::UTF8);
        map["ALBUM"] = TagLib::String("Foley One", TagLib::String::UTF8);
        map["GENRE"] = TagLib::String("SFX", TagLib::String::UTF8);
        map["GROUPING"] = TagLib::String("Doors", TagLib::String::UTF8);
        map["BPM"] = TagLib::String("120");
        map["COMMENT"] = TagLib::String("qqmusic_abcdef");
        // Two values under one key: they must come out as a JSON array in their order, whereas a
        // key with one value, such as LOCATION, comes out as a plain string.
        map["MOOD"] = TagLib::StringList(TagLib::String("dark"));
        map["MOOD"].append("tense");
        map["LOCATION"] = TagLib::String("Hamburg");
        map["WEBSITE"] = TagLib::String("https://example.org/x");
        ref.file()->setProperties(map);
        ASSERT_TRUE(ref.save());
    }
    QByteArray before;
    {
        // Hashed after the tags are saved, so the comparison at the end covers the load alone and
        // not the tagging.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        before = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }
    auto data = AudioLoader::loadFastMetadata(path);
    ASSERT_TRUE(data) << data.error().description();
    EXPECT_EQ(data->title, "Door Slam");
    EXPECT_EQ(data->artist, "Ränder");
    EXPECT_EQ(data->albumTitle, "Foley One");
    EXPECT_EQ(data->genre, "SFX");
    EXPECT_EQ(data->grouping, "Doors");
    EXPECT_EQ(data->bpm, 120);
    EXPECT_FALSE(data->comment);  // a music player's key tag is garbage
    ASSERT_TRUE(data->additionalMetadata);
    const auto json = parsedJson(*data->additionalMetadata);
    // Of the ten tags written, six fill fields of their own and the comment is dropped as garbage.
    // The three left over are kept here, and the garbage comment must not turn up among them
    // either.
    EXPECT_EQ(keysOf(json), (std::vector<std::string>{"LOCATION", "MOOD", "WEBSITE"}));
    EXPECT_EQ(json.at("LOCATION"), "Hamburg");
    EXPECT_EQ(json.at("MOOD"), nlohmann::json::array({"dark", "tense"}));
    // The text follows the sorted key order, LOCATION before MOOD, and spreads out the array's
    // values. The WEBSITE link stays in the JSON above but is left out of the search text.
    EXPECT_EQ(data->additionalMetadataText, "Hamburg dark tense");
    // The load read the file and nothing else: its bytes are unchanged.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256), before);
}

TEST(FastMetadata, WavInfoTagsAreRead) {
    QString path = writeTaggedWav("info.wav", {{SF_STR_TITLE, "Creaky Door"}, {SF_STR_ARTIST, "Field Team"},
                                               {SF_STR_COMMENT, "recorded at night"}});
    auto data = AudioLoader::loadFastMetadata(path);
    ASSERT_TRUE(data) << data.error().description();
    EXPECT_EQ(data->title, "Creaky Door");
    EXPECT_EQ(data->artist, "Field Team");
    EXPECT_EQ(data->comment, "recorded at night");
    EXPECT_FALSE(data->additionalMetadata);  // every tag has its own field
}

TEST(FastMetadata, UcsFieldsComeFromTheBextChunk) {
    QString path = makeSound("door.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1, 16000, sine(440, 16000));
    // This first load needs a file without a bext chunk. The test then rewrites door.wav in place,
    // so no other test should take that name from makeSound.
    auto plain = AudioLoader::loadFastMetadata(path);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->ucsParsed);  // no bext chunk: none, and the load succeeds
    AudioAsset asset;
    asset.ucsCatID = QStringLiteral("DOORWood");
    asset.ucsFxName = QStringLiteral("Creak Slow");
    asset.ucsCreatorID = QStringLiteral("KL");
    asset.ucsSourceID = QStringLiteral("LIB01");
    // Writes the chunk into the same file, so the second load differs from the first only by the
    // added metadata.
    ASSERT_TRUE(MetadataFileWriter::writeUCSToBEXT(asset, std::filesystem::path(path.toStdString())));
    auto data = AudioLoader::loadFastMetadata(path);
    ASSERT_TRUE(data) << data.error().description();
    ASSERT_TRUE(data->ucsParsed);
    EXPECT_EQ(data->ucsParsed->catID, "DOORWood");
    EXPECT_EQ(data->ucsParsed->creatorID, "KL");
    EXPECT_EQ(data->ucsParsed->sourceID, "LIB01");
    EXPECT_EQ(data->format, "WAVE");
}

TEST(FastMetadata, FallbackReadsMatlabAndCaf) {
    QString mat = makeSound("six.mat", SF_FORMAT_MAT5 | SF_FORMAT_PCM_16, 22050, 6, 44100, sine(300, 22050));
    auto data = AudioLoader::loadFastMetadata(mat);
    ASSERT_TRUE(data) << data.error().description();
    // For files read this way the expected format is the file's extension, not a descriptive name
    // such as "WAVE".
    EXPECT_EQ(data->format, "mat");
    EXPECT_EQ(data->channels, 6);
    EXPECT_EQ(data->sampleRate, 22050);
    EXPECT_DOUBLE_EQ(data->duration, 2.0);
    EXPECT_EQ(data->bitDepth, 16);
    // Uncompressed, so the bitrate is rate × depth × channels: 22050 × 16 × 6 = 2116800. The
    // duration is exact as well, 44100 frames at 22050 Hz being 2 s.
    EXPECT_EQ(data->bitrate, 22050 * 16 * 6);
    EXPECT_FALSE(data->title);
    EXPECT_FALSE(data->additionalMetadata);

    QString caf = makeSound("mono.caf", SF_FORMAT_CAF | SF_FORMAT_ALAC_16, 44100, 1, 44100, sine(300, 44100));
    data = AudioLoader::loadFastMetadata(caf);
    ASSERT_TRUE(data) << data.error().description();
    EXPECT_EQ(data->format, "caf");
    EXPECT_EQ(data->channels, 1);
    EXPECT_NEAR(data->duration, 1.0, 1e-9);
    // Compressed: no bit depth, so the bitrate comes from size and duration.
    EXPECT_FALSE(data->bitDepth);
    EXPECT_EQ(data->bitrate, int(double(data->fileSize) * 8 / data->duration));
}

TEST(FastMetadata, StreamPropertiesServeRawStreamsAndAu) {
    // No tag reader and no libsndfile reader for raw ADTS or AC-3: libavformat's stream properties.
    const std::pair<const char*, QStringList> made[] = {{"raw.aac", {"-c:a", "aac", "-f", "adts"}},
                                                        {"raw.ac3", {"-c:a", "ac3"}}};
    // Both files start from a mono, two-second signal at 48000 Hz, which is where the expected
    // rate, channel count and duration come from.
    for (const auto& [file, args] : made) {
        SCOPED_TRACE(file);
        QString path = fixture(file);
        ASSERT_TRUE(ffmpegMake(path, "sine=frequency=440:duration=2:sample_rate=48000", args));
        auto data = AudioLoader::loadFastMetadata(path);
        ASSERT_TRUE(data) << data.error().description();
        EXPECT_EQ(data->format, QFileInfo(path).suffix());
        EXPECT_EQ(data->sampleRate, 48000);
        EXPECT_EQ(data->channels, 1);
        // A raw ADTS or AC-3 stream has no header with its total length, so the duration is an
        // estimate and gets a tolerance of a tenth.
        EXPECT_NEAR(data->duration, 2.0, 0.2);
        EXPECT_FALSE(data->additionalMetadata);
    }
    auto au = AudioLoader::loadFastMetadata(makeSound("sun.au", SF_FORMAT_AU | SF_FORMAT_PCM_16, 8000, 1, 8000, sine(300, 8000)));
    ASSERT_TRUE(au) << au.error().description();
    EXPECT_EQ(au->format, "au");
    EXPECT_EQ(au->bitDepth, 16);
}

TEST(FastMetadata, BitrateRuleTable) {
    struct Row {
        std::optional<double> kbps;
        std::optional<int> depth;
        double rate;
        unsigned channels;
        double duration;
        std::int64_t size;
        int expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The rows run in order of precedence: the reader's kbit/s, then depth × rate × channels, then
    // size × 8 / duration. 44100.9 × 16 is 705614.4 and truncates to 705614, while a rate rounded
    // first to 44101 would give 705616. 1000 bytes over 2 s give 4000. 64 × 768000 × 64 is
    // 3145728000, more than an int holds, so the answer is 0; a zero, tiny or infinite duration
    // also ends at 0.
    const Row rows[] = {
        {320.0, 16, 44100, 2, 10, 1000, 320000},          // the reader's bitrate wins
        {0.0, 24, 48000, 2, 10, 1000, 2304000},           // 0 kbit/s means none: bit depth next
        {std::nullopt, 16, 44100.9, 1, 0, 0, 705614},     // computed from the unrounded rate
        {std::nullopt, std::nullopt, 44100, 2, 2.0, 1000, 4000},
        {std::nullopt, std::nullopt, 44100, 2, 0.0, 1000, 0},
        {std::nullopt, 64, 768000, 64, 1, 1, 0},          // beyond int: 0
        {1e12, std::nullopt, 44100, 2, 1, 1, 0},
        {std::nullopt, std::nullopt, 44100, 2, 1e-12, std::int64_t(1) << 40, 0},
        {std::nullopt, std::nullopt, 44100, 2, inf, 1000, 0},
    };
    for (const auto& r : rows)
        EXPECT_EQ(AudioLoader::computeBitrate(r.kbps, r.depth, r.rate, r.channels, r.duration, r.size), r.expected)
            << r.expected;
}

// ---- garbage text and tag processing ----------------------------------------------------

TEST(GarbageText, Table) {
    const QString b64_60(60, 'A');
    struct Row {
        // std::nullopt is a missing text and QString() a present but empty one. The first two rows
        // give them opposite answers, so the two must not be merged.
        std::optional<QString> text;
        bool garbage;
    };
    // The long rows pin the base-64 rule from both sides. 60 letters pass, 61 are garbage, and so
    // are 60 with "==" because the padding counts towards the length. A trailing "!" clears the
    // text, while a leading "ü" does not: the run has to reach the end but need not begin at the
    // first character. The row with one space has 80 characters too, yet it is ordinary text.
    const Row rows[] = {
        {std::nullopt, true},
        {QString(), false},
        {"http://example.org", true},
        {"https://example.org", true},
        {"file:///tmp/x", true},
        {"163 key(Don't modify):abc", true},
        {"qqmusic_123", true},
        {"kugou_456", true},
        {"an ordinary comment", false},
        {QString(80, 'x').replace(5, 1, "9"), true},  // 80 letters and digits
        {QString(40, 'x') + " " + QString(39, 'y'), false},  // 80 with one space
        {b64_60, false},  // exactly 60: the length must exceed 60
        {b64_60 + "B", true},
        {b64_60 + "==", true},
        {b64_60 + "===", false},  // more than two '=' is not a base-64 tail
        {QString(61, QChar(0xE9)), false},  // long but not base-64
        {QString("ü") + b64_60, true},  // 61 code points
        {b64_60 + "!", false},
    };
    for (const auto& r : rows) EXPECT_EQ(AudioData::isGarbageText(r.text), r.garbage) << (r.text ? r.text->toStdString() : "<none>");
}

TEST(ProcessMetadata, Cases) {
    auto run = [](const QVariantMap& map) { return AudioData::processMetadata(map); };
    // No map at all and an empty map must both give no JSON, rather than an empty object.
    EXPECT_FALSE(AudioData::processMetadata(std::nullopt).jsonData);
    EXPECT_FALSE(run({}).jsonData);
    {
        // The picture's bytes are dropped together with their key. The number stays in the JSON as
        // a number but adds nothing to the search text.
        auto r = run({{"NAME", "Rain"}, {"RATING", 4}, {"PICTURE", QByteArray("\x89PNG", 4)}});
        ASSERT_TRUE(r.jsonData);
        const auto o = parsedJson(*r.jsonData);
        EXPECT_EQ(keysOf(o), (std::vector<std::string>{"NAME", "RATING"}));
        EXPECT_EQ(o.at("RATING"), 4);
        EXPECT_EQ(r.searchText, "Rain");
        EXPECT_FALSE(r.jsonData->contains('\n'));  // compact
    }
    {
        // B is a list whose one item is binary, so the list empties and its key goes too. With
        // nothing left, both results are unset instead of "{}" and an empty string.
        auto r = run({{"A", QByteArray("x")}, {"B", QVariantList{QByteArray("y")}}});
        EXPECT_FALSE(r.jsonData);
        EXPECT_FALSE(r.searchText);
    }
    {
        // A link may arrive as a string or as a QUrl, and both must be kept in the JSON and left
        // out of the text. The QUrl is stored in encoded form, so its space becomes %20.
        auto r = run({{"URL", "https://example.org/a"}, {"FILE", QUrl("file:///tmp/a b.wav")}, {"N", 1.5}});
        const auto o = parsedJson(*r.jsonData);
        EXPECT_EQ(o.at("URL"), "https://example.org/a");
        EXPECT_EQ(o.at("FILE"), "file:///tmp/a%20b.wav");
        EXPECT_FALSE(r.searchText);  // links never reach the text; numbers are no text
    }
    {
        // The zone is 3600 s ahead of UTC, so 12:30:05 local time must be stored as 11:30:05Z. A
        // time that kept its local hour would show as 12.
        QDateTime when(QDate(2024, 3, 1), QTime(12, 30, 5), QTimeZone(3600));
        auto r = run({{"RECORDED", when}});
        const auto o = parsedJson(*r.jsonData);
        EXPECT_EQ(o.at("RECORDED"), "2024-03-01T11:30:05Z");
        EXPECT_EQ(r.searchText, "2024-03-01T11:30:05Z");
    }
    {
        // Cleaning reaches into nested values: the inner map loses its binary entry and keeps X. A
        // null inside a list stays as JSON null, so the list still has four items and the
        // positions do not shift. The text takes only the strings, at any depth: "one" and "deep".
        QVariantMap inner{{"X", "deep"}, {"BIN", QByteArray("z")}};
        auto r = run({{"LIST", QVariantList{"one", 2, QVariant::fromValue(nullptr), inner}}, {"EMPTY", QVariantMap{}}});
        const auto o = parsedJson(*r.jsonData);
        EXPECT_EQ(keysOf(o), std::vector<std::string>{"LIST"});  // the empty map sanitises to nothing
        const auto& list = o.at("LIST");
        ASSERT_EQ(list.size(), 4u);
        EXPECT_TRUE(list[2].is_null());
        EXPECT_EQ(keysOf(list[3]), std::vector<std::string>{"X"});
        EXPECT_EQ(r.searchText, "one deep");
    }
}

// ---- waveform ---------------------------------------------------------------------------

TEST(Waveform, BinsAndNormalisation) {
    // A rising ramp from 0.001 in steps of 0.001. The peak of a bin is then its last sample, which
    // shows exactly where each bin ends.
    auto ramp = [](std::size_t n) {
        std::vector<float> v(n);
        for (std::size_t i = 0; i < n; ++i) v[i] = float(i + 1) / 1000.0f;
        return v;
    };
    {
        // 150 / 100 gives a bin width of 1, so 100 samples are used and the loudest is sample 99
        // with 0.1. Bin 0 holds 0.001, which scales to 0.01. Had the last 50 samples counted, the
        // peak would be 0.15.
        auto p = peaks(AudioLoader::makeWaveformData(ramp(150)));  // one sample per bin, last 50 ignored
        ASSERT_EQ(p.size(), 100u);
        EXPECT_FLOAT_EQ(p[99], 1.0f);
        EXPECT_FLOAT_EQ(p[0], 0.001f * (1.0f / 0.1f));
    }
    {
        // Fewer samples than bins: each sample gets a bin of its own and the bin left over stays
        // 0.
        auto p = peaks(AudioLoader::makeWaveformData(ramp(99)));
        EXPECT_FLOAT_EQ(p[98], 1.0f);
        EXPECT_FLOAT_EQ(p[99], 0.0f);
    }
    {
        // 250 / 100 gives a width of 2, so 200 samples are used and the peak is 0.2. Bin 0 covers
        // 0.001 and 0.002 and keeps the larger.
        auto p = peaks(AudioLoader::makeWaveformData(ramp(250)));  // bins of 2, last 50 ignored
        EXPECT_FLOAT_EQ(p[99], 1.0f);
        EXPECT_FLOAT_EQ(p[0], 0.002f * (1.0f / 0.2f));
    }
    // Silence and empty input have no peak to scale by. Both must give 100 zero floats, 400 bytes,
    // and no division by zero.
    EXPECT_EQ(AudioLoader::makeWaveformData(std::vector<float>(1000, 0.0f)), QByteArray(400, '\0'));
    EXPECT_EQ(AudioLoader::makeWaveformData({}), QByteArray(400, '\0'));
    {
        // Bins are 10 wide, so sample 537 falls in bin 53. Its magnitude 0.5 becomes 1 despite the
        // negative sign, and the 0.1 elsewhere becomes 0.1 / 0.5 = 0.2.
        std::vector<float> v(1000, 0.1f);
        v[537] = -0.5f;
        auto p = peaks(AudioLoader::makeWaveformData(v));
        EXPECT_FLOAT_EQ(p[53], 1.0f);
        EXPECT_FLOAT_EQ(p[0], 0.2f);
    }
}

TEST(Waveform, BlobIsThePlainLoopsBitForBit) {
    // Bin widths around the vector width, the loudest sample of each bin at every position in it.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> value(-0.9f, 0.9f);
    // These lengths give bin widths of 1, 7, 7, 8, 16 and 1000. 799, 801, 1617 and 100003 also
    // leave samples over at the end, which must be ignored.
    for (std::size_t n : {100u, 700u, 799u, 801u, 1617u, 100003u}) {
        SCOPED_TRACE(n);
        std::vector<float> x(n);
        for (float& v : x) v = value(rng);
        const std::size_t width = n / 100;
        // Plants one sample per bin at offset i % width, with a magnitude from 0.91 up, above the
        // random values' 0.9. It is therefore the peak of its bin, and the alternating sign checks
        // that the magnitude is taken. With width 7, bin 9 has its peak at offset 2.
        for (std::size_t i = 0; i < 100; ++i) x[i * width + i % width] = (i % 2 ? -1.0f : 1.0f) * (0.91f + float(i) / 1000);
        float expected[100] = {};
        for (std::size_t i = 0; i < 100; ++i)
            for (std::size_t j = i * width; j < i * width + width; ++j) expected[i] = std::max(expected[i], std::abs(x[j]));
        const float loudest = *std::max_element(std::begin(expected), std::end(expected));
        // Multiplies by the reciprocal rather than dividing by the peak. The two can differ in the
        // last bit, and the comparison below is exact, so this must stay the same arithmetic as in
        // makeWaveformData.
        for (float& e : expected) e *= 1.0f / loudest;
        const auto p = peaks(AudioLoader::makeWaveformData(x));
        ASSERT_EQ(p.size(), 100u);
        for (std::size_t i = 0; i < 100; ++i) EXPECT_EQ(p[i], expected[i]) << "bin " << i;
    }
}

// ---- heavy load -------------------------------------------------------------------------

TEST(HeavyLoad, StereoWavGivesMonoAtTheTargetRate) {
    QString path = makeSound("ten.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100, 2, 441000, sine(440, 44100));
    auto heavy = AudioLoader::loadHeavySamplesAndWaveform(path, 16000);
    ASSERT_TRUE(heavy) << heavy.error().description();
    // 441000 frames at 44100 Hz are 10 s, so 160000 samples at 16000 Hz. The tolerance of 16 is
    // one millisecond.
    EXPECT_NEAR(double(heavy->samples.size()), 160000.0, 16.0);
    // The first 1000 samples are left out so that the start of the resampled signal does not
    // affect the level. Averaging two equal channels keeps the amplitude at 0.5.
    EXPECT_NEAR(rms(heavy->samples, 1000), 0.5 / std::sqrt(2.0), 0.01);
    EXPECT_EQ(heavy->waveform.size(), 400);
    auto p = peaks(heavy->waveform);
    EXPECT_FLOAT_EQ(*std::max_element(p.begin(), p.end()), 1.0f);
}

TEST(HeavyLoad, OneSidedChannelsSurviveTheDownmix) {
    for (int side : {0, 1}) {
        SCOPED_TRACE(side);
        // Puts the tone in one channel and silence in the other. The mean has amplitude 0.25, an
        // rms of about 0.177; taking the left channel alone would give about 0.354 for side 0 and
        // 0 for side 1, so the two rounds together tell a mean from a pick.
        auto g = [side](std::size_t i, int c) { return c == side ? sine(1000, 48000)(i, c) : 0.0f; };
        QString path = makeSound(QStringLiteral("side%1.wav").arg(side), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 48000, g);
        auto heavy = AudioLoader::loadHeavySamplesAndWaveform(path, 16000);
        ASSERT_TRUE(heavy);
        // The mean of both channels: half the one-sided signal.
        EXPECT_NEAR(rms(heavy->samples, 500), 0.25 / std::sqrt(2.0), 0.01);
    }
}

TEST(HeavyLoad, NonFiniteSamplesBecomeZerosOnEveryPath) {
    // Each third frame is infinity and the rest are NaN, so there is no finite sample and the
    // correct output is all zeros.
    auto g = [](std::size_t i, int) { return i % 3 ? kNaN : std::numeric_limits<float>::infinity(); };
    QString engineFile = makeSound("nan.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 16000, 1, 16000, g);
    QString fallbackFile = makeSound("nan.mat", SF_FORMAT_MAT5 | SF_FORMAT_FLOAT, 16000, 1, 16000, g);
    for (const QString& path : {engineFile, fallbackFile}) {
        SCOPED_TRACE(path.toStdString());
        auto heavy = AudioLoader::loadHeavySamplesAndWaveform(path, 16000);
        ASSERT_TRUE(heavy) << heavy.error().description();
        EXPECT_NEAR(double(heavy->samples.size()), 16000, 16);
        // The comparison also catches a NaN that slipped through, since NaN == 0 is false.
        EXPECT_TRUE(std::all_of(heavy->samples.begin(), heavy->samples.end(), [](float x) { return x == 0.0f; }));
        // The preview does no rate conversion, so its frame count is exact, while the heavy load
        // above is allowed a small tolerance.
        auto raw = AudioLoader::loadRawBuffer(path);
        ASSERT_TRUE(raw) << raw.error().description();
        auto plane = raw->pcmBuffer.channel(0);
        EXPECT_EQ(plane.size(), 16000u);
        EXPECT_TRUE(std::all_of(plane.begin(), plane.end(), [](float x) { return x == 0.0f; }));
    }
}

TEST(HeavyLoad, ConcurrentLoadsAgreeWithASingleOne) {
    std::vector<QString> paths;
    for (int i = 0; i < 4; ++i)
        paths.push_back(makeSound(QStringLiteral("parallel%1.flac").arg(i), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2,
                                  88200, sine(200.0 + 100 * i, 44100)));
    // The reference results are decoded one after another before any thread starts.
    std::vector<std::vector<float>> alone;
    for (const auto& p : paths) alone.push_back(AudioLoader::loadHeavySamplesAndWaveform(p, 16000).value().samples);
    std::vector<std::future<Result<AudioLoader::HeavyAudio>>> running;
    // Two rounds over four files start eight loads, so the same file may also be decoded by two
    // threads at once.
    for (int round = 0; round < 2; ++round)
        for (const auto& p : paths)
            running.push_back(std::async(std::launch::async, [p] { return AudioLoader::loadHeavySamplesAndWaveform(p, 16000); }));
    for (std::size_t i = 0; i < running.size(); ++i) {
        auto result = running[i].get();
        ASSERT_TRUE(result);
        // i % paths.size() maps loads 4 to 7 back to files 0 to 3. The samples are compared
        // exactly, so any decoder state leaking between threads shows up.
        EXPECT_EQ(result->samples, alone[i % paths.size()]) << i;
    }
}

TEST(HeavyLoad, TargetRateMustBeUsable) {
    QString path = makeSound("ten.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100, 2, 441000, sine(440, 44100));
    // Zero, negative, NaN and infinite rates must all be refused, as must 384001. The resampler
    // test below works at 384000, so the limit lies between the two.
    for (double rate : {0.0, -16000.0, 384001.0, std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity()}) {
        auto heavy = AudioLoader::loadHeavySamplesAndWaveform(path, rate);
        ASSERT_FALSE(heavy);
        EXPECT_EQ(heavy.error().kind(), VessaError::Kind::invalidArgument);
    }
    // The same file at a rate above its own: 10 s at 96000 Hz are 960000 samples, so upsampling is
    // allowed.
    auto up = AudioLoader::loadHeavySamplesAndWaveform(path, 96000);
    ASSERT_TRUE(up);
    EXPECT_NEAR(double(up->samples.size()), 960000.0, 96.0);
}

namespace {

// A source that plays back a script of reads.
class ScriptedSource : public PcmSource {
public:
    explicit ScriptedSource(std::deque<Read> script, int channels = 1) : script_(std::move(script)), channels_(channels) {}
    // Equals the target rate used with this source in the tests of decodeToMono, so output lengths
    // there can be counted straight from the script.
    int sampleRate() const override { return 16000; }
    int channels() const override { return channels_; }
    // Takes one entry off the script per call and fills its frames with 0.25 in each channel; an
    // entry with no frames writes nothing. The frame count is cut to maxFrames so that the
    // caller's planes are not overrun, and the part cut off is not delivered later. Once the
    // script is used up, each further call reports the end.
    Read read(float* const* planes, std::size_t maxFrames) override {
        ++calls;
        if (script_.empty()) return {Status::end, 0, {}};
        Read r = script_.front();
        script_.pop_front();
        r.frames = std::min(r.frames, maxFrames);
        for (int c = 0; c < channels_; ++c)
            for (std::size_t i = 0; i < r.frames; ++i) planes[c][i] = 0.25f;
        return r;
    }
    // Counts the reads, including one that reports the end, so a test can see where the decode
    // loop stopped.
    int calls = 0;

private:
    std::deque<Read> script_;
    int channels_;
};

using S = PcmSource::Status;

} // namespace

TEST(HeavyLoad, ScriptedSourceMidwayErrorKeepsTheSamples) {
    // An error after some samples ends the decode but is not a failure: the two blocks before it,
    // 16384 frames, are kept. Three calls show that the fourth entry was never asked for. The
    // count also relies on the loop offering room for at least 8192 frames per read, since the
    // source cuts larger blocks.
    ScriptedSource source({{S::frames, 8192, {}}, {S::frames, 8192, {}}, {S::error, 0, "bad packet"}, {S::frames, 8192, {}}});
    auto samples = AudioLoader::decodeToMono(source, 16000, 0, "scripted");
    ASSERT_TRUE(samples);
    EXPECT_EQ(samples->size(), 16384u);
    EXPECT_EQ(source.calls, 3);
    EXPECT_NEAR((*samples)[8000], 0.25f, 1e-4);
}

TEST(HeavyLoad, ScriptedSourceThreeEmptyPassesStopTheLoop) {
    // The first two empty reads are followed by samples, which start the count afresh. The next
    // three come in a row and stop the loop at call 7, leaving the last block unread.
    ScriptedSource source({{S::frames, 4000, {}}, {S::frames, 0, {}}, {S::frames, 0, {}}, {S::frames, 4000, {}},
                           {S::frames, 0, {}}, {S::frames, 0, {}}, {S::frames, 0, {}}, {S::frames, 4000, {}}});
    auto samples = AudioLoader::decodeToMono(source, 16000, 0, "scripted");
    ASSERT_TRUE(samples);
    EXPECT_EQ(samples->size(), 8000u);  // the third block comes after three empty passes
    EXPECT_EQ(source.calls, 7);
}

TEST(HeavyLoad, ScriptedSourceWithoutSamplesIsInvalidAudioData) {
    // Three ways to finish with nothing: the end at once, an error at once, and three empty reads.
    // Unlike an error midway, each must be a failure, and its message must carry the label passed
    // in.
    for (auto script : {std::deque<PcmSource::Read>{}, std::deque<PcmSource::Read>{{S::error, 0, "broken"}},
                        std::deque<PcmSource::Read>{{S::frames, 0, {}}, {S::frames, 0, {}}, {S::frames, 0, {}}}}) {
        ScriptedSource source(script);
        auto samples = AudioLoader::decodeToMono(source, 16000, 0, "scripted");
        ASSERT_FALSE(samples);
        EXPECT_EQ(samples.error().kind(), AudioLoader::invalidAudioData);
        EXPECT_NE(samples.error().description().find("scripted"), std::string::npos);
    }
}

TEST(HeavyLoad, OutputPastTheCeilingFails) {
    // Ten blocks of 8192 are 81920 samples at an unchanged rate, against a ceiling of 40000. The
    // fifth block passes it, at 40960. The result must be an error and not a shortened recording.
    std::deque<PcmSource::Read> script(10, {S::frames, 8192, {}});
    ScriptedSource source(script);
    auto samples = AudioLoader::decodeToMono(source, 16000, 1e9, "scripted", 40000);
    ASSERT_FALSE(samples);
    EXPECT_EQ(samples.error().kind(), AudioLoader::bufferCreationFailed);
}

TEST(HeavyLoad, DamageMidwayReturnsWhatDecoded) {
    QString whole = makeSound("long.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1, 160000, sine(200, 16000));
    QFile in(whole);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray bytes = in.readAll();
    // Half the file is the header plus nearly 80000 of the 160000 samples at two bytes each. The
    // header takes up a few of those bytes, which the tolerance of 100 samples allows for.
    QString cut = writeText("cut.wav", bytes.left(bytes.size() / 2));  // the header still says 10 s
    auto heavy = AudioLoader::loadHeavySamplesAndWaveform(cut, 16000);
    ASSERT_TRUE(heavy) << heavy.error().description();
    EXPECT_NEAR(double(heavy->samples.size()), 80000.0, 100.0);
}

TEST(HeavyLoad, CorruptPacketsAreSkipped) {
    QString clean = makeSound("clean.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, 441000, sine(440, 44100));
    QFile in(clean);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray bytes = in.readAll();
    std::mt19937 rng(5);
    // Overwrites the bytes from 40 to 50 percent of the file with noise. The generator's seed is
    // fixed, so each run damages the file in the same way.
    for (qsizetype i = bytes.size() * 4 / 10; i < bytes.size() * 5 / 10; ++i) bytes[i] = char(rng());
    QString damaged = writeText("damaged.mp3", bytes);
    // Runs on its own thread so that a hang is reported by the time limit. std::launch::async is
    // needed: a deferred task would make wait_for return deferred rather than ready.
    auto future = std::async(std::launch::async, [damaged] { return AudioLoader::loadHeavySamplesAndWaveform(damaged, 16000); });
    ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    auto heavy = future.get();
    ASSERT_TRUE(heavy) << heavy.error().description();
    // The damaged tenth is lost or garbled; what follows it still decodes.
    EXPECT_GT(heavy->samples.size(), 130000u);
    // The undamaged file would give about 160000 samples. The bounds leave room for more loss than
    // the damaged tenth and for a little extra output.
    EXPECT_LT(heavy->samples.size(), 170000u);
    // Looks at the last second, 16000 samples. The tone's rms there should be near 0.354, so a
    // value above 0.1 shows that decoding picked up again after the damage rather than padding
    // with silence.
    EXPECT_GT(rms(std::span<const float>(heavy->samples).subspan(heavy->samples.size() - 16000)), 0.1);
}

// ---- preview load -----------------------------------------------------------------------

TEST(PreviewLoad, EngineKeepsRateChannelsAndSourceFormat) {
    QString path = makeSound("ten.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100, 2, 441000, sine(440, 44100));
    auto raw = AudioLoader::loadRawBuffer(path);
    ASSERT_TRUE(raw) << raw.error().description();
    EXPECT_EQ(raw->pcmBuffer.channelCount(), 2);
    EXPECT_EQ(raw->pcmBuffer.frameLength(), 441000u);
    EXPECT_DOUBLE_EQ(raw->sampleRate, 44100);
    EXPECT_DOUBLE_EQ(raw->duration, 10.0);
    EXPECT_EQ(raw->bitDepth, 24);
    EXPECT_FALSE(raw->isFloat);
    // Compares one sample of the second channel with the generator, which shows that the signal is
    // neither resampled nor rescaled. A 24-bit step is about 1.2e-7, well inside the tolerance.
    EXPECT_NEAR(raw->pcmBuffer.channel(1)[100], sine(440, 44100)(100, 1), 1e-5);

    auto floats = AudioLoader::loadRawBuffer(makeSound("float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8000, 1, 800, sine(50, 8000)));
    ASSERT_TRUE(floats);
    EXPECT_EQ(floats->bitDepth, 32);
    EXPECT_TRUE(floats->isFloat);

    // Copies share the planes.
    PcmBuffer copy = raw->pcmBuffer;
    // Equal addresses prove that a copy refers to the same sample memory instead of duplicating
    // it.
    EXPECT_EQ(copy.channel(0).data(), raw->pcmBuffer.channel(0).data());
}

TEST(PreviewLoad, EveryChannelKeepsItsOwnSamples) {
    // Each channel its own ramp: a swapped, shifted or mixed channel shows in any sample.
    const auto ramp = [](std::size_t i, int c) { return float(int((i * 7 + std::size_t(c) * 3001) % 2000) - 1000) / 1024.0f; };
    struct Case {
        const char* label;
        int format;
        int channels;
        float tolerance;
    };
    // The tolerance is one step of the sample format: 1/32768 for 16 bits, 1/8388608 for 24 bits.
    // Float files must match exactly.
    const Case cases[] = {
        {"16-bit stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 1.0f / 32768},
        {"24-bit stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 1.0f / 8388608},
        {"float stereo", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 0.0f},
        {"16-bit three channels", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3, 1.0f / 32768},
        {"FLAC stereo", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 1.0f / 32768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        constexpr std::size_t frames = 20011; // not a multiple of any block size
        // The channel count and the format code are part of the name because makeSound reuses
        // files by name; without them one case would read another's file. Masking out the subtype
        // leaves the container, which decides the extension.
        const QString path = makeSound(QString("channels-%1-%2.%3").arg(c.channels).arg(c.format, 0, 16).arg((c.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC ? "flac" : "wav"),
                                       c.format, 8000, c.channels, frames, ramp);
        auto raw = AudioLoader::loadRawBuffer(path);
        ASSERT_TRUE(raw) << raw.error().description();
        ASSERT_EQ(raw->pcmBuffer.channelCount(), c.channels);
        ASSERT_EQ(raw->pcmBuffer.frameLength(), frames);
        for (int channel = 0; channel < c.channels; ++channel)
            for (std::size_t i = 0; i < frames; ++i)
                ASSERT_NEAR(raw->pcmBuffer.channel(channel)[i], ramp(i, channel), c.tolerance) << "channel " << channel << ", frame " << i;
    }
}

TEST(PreviewLoad, FallbackReducesSixChannelsToTwo) {
    QString mat = makeSound("six.mat", SF_FORMAT_MAT5 | SF_FORMAT_PCM_16, 22050, 6, 44100, sine(300, 22050));
    auto raw = AudioLoader::loadRawBuffer(mat);
    ASSERT_TRUE(raw) << raw.error().description();
    EXPECT_EQ(raw->pcmBuffer.channelCount(), 2);
    EXPECT_DOUBLE_EQ(raw->sampleRate, 22050);
    EXPECT_NEAR(double(raw->pcmBuffer.frameLength()), 44100.0, 2.0);
    // The preview reports the format it decoded to, 32-bit float, although the fast metadata of
    // this same file gives 16 bits.
    EXPECT_EQ(raw->bitDepth, 32);
    EXPECT_TRUE(raw->isFloat);
    // All six source channels carry the tone, so both reduced channels must be audible; a silent
    // one would mean the reduction left it unfilled.
    EXPECT_GT(rms(raw->pcmBuffer.channel(0)), 0.1);
    EXPECT_GT(rms(raw->pcmBuffer.channel(1)), 0.1);
}

TEST(PreviewLoad, BudgetRefusesLongFiles) {
    QString path = makeSound("ten.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100, 2, 441000, sine(440, 44100));
    // As floats the file needs 441000 × 2 × 4 = 3528000 bytes, more than the 1048576 allowed here.
    auto raw = AudioLoader::loadRawBuffer(path, 1 << 20);
    ASSERT_FALSE(raw);
    EXPECT_EQ(raw.error().kind(), AudioLoader::bufferCreationFailed);
    EXPECT_NE(raw.error().description().find("too long to preview"), std::string::npos);
    EXPECT_NE(raw.error().description().find("ten.wav"), std::string::npos);
    // While decoding too, when the declared length says nothing.
    std::deque<PcmSource::Read> script(100, {S::frames, 8192, {}});
    // Each block is 8192 frames × 2 channels × 4 bytes = 65536 bytes, so the fourth passes the
    // limit of 200000. Fewer than ten calls show that the loop gives up early instead of reading
    // all 100 blocks and then checking.
    ScriptedSource source(script, 2);
    auto planes = AudioLoader::decodeToPlanes(source, 2, 0, 200000, "scripted");
    ASSERT_FALSE(planes);
    EXPECT_EQ(planes.error().kind(), AudioLoader::bufferCreationFailed);
    EXPECT_LT(source.calls, 10);
}

// ---- resampler --------------------------------------------------------------------------

TEST(MonoResampler, DownmixIsTheMeanAndTheRateIsExact) {
    auto resampler = MonoResampler::create(48000, 3, 16000);
    ASSERT_TRUE(resampler);
    // The mean of 0.9, 0 and -0.3 is 0.2, a value that no single channel and no plain sum would
    // give.
    std::vector<float> a(48000, 0.9f), b(48000, 0.0f), c(48000, -0.3f);
    const float* planes[] = {a.data(), b.data(), c.data()};
    std::vector<std::vector<float>> out(1);
    ASSERT_TRUE(resampler->convert(planes, 48000, out));
    // The count is checked after flush, which delivers what the resampler still holds once the
    // last input is in. 48000 frames at 48000 Hz are one second, so 16000 samples.
    ASSERT_TRUE(resampler->flush(out));
    EXPECT_NEAR(double(out[0].size()), 16000.0, 2.0);
    EXPECT_NEAR(out[0][8000], 0.2f, 1e-3);

    PcmBuffer buffer({a, c}, 48000);
    // Converts frames 24000 up to 48000 of the buffer, half a second, which is 4000 samples at
    // 8000 Hz. The mean of 0.9 and -0.3 is 0.3.
    auto range = MonoResampler::resample(buffer, 24000, 48000, 8000);
    ASSERT_TRUE(range);
    EXPECT_NEAR(double(range->size()), 4000.0, 2.0);
    EXPECT_NEAR((*range)[2000], 0.3f, 1e-3);
    // A range that ends where it starts holds no frames and must give no result.
    EXPECT_FALSE(MonoResampler::resample(buffer, 10, 10, 8000));

    // 48× upsampling: one input block yields far more than one output pass holds.
    auto up = MonoResampler::create(8000, 1, 384000);
    ASSERT_TRUE(up);
    std::vector<float> tone(8192);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = sine(100, 8000)(i, 0);
    const float* tonePlane[] = {tone.data()};
    std::vector<std::vector<float>> high(1);
    ASSERT_TRUE(up->convert(tonePlane, tone.size(), high));
    ASSERT_TRUE(up->flush(high));
    EXPECT_NEAR(double(high[0].size()), 8192.0 * 48, 48.0);
    // Output index 48 × 4000 is the same moment as input frame 4000, so this checks that the
    // output is not shifted in time, as well as its level.
    EXPECT_NEAR(high[0][48 * 4000], tone[4000], 0.01);
    EXPECT_FALSE(MonoResampler::create(0, 2, 16000));
    EXPECT_FALSE(MonoResampler::create(48000, 65, 16000));
}

// ---- hostile inputs ---------------------------------------------------------------------

namespace {

// Runs every load on `path` with a time limit; each must fail with a message naming the file.
void expectRefused(const QString& path, const std::string& nameInMessage) {
    // The three loads run in order on one worker thread, and each leaves an entry: the error, or
    // nullopt when the load accepted the file. The path is captured by value, so the thread does
    // not depend on the caller's reference.
    auto future = std::async(std::launch::async, [path] {
        std::vector<std::optional<VessaError>> errors;
        auto fast = AudioLoader::loadFastMetadata(path);
        errors.push_back(fast ? std::nullopt : std::optional(fast.error()));
        auto heavy = AudioLoader::loadHeavySamplesAndWaveform(path, 16000);
        errors.push_back(heavy ? std::nullopt : std::optional(heavy.error()));
        auto raw = AudioLoader::loadRawBuffer(path);
        errors.push_back(raw ? std::nullopt : std::optional(raw.error()));
        return errors;
    });
    // Opening a pipe or reading an endless device may never return, so the time limit is part of
    // what is tested.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "hung on " << nameInMessage;
    for (const auto& error : future.get()) {
        ASSERT_TRUE(error.has_value()) << nameInMessage << " was accepted";
        EXPECT_NE(error->description().find(nameInMessage), std::string::npos) << error->description();
    }
}

} // namespace

TEST(LoaderHardening, NonFilesAndFakesAreRefused) {
    QString fifo = fixture("pipe.wav");
    // No process writes to this pipe, so a plain blocking open for reading would wait forever. A
    // loader has to look at the file type before it opens the path.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    expectRefused(fifo, "pipe.wav");
    QDir(fixtures().path()).mkdir("folder.wav");
    expectRefused(fixture("folder.wav"), "folder.wav");
    expectRefused(fixture("missing.wav"), "missing.wav");
    // The link itself exists but its target does not, a different case from the missing file
    // above.
    ASSERT_EQ(::symlink("/nonexistent/target.wav", QFile::encodeName(fixture("dangling.wav")).constData()), 0);
    expectRefused(fixture("dangling.wav"), "dangling.wav");
    expectRefused(writeText("empty.wav", ""), "empty.wav");
    expectRefused(writeText("text.wav", "This is not audio, just a note.\n"), "text.wav");
    // The two playlists below point at this valid sound. If a loader followed them it would
    // succeed, so a refusal shows that the text was not treated as a list of other files.
    QString real = makeSound("real.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1, 16000, sine(440, 16000));
    expectRefused(writeText("concat.wav", ("ffconcat version 1.0\nfile '" + real + "'\n").toUtf8()), "concat.wav");
    expectRefused(writeText("list.mp3", ("#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nfile://" + real + "\n#EXT-X-ENDLIST\n").toUtf8()),
                  "list.mp3");
    QFile in(real);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    // 30 bytes end inside the fmt chunk, before any sample data.
    expectRefused(writeText("truncated.wav", in.read(30)), "truncated.wav");
    // A device that delivers zeros without end, so a loader that reads until the end of the file
    // would not finish.
    if (QFileInfo::exists("/dev/zero")) expectRefused("/dev/zero", "zero");
}

TEST(LoaderHardening, AbsurdHeadersAreRefused) {
    QString real = makeSound("real.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1, 16000, sine(440, 16000));
    QFile in(real);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    // Overwrites bytes in place with a value of the same length, so the file size and the other
    // chunks stay as they were and only the one field is absurd.
    auto patched = [&](const char* name, int offset, QByteArray value) {
        QByteArray copy = bytes;
        copy.replace(offset, value.size(), value);
        return writeText(name, copy);
    };
    // RIFF stores its numbers in little-endian order, so the values are converted explicitly
    // instead of relying on the host's.
    auto le32 = [](quint32 v) { QByteArray b(4, 0); qToLittleEndian(v, b.data()); return b; };
    auto le16 = [](quint16 v) { QByteArray b(2, 0); qToLittleEndian(v, b.data()); return b; };
    // The fmt chunk: channels at 22, sample rate at 24.
    for (auto [name, path] : {std::pair{"rate.wav", patched("rate.wav", 24, le32(0xFFFFFFF0u))},
                              std::pair{"zerorate.wav", patched("zerorate.wav", 24, le32(0))},
                              std::pair{"channels.wav", patched("channels.wav", 22, le16(0xFFFF))},
                              std::pair{"nochannels.wav", patched("nochannels.wav", 22, le16(0))}}) {
        SCOPED_TRACE(name);
        auto future = std::async(std::launch::async, [path] { return AudioLoader::loadHeavySamplesAndWaveform(path, 16000); });
        ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        auto heavy = future.get();
        // Either outcome is accepted, since a reader may ignore the bad field. A success must stay
        // near the 16000 samples really present and may not be sized from the header; a failure
        // must name the file.
        if (heavy) {
            EXPECT_LE(heavy->samples.size(), 20000u);  // whatever reads it, it reads no more than is there
        } else {
            EXPECT_NE(heavy.error().description().find(name), std::string::npos) << heavy.error().description();
        }
    }
}

TEST(LoaderHardening, OversizedLengthReadsWhatIsThere) {
    QString real = makeSound("real.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1, 16000, sine(440, 16000));
    QFile in(real);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray bytes = in.readAll();
    // An unfinished recording: RIFF and data sizes claim 4 GB.
    QByteArray huge(4, '\xF0');
    bytes.replace(4, 4, huge);
    bytes.replace(40, 4, huge);
    QString path = writeText("unfinished.wav", bytes);
    auto heavy = AudioLoader::loadHeavySamplesAndWaveform(path, 16000);
    ASSERT_TRUE(heavy) << heavy.error().description();
    EXPECT_NEAR(double(heavy->samples.size()), 16000, 16);
    // The 16000 frames need 64000 bytes as floats and fit this budget, while the length claimed by
    // the header would be far over it. The load succeeds only if the budget is judged by what is
    // in the file.
    auto raw = AudioLoader::loadRawBuffer(path, 1 << 20);
    ASSERT_TRUE(raw) << raw.error().description();
    EXPECT_EQ(raw->pcmBuffer.frameLength(), 16000u);
}

TEST(LoaderHardening, BinaryTagBytesStayHarmless) {
    // Neither string is valid UTF-8: the bytes FF and FE never occur in it, and C3 must be
    // followed by a continuation byte, which 28 is not.
    QString path = writeTaggedWav("binary-tags.wav", {{SF_STR_COMMENT, "bad \xff\xfe\x80 bytes \x01\x02"},
                                                      {SF_STR_TITLE, "\xc3\x28 title"}});
    auto data = AudioLoader::loadFastMetadata(path);
    ASSERT_TRUE(data) << data.error().description();
    EXPECT_EQ(data->format, "WAVE");
    EXPECT_EQ(data->sampleRate, 16000);
    // Whatever the reader makes of the bytes, what reaches the record is valid text.
    for (const auto& text : {data->title, data->comment, data->additionalMetadataText}) {
        if (text) {
            // Text that cannot be encoded, such as a lone surrogate, would come back from UTF-8 as
            // a replacement character and differ from the original.
            EXPECT_EQ(QString::fromUtf8(text->toUtf8()), *text);
        }
    }
    if (data->additionalMetadata) {
        EXPECT_TRUE(parsedJson(*data->additionalMetadata).is_object());
    }
}

TEST(LoaderHardening, UnusualNamesOpenNormally) {
    // Each name could be mistaken for something else: a colon for a URL scheme, a percent sign for
    // an escape, a leading dash for an option. One also has letters outside ASCII. All must be
    // treated as plain file names.
    for (const char* name : {"a:b.wav", "100%.wav", "-dash.wav", "Tür – klang.wav", "file:x.wav"}) {
        SCOPED_TRACE(name);
        QString path = makeSound(QString::fromUtf8(name), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1, 16000, sine(440, 16000));
        auto fast = AudioLoader::loadFastMetadata(path);
        ASSERT_TRUE(fast) << fast.error().description();
        EXPECT_EQ(fast->format, "WAVE");
        auto heavy = AudioLoader::loadHeavySamplesAndWaveform(path, 16000);
        ASSERT_TRUE(heavy) << heavy.error().description();
        EXPECT_NEAR(double(heavy->samples.size()), 16000, 16);
    }
    // A relative path is taken from the working directory.
    QString cwd = QDir::currentPath();
    // Depends on the loop above having made -dash.wav. Without a folder in front, the dash is the
    // path's first character. The working directory belongs to the whole process, so it is put
    // back before the result is checked.
    QDir::setCurrent(fixtures().path());
    auto fast = AudioLoader::loadFastMetadata("-dash.wav");
    QDir::setCurrent(cwd);
    EXPECT_TRUE(fast);
}

// ---- model folders ----------------------------------------------------------------------

TEST(MelFilters, AppModelFilesUseTheSupportFolderThenTheResources) {
    QTemporaryDir data, resources;
    const QByteArray oldData = qgetenv("XDG_DATA_HOME"), oldResources = qgetenv("VESSA_RESOURCES");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    qputenv("VESSA_RESOURCES", QFile::encodeName(resources.path()));
    // Restores both variables when the test ends, also when an ASSERT returns early, so later
    // tests do not see the temporary folders.
    auto restore = qScopeGuard([&] {
        qputenv("XDG_DATA_HOME", oldData);
        qputenv("VESSA_RESOURCES", oldResources);
    });
    ModelFiles files = appModelFiles();
    EXPECT_EQ(files.supportModelsDirectory(), std::filesystem::path(data.path().toStdString()) / "Vessa" / "Models");
    EXPECT_EQ(files.resourceModelsDirectory(), std::filesystem::path(resources.path().toStdString()) / "Models");
    EXPECT_THROW(GlapAudioProcessor{files}, VessaException);  // neither folder has the filters
    QDir(resources.path()).mkpath("Models");
    // Takes the real filter file from the resources folder that was set before the test, so
    // VESSA_RESOURCES must point to one that has it. The Models folder is made first because
    // QFile::copy does not create folders.
    ASSERT_TRUE(QFile::copy(QString::fromStdString(oldResources.toStdString()) + "/Models/glap_mel_filters.json",
                            resources.filePath("Models/glap_mel_filters.json")));
    // Uses the same ModelFiles object that failed above. The files are therefore looked up when
    // the processor is built, not when appModelFiles() was called.
    EXPECT_NO_THROW(GlapAudioProcessor{files});
}
