// The kill-9 suite: a real harness process (kill9_harness) scans a library or writes metadata
// into its files and is killed with SIGKILL, at named crash points between the steps and at
// random moments; then a second process does what the next start does (settle, clean up,
// rescan). After every trial: the database passes integrity_check and foreign_key_check, no row
// is lost or doubled, every asset keeps its id, tag, favourite and saved edits, every file is its
// old bytes or a valid new file with the same decoded audio (ffmpeg's decoding), and no
// temporary file of ours is left while every other file stays.
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "Services/Database/ConnectionPool.h"
#include "Services/Database/DatabaseManager.h"
#include "Services/Metadata/FileFingerprint.h"
#include "tests/Services/Preprocess/AudioFixtures.h"

namespace vessa::test {
namespace {

struct HarnessRun {
    bool killed = false; // ended by SIGKILL
    int exitCode = 0;
    QString output;
    qint64 workMs = -1; // from its "working" line to its end
};

// What the library held for one asset once the trial set it up.
struct Expected {
    QString fileName;
    QString tag;
    QString artist;
    bool userData = true; // false for a file the trial's scan added
};

QByteArray sha256(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(); }

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Where ffmpeg's decodings are kept between runs: a folder of the build's test folder named for
// the ffmpeg that decodes (its program and its libraries, by path, size and time), a file in it
// for each file's bytes. The same bytes decode the same way with the same ffmpeg.
const QString& decodingStore() {
    static const QString store = [] {
        QCryptographicHash decoder(QCryptographicHash::Sha256);
        QFileInfoList parts{QFileInfo(QStandardPaths::findExecutable("ffmpeg"))};
        QFile maps("/proc/self/maps"); // this process links the same libraries: they show where they are
        QSet<QString> folders;
        if (maps.open(QIODevice::ReadOnly))
            for (const QByteArray& line : maps.readAll().split('\n'))
                if (const auto at = line.indexOf("/libavcodec.so"); at > 0) folders << QString::fromLocal8Bit(line.mid(line.indexOf('/'), at - line.indexOf('/')));
        for (const QString& folder : folders)
            parts += QDir(folder).entryInfoList({"libav*.so*", "libsw*.so*", "libpostproc.so*"}, QDir::Files, QDir::Name);
        for (const QFileInfo& part : parts)
            decoder.addData(part.canonicalFilePath().toUtf8() + '|' + QByteArray::number(part.size()) + '|' +
                            QByteArray::number(part.lastModified().toMSecsSinceEpoch()) + '\n');
        return QCoreApplication::applicationDirPath() + "/cache/ffmpeg-decodings/" + decoder.result().toHex().left(24);
    }();
    return store;
}

// ffmpeg's decoding of every audio sample, as a checksum; empty when ffmpeg cannot decode it.
// Remembered by the file's bytes: many trials leave the same new file, and so do the runs.
std::map<QByteArray, QByteArray>& decodedKnown() {
    static std::map<QByteArray, QByteArray> known;
    return known;
}
std::optional<QByteArray> knownDecoding(const QByteArray& key) {
    auto& known = decodedKnown();
    if (const auto found = known.find(key); found != known.end()) return found->second;
    QFile kept(decodingStore() + u'/' + QString::fromLatin1(key));
    if (!kept.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray checksum = kept.readAll();
    if (checksum.size() != 64) return std::nullopt;
    return known[key] = checksum;
}
void keepDecoding(const QByteArray& key, const QByteArray& checksum) {
    decodedKnown()[key] = checksum;
    if (checksum.isEmpty() || !QDir().mkpath(decodingStore())) return;
    QSaveFile kept(decodingStore() + u'/' + QString::fromLatin1(key)); // whole or not at all
    if (kept.open(QIODevice::WriteOnly) && kept.write(checksum) == checksum.size()) kept.commit();
}
QByteArray decodedChecksum(const QString& path) {
    const QByteArray key = sha256(fileBytes(path));
    if (const auto known = knownDecoding(key)) return *known;
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-nostdin", "-v", "error", "-i", path, "-map", "0:a", "-f", "s16le", "-"});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) return {};
    const QByteArray samples = ffmpeg.readAllStandardOutput();
    const QByteArray checksum = samples.isEmpty() ? QByteArray() : sha256(samples);
    keepDecoding(key, checksum);
    return checksum;
}
// The same for many files with one ffmpeg: its start (linking some hundred libraries) costs
// more than decoding these short files. Should that run fail, each file is decoded alone, so
// that one bad file cannot hide or fail the others.
void decodeAll(const QStringList& paths) {
    std::vector<std::pair<QString, QByteArray>> unknown; // path, key
    for (const QString& path : paths) {
        const QByteArray key = sha256(fileBytes(path));
        if (!knownDecoding(key) && std::none_of(unknown.begin(), unknown.end(), [&](const auto& u) { return u.second == key; }))
            unknown.emplace_back(path, key);
    }
    if (unknown.size() < 2) return; // decodedChecksum does the one alone
    QTemporaryDir out;
    QStringList args{"-nostdin", "-v", "error"};
    for (const auto& [path, key] : unknown) args << "-i" << path;
    for (std::size_t i = 0; i < unknown.size(); ++i)
        args << "-map" << QStringLiteral("%1:a").arg(i) << "-f" << "s16le" << out.filePath(QString::number(i));
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", args);
    if (!out.isValid() || !ffmpeg.waitForFinished(60000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0)
        return;
    for (std::size_t i = 0; i < unknown.size(); ++i) {
        const QByteArray samples = fileBytes(out.filePath(QString::number(i)));
        keepDecoding(unknown[i].second, samples.isEmpty() ? QByteArray() : sha256(samples));
    }
}

class Kill9 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        work = temp.filePath("work");
        snapshot = temp.filePath("snapshot");
        lib = work + "/Lib";
        db = work + "/db/library.sqlite";
        ASSERT_TRUE(QDir().mkpath(lib));
        ASSERT_TRUE(QDir().mkpath(work + "/db"));
        ASSERT_TRUE(QDir().mkpath(work + "/home"));
    }

    HarnessRun harness(const QStringList& arguments, const QString& killAt = {}, int killAfterMs = -1) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Nothing of the run reaches the real home.
        env.insert("HOME", work + "/home");
        env.insert("XDG_DATA_HOME", work + "/home/data");
        env.insert("XDG_CONFIG_HOME", work + "/home/config");
        env.insert("XDG_CACHE_HOME", work + "/home/cache");
        env.remove("VESSA_TEST_KILL_AT");
        if (!killAt.isEmpty()) env.insert("VESSA_TEST_KILL_AT", killAt);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(KILL9_HARNESS, arguments);
        EXPECT_TRUE(process.waitForStarted(30000));
        // Kills are timed from the line the harness prints once its library is open: loading the
        // process takes a time of its own that a busy machine stretches far more than the work.
        QByteArray output;
        const QDeadlineTimer opening(120000);
        while (!output.contains("working\n") && process.state() != QProcess::NotRunning && !opening.hasExpired()) {
            process.waitForReadyRead(int(std::min<qint64>(1000, std::max<qint64>(1, opening.remainingTime()))));
            output += process.readAll();
        }
        QElapsedTimer working;
        working.start();
        bool finished = false;
        if (killAfterMs >= 0) {
            finished = process.waitForFinished(killAfterMs);
            if (!finished) ::kill(pid_t(process.processId()), SIGKILL);
        }
        if (!finished) EXPECT_TRUE(process.waitForFinished(120000)) << "the harness hung: " << arguments.join(' ').toStdString();
        HarnessRun run;
        run.killed = process.exitStatus() == QProcess::CrashExit;
        run.exitCode = process.exitCode();
        run.output = QString::fromUtf8(output + process.readAll());
        run.workMs = working.elapsed();
        return run;
    }
    void mustRun(const QStringList& arguments) {
        const HarnessRun run = harness(arguments);
        ASSERT_FALSE(run.killed) << run.output.toStdString();
        ASSERT_EQ(run.exitCode, 0) << arguments.join(' ').toStdString() << ": " << run.output.toStdString();
    }

    // The work folder as the snapshot holds it (the same paths, so the root's bookmark holds).
    void takeSnapshot() {
        std::filesystem::remove_all(snapshot.toStdString());
        std::filesystem::copy(work.toStdString(), snapshot.toStdString(), std::filesystem::copy_options::recursive);
    }
    void restoreSnapshot() {
        std::filesystem::remove_all(work.toStdString());
        std::filesystem::copy(snapshot.toStdString(), work.toStdString(), std::filesystem::copy_options::recursive);
    }

    std::set<QString> libraryEntries() {
        std::set<QString> names;
        for (const QString& name : QDir(lib).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::Dirs | QDir::NoDotAndDotDot))
            names.insert(name);
        return names;
    }

    // Files that look like temporaries but are not ours: they must outlive every clean-up.
    void addDecoys() {
        for (const QString& name : {QStringLiteral(".notes.tags-tmp"), QStringLiteral("keep.tags-tmp"),
                                    QStringLiteral(".0f8fad5b-d9cb-469f-a165-70867728950e.rename-tmp"),
                                    QStringLiteral(".vessa-0F8FAD5B-D9CB-469F-A165-70867728950E.tags-tmp")}) {
            QFile file(lib + u'/' + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("not ours");
        }
    }

    // The library's state: asset id → fileName, tag, artist, favourite, comment, stored fingerprint.
    struct Row {
        QString fileName;
        QStringList tags;
        QString artist;
        bool favourite = false;
        QString comment;
        QString fileHash;
        bool vectors = false; // marked vectorized, with its chunk and vector
    };
    std::map<int64_t, Row> readLibrary(std::string* problems) {
        std::map<int64_t, Row> rows;
        auto opened = DatabaseManager::open(db);
        if (!opened) {
            *problems += "the library does not open: " + opened.error().description() + "\n";
            return rows;
        }
        auto state = (*opened)->dbPool().read([&](Connection& c) {
            const auto integrity = c.column("PRAGMA integrity_check");
            if (integrity.size() != 1 || integrity.front() != u"ok") *problems += "integrity_check failed\n";
            if (c.scalarInt("SELECT COUNT(*) FROM pragma_foreign_key_check").value_or(1) != 0) *problems += "foreign_key_check failed\n";
            if (c.scalarInt("SELECT COUNT(*) FROM pendingFileWrite").value_or(1) != 0) *problems += "notes of writes were left\n";
            auto statement = c.cached("SELECT id, fileName, artist, isFavorite, comment, fileHash FROM audioAsset ORDER BY id");
            while (statement->step()) {
                const auto row = statement->row();
                Row r{row.textAt(1), {}, row.isNullAt(2) ? QString() : row.textAt(2), row.int64At(3) != 0,
                      row.isNullAt(4) ? QString() : row.textAt(4), row.isNullAt(5) ? QString() : row.textAt(5)};
                rows[row.int64At(0)] = r;
            }
            auto tags = c.cached("SELECT l.audioAssetId, t.title FROM audioAssetTag l JOIN audioTag t ON t.id = l.audioTagId");
            while (tags->step()) rows[tags->row().int64At(0)].tags << tags->row().textAt(1);
            auto vectors = c.cached("SELECT a.id FROM audioAsset a WHERE a.isVectorized = 1 AND EXISTS (SELECT 1 FROM audioChunk k"
                                    " JOIN vec_chunks v ON v.rowid = k.id WHERE k.audioAssetId = a.id)");
            while (vectors->step()) rows[vectors->row().int64At(0)].vectors = true;
        });
        if (!state) *problems += "the library cannot be read: " + state.error().description() + "\n";
        return rows;
    }

    // The checks every trial ends with; the problems found, empty when none.
    std::string checkLibrary(const std::map<int64_t, Expected>& expected, const std::set<QString>& entries,
                             std::map<int64_t, Row>* read = nullptr) {
        std::string problems;
        const auto rows = readLibrary(&problems);
        if (read) *read = rows;
        std::set<QString> names;
        for (const auto& [id, row] : rows)
            if (!names.insert(row.fileName).second) problems += "two assets for " + row.fileName.toStdString() + "\n";
        for (const auto& [id, want] : expected) {
            const auto row = rows.find(id);
            if (row == rows.end()) {
                problems += "asset " + std::to_string(id) + " (" + want.fileName.toStdString() + ") was lost\n";
                continue;
            }
            const Row& r = row->second;
            if (r.fileName != want.fileName) problems += "asset " + std::to_string(id) + " is now " + r.fileName.toStdString() + "\n";
            if (want.userData && r.tags != QStringList{want.tag}) problems += "asset " + std::to_string(id) + " lost its tag\n";
            if (want.userData && (r.artist != want.artist || !r.favourite))
                problems += "asset " + std::to_string(id) + " lost its edits\n";
            // Taken for another file, an asset would be embedded again.
            if (want.userData && !r.vectors) problems += "asset " + std::to_string(id) + " lost its vectors\n";
            // The stored identity is the file's: the next rescan keeps the asset too.
            const auto fingerprint = FileFingerprint::generate(std::filesystem::path((lib + u'/' + r.fileName).toStdString()));
            if (!fingerprint || QString::fromStdString(*fingerprint) != r.fileHash)
                problems += "asset " + std::to_string(id) + " has a stale fingerprint\n";
        }
        if (rows.size() != expected.size()) problems += "the library holds " + std::to_string(rows.size()) + " assets, not " +
                                                        std::to_string(expected.size()) + "\n";
        const auto now = libraryEntries();
        if (now != entries) {
            for (const QString& name : now)
                if (!entries.contains(name)) problems += "left behind: " + name.toStdString() + "\n";
            for (const QString& name : entries)
                if (!now.contains(name)) problems += "gone: " + name.toStdString() + "\n";
        }
        return problems;
    }

    QTemporaryDir temp;
    QString work, snapshot, lib, db;
};

// --- write-back ---

class Kill9WriteBack : public Kill9 {
protected:
    void SetUp() override {
        Kill9::SetUp();
        // Made by another tool: WAV with and without a bext chunk, FLAC, MP3, Ogg Vorbis.
        struct Made {
            const char* name;
            const char* source;
            QStringList args;
        };
        const std::vector<Made> made = {
            {"Bell.flac", "sine=frequency=660:duration=0.6:sample_rate=44100", {"-c:a", "flac"}},
            {"Door Broadcast.wav", "sine=frequency=220:duration=0.5:sample_rate=48000",
             {"-c:a", "pcm_s24le", "-write_bext", "1", "-metadata", "description=Old description",
              "-metadata", "originator=OLD", "-metadata", "coding_history=A=PCM,F=48000,W=24,M=mono"}},
            {"Door Plain.wav", "sine=frequency=330:duration=0.5:sample_rate=44100", {"-c:a", "pcm_s16le", "-ac", "2"}},
            {"Hum.mp3", "sine=frequency=110:duration=0.8:sample_rate=44100", {"-c:a", "libmp3lame", "-b:a", "128k"}},
            {"Wind.ogg", "anoisesrc=duration=0.7:sample_rate=44100:seed=7", {"-c:a", "libvorbis", "-q:a", "3"}},
        };
        // One ffmpeg makes them all and one decodes them: each start of it costs more than the work.
        QStringList make{"-nostdin", "-v", "error", "-y"};
        for (const Made& m : made) make << "-f" << "lavfi" << "-i" << m.source;
        QStringList paths;
        for (std::size_t i = 0; i < made.size(); ++i) {
            paths << lib + u'/' + made[i].name;
            make << "-map" << QStringLiteral("%1:a").arg(i) << made[i].args << paths.back();
        }
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", make);
        ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0)
            << ffmpeg.readAllStandardError().toStdString();
        decodeAll(paths);
        for (const Made& m : made) {
            const QString path = lib + u'/' + m.name;
            oldBytes[m.name] = fileBytes(path);
            decoded[m.name] = decodedChecksum(path);
            ASSERT_FALSE(decoded[m.name].isEmpty()) << m.name;
        }
        addDecoys();
        mustRun({"prepare", db, lib});
        std::string problems;
        for (const auto& [id, row] : readLibrary(&problems)) expected[id] = {row.fileName, row.tags.value(0), row.artist};
        ASSERT_EQ(problems, "");
        ASSERT_EQ(expected.size(), made.size());
        entries = libraryEntries();
        takeSnapshot();
    }

    // Every file: its old bytes, or a new file that ffmpeg decodes to the same samples and whose
    // comment (when the tags show one) is an edit the library saved no later than its own.
    std::string checkFiles(const std::map<int64_t, Row>& rows) {
        std::string problems;
        QStringList changed;
        for (const auto& [id, want] : expected)
            if (fileBytes(lib + u'/' + want.fileName) != oldBytes[want.fileName]) changed << lib + u'/' + want.fileName;
        decodeAll(changed);
        for (const auto& [id, want] : expected) {
            const QString path = lib + u'/' + want.fileName;
            const QByteArray bytes = fileBytes(path);
            if (bytes == oldBytes[want.fileName]) continue;
            ++rewritten;
            if (decodedChecksum(path) != decoded[want.fileName]) problems += want.fileName.toStdString() + " is damaged\n";
            const auto row = rows.find(id);
            const QRegularExpression round(QStringLiteral("Edit %1 round (\\d+)").arg(id));
            const auto inFile = round.match(QString::fromLatin1(bytes));
            if (row != rows.end() && inFile.hasMatch()) {
                const auto inLibrary = round.match(row->second.comment);
                if (!inLibrary.hasMatch() || inLibrary.captured(1).toInt() < inFile.captured(1).toInt())
                    problems += want.fileName.toStdString() + " holds an edit the library lost\n";
            }
        }
        return problems;
    }

    // One trial from the snapshot: the killed write, then the next start.
    void trial(const QString& label, const QString& killAt, int killAfterMs, int rounds) {
        restoreSnapshot();
        const HarnessRun run = harness({"write", db, lib, QString::number(rounds)}, killAt, killAfterMs);
        lastWorkMs = run.killed ? -1 : run.workMs;
        if (!killAt.isEmpty()) {
            // A crash point that is never reached would test nothing.
            EXPECT_TRUE(run.killed) << label.toStdString() << " was not reached: " << run.output.toStdString();
        } else {
            EXPECT_TRUE(run.killed || run.exitCode == 0) << label.toStdString() << ": " << run.output.toStdString();
        }
        if (run.killed) ++kills;
        const HarnessRun next = harness({"recover", db, lib});
        EXPECT_FALSE(next.killed);
        EXPECT_EQ(next.exitCode, 0) << label.toStdString() << ": " << next.output.toStdString();
        std::map<int64_t, Row> rows;
        std::string problems = checkLibrary(expected, entries, &rows);
        problems += checkFiles(rows);
        EXPECT_EQ(problems, "") << "after a kill at " << label.toStdString();
        if (!problems.empty()) ++failures;
    }

    std::map<QString, QByteArray> oldBytes, decoded;
    std::map<int64_t, Expected> expected;
    std::set<QString> entries;
    int kills = 0, failures = 0, rewritten = 0;
    qint64 lastWorkMs = -1; // the last trial's write, when it ran to its end
};

// Each step of the write, on the first file (FLAC, basic tags), on the broadcast WAV (basic tags,
// then its bext chunk in the second round) and on the Ogg file of the second round. The three
// passes take about as long and go to three suites, so that ctest runs them side by side: each
// trial is two process starts, which a loaded machine makes slow.
class Kill9WriteBackSteps : public Kill9WriteBack {
protected:
    // The pass of each step: 2 = the broadcast WAV's tags, 7 = its bext chunk, 10 = the Ogg file.
    void killAtEveryStep(std::initializer_list<int> passes, int expectedPoints) {
        const QStringList steps = {"harness.edited",     "replace.tempCreated", "replace.copying",    "metadata.bextCopied",
                                   "metadata.tagged",    "metadata.checked",    "metadata.noted",     "replace.filled",
                                   "replace.synced",     "replace.closed",      "replace.beforeRename", "replace.renamed",
                                   "replace.folderSynced", "metadata.replaced", "writeBack.stored"};
        int points = 0;
        for (const QString& step : steps)
            for (const int pass : passes) {
                if (pass == 10 && !(step.startsWith("metadata.") || step == "replace.renamed")) continue;
                // The bext rewrite copies in pieces: its copying pass is not the file's.
                if (step == "replace.copying" && pass != 2) continue;
                trial(step + u'#' + QString::number(pass), step + u'#' + QString::number(pass), -1, 2);
                ++points;
            }
        std::printf("write-back kills at named steps: %d points, %d killed, %d files rewritten, %d failed trials\n", points,
                    kills, rewritten, failures);
        EXPECT_EQ(points, expectedPoints);
    }
};

TEST_F(Kill9WriteBackSteps, EveryStepOfAWavTagWriteSurvivesAKill) { killAtEveryStep({2}, 15); }

class Kill9WriteBackBextSteps : public Kill9WriteBackSteps {};

TEST_F(Kill9WriteBackBextSteps, EveryStepOfABextWriteSurvivesAKill) { killAtEveryStep({7}, 14); }

class Kill9WriteBackOggSteps : public Kill9WriteBackSteps {};

TEST_F(Kill9WriteBackOggSteps, EveryStepOfAnOggTagWriteSurvivesAKill) { killAtEveryStep({10}, 6); }

TEST_F(Kill9WriteBack, WritesKilledAtRandomMomentsLoseNothing) {
    // How long the writes take here and now, so the kills land inside them under any load. The
    // restore before it is not part of the run a kill can hit.
    restoreSnapshot();
    const HarnessRun reference = harness({"write", db, lib, "6"});
    ASSERT_FALSE(reference.killed);
    ASSERT_EQ(reference.exitCode, 0) << reference.output.toStdString();
    int span = std::max<int>(50, int(reference.workMs));
    const int measured = span;
    // Inside the first three quarters, so that a run a little faster than this one is still hit. A
    // trial that ends before its kill shows the machine got faster: the later ones aim inside it.
    std::mt19937 random(20261217);
    for (int i = 0; i < 12; ++i) {
        const int at = std::uniform_int_distribution<int>(10, std::max(20, span * 3 / 4))(random);
        const int killsBefore = kills;
        trial(QStringLiteral("%1 ms").arg(at), {}, at, 6);
        if (kills == killsBefore && lastWorkMs >= 0) span = std::max(50, std::min(span, int(lastWorkMs)));
    }
    std::printf("write-back kills at random moments: 12 trials in a %d ms run (%d ms at the end), %d killed, %d failed trials\n",
                measured, span, kills, failures);
    EXPECT_GE(kills, 4);
}

// --- scans ---

TEST_F(Kill9, ScansKilledAtRandomMomentsLoseNothing) {
    const int total = 60;
    const auto name = [](int i) { return QStringLiteral("Sound %1.wav").arg(i, 2, 10, QChar(u'0')); };
    const auto make = [&](int i) {
        ASSERT_TRUE(writeSound(lib + u'/' + name(i), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 2400, sine(100 + 37 * i, 8000)));
    };
    for (int i = 0; i < 40; ++i) make(i);
    addDecoys();
    mustRun({"prepare", db, lib});
    std::string problems;
    std::map<int64_t, Row> before = readLibrary(&problems);
    ASSERT_EQ(problems, "");
    ASSERT_EQ(before.size(), 40u);
    takeSnapshot();

    // What the next scan finds: 20 new files, 4 renamed, 4 gone.
    const auto change = [&] {
        for (int i = 40; i < total; ++i) make(i);
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(QFile::rename(lib + u'/' + name(i), lib + u'/' + QStringLiteral("Renamed %1.wav").arg(i)));
        for (int i = 4; i < 8; ++i) ASSERT_TRUE(QFile::remove(lib + u'/' + name(i)));
    };
    std::map<int64_t, Expected> expected;
    for (const auto& [id, row] : before) {
        const int i = row.fileName.mid(6, 2).toInt();
        if (i >= 4 && i < 8) continue;
        expected[id] = {i < 4 ? QStringLiteral("Renamed %1.wav").arg(i) : row.fileName, row.tags.value(0), row.artist};
    }

    // Only the scan is timed: the restore and the change before it are not part of what a kill hits.
    restoreSnapshot();
    change();
    const HarnessRun reference = harness({"scan", db, lib});
    ASSERT_FALSE(reference.killed);
    ASSERT_EQ(reference.exitCode, 0) << reference.output.toStdString();
    int span = std::max<int>(50, int(reference.workMs));
    const int measured = span;

    // A trial whose scan ends before its kill shows the machine got faster: the later ones aim inside it.
    std::mt19937 random(1217);
    int kills = 0, failures = 0;
    const int trials = 32;
    for (int t = 0; t < trials; ++t) {
        restoreSnapshot();
        change();
        std::map<QString, QByteArray> bytes;
        for (const QString& file : QDir(lib).entryList(QDir::Files)) bytes[file] = fileBytes(lib + u'/' + file);
        const std::set<QString> entries = libraryEntries();
        const int at = std::uniform_int_distribution<int>(5, std::max(20, span * 7 / 10))(random);
        const HarnessRun run = harness({"scan", db, lib}, {}, at);
        EXPECT_TRUE(run.killed || run.exitCode == 0) << run.output.toStdString();
        if (run.killed) ++kills;
        else span = std::max(50, std::min(span, int(run.workMs)));
        const HarnessRun next = harness({"recover", db, lib});
        EXPECT_EQ(next.exitCode, 0) << next.output.toStdString();
        // The old assets keep what the user gave them; the new files are there once each.
        std::string found;
        const auto rows = readLibrary(&found);
        std::map<int64_t, Expected> all = expected;
        for (const auto& [id, row] : rows)
            if (!all.contains(id) && !before.contains(id)) all[id] = {row.fileName, {}, {}, false};
        found += checkLibrary(all, entries);
        if (rows.size() != size_t(total - 4)) found += "the library holds " + std::to_string(rows.size()) + " assets\n";
        for (const auto& [file, content] : bytes)
            if (fileBytes(lib + u'/' + file) != content) found += file.toStdString() + " changed\n";
        EXPECT_EQ(found, "") << "after a scan killed at " << at << " ms";
        if (!found.empty()) ++failures;
    }
    std::printf("scan kills at random moments: %d trials in a %d ms scan (%d ms at the end), %d killed, %d failed trials\n",
                trials, measured, span, kills, failures);
    EXPECT_GE(kills, 20);
}

} // namespace
} // namespace vessa::test
