// Drag-out into another program on a real X display under openbox: the file list and the preview
// pane are the sources, drop_target (a process of its own, so every byte goes through the X
// selection as it does for a DAW or a file manager) the receiver, and XTest the mouse. Another
// program asks for the data after the drop, so this is where a drag whose data is gone by then
// shows: the formats are offered, yet each one arrives empty.
#include "Extensions/DragPayloads.h"
#include "tests/Features/FileList/FileListFixture.h"
#include "tests/Features/Waveform/PaneHarness.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTimer>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <functional>
#include <map>

// Last: Xlib's macros would break the headers above.
#include "tests/Services/Helper/X11TestInput.h"

using namespace vessa;
using namespace vessa::test;

namespace {

// Where drop_target's window sits: right of the sources, kept above them.
const QRect kTargetGeometry(1180, 120, 380, 320);

// What one drop delivered: each offered format and its bytes.
using Delivery = std::map<QString, QByteArray>;

// Waits while the event loop runs; generous, since the machine may be loaded.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs) { return QTest::qWaitFor(condition, timeoutMs); }

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The text/uri-list a receiver expects for `urls`: one encoded URL and CRLF each.
QByteArray uriList(const QList<QUrl>& urls) {
    QByteArray list;
    for (const QUrl& url : urls) list += url.toEncoded() + "\r\n";
    return list;
}

class DragOutToAnotherProgram : public FileListTest {
protected:
    void SetUp() override {
        FileListTest::SetUp();
        ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run with QT_QPA_PLATFORM=xcb";
        ASSERT_TRUE(input.ok());
        ASSERT_TRUE(output.isValid());
        const QString windowManager = openbox.start();
        ASSERT_TRUE(windowManager.isEmpty()) << windowManager.toStdString();

        target.setProcessChannelMode(QProcess::MergedChannels);
        const QRect g = kTargetGeometry;
        target.start(QStringLiteral(DROP_TARGET_PATH), {output.path(), QString::number(g.x()), QString::number(g.y()),
                                                         QString::number(g.width()), QString::number(g.height())});
        ASSERT_TRUE(target.waitForStarted(30'000)) << target.errorString().toStdString();
        ASSERT_TRUE(waitUntil([&] { return targetRect().isValid() || target.state() != QProcess::Running; }, 30'000))
            << "drop_target never showed its window: " << target.readAll().toStdString();
        ASSERT_EQ(target.state(), QProcess::Running) << target.readAll().toStdString();
    }

    void TearDown() override {
        input.button(false); // never leave the server with the button held
        if (target.state() != QProcess::NotRunning) {
            target.kill();
            target.waitForFinished(30'000);
        }
        openbox.stop();
        FileListTest::TearDown();
    }

    // drop_target's window on the screen, as it last reported it; invalid before it did.
    QRect targetRect() const {
        const auto o = nlohmann::json::parse(readAll(output.filePath(QStringLiteral("window.json"))).toStdString(), nullptr, false);
        if (!o.is_object()) return {};
        return QRect(o.value("x", 0), o.value("y", 0), o.value("width", 0), o.value("height", 0));
    }

    // Drags with the XTest mouse from `from` (global) into the middle of drop_target's window and
    // returns what its drop number `drop` received; nullopt when no drop arrived. The steps run
    // from timers on `context`, since the drag's own event loop takes over once it starts.
    std::optional<Delivery> dragIntoTarget(QPoint from, QObject* context, int drop) {
        const QRect rect = targetRect();
        EXPECT_TRUE(rect.isValid());
        EXPECT_FALSE(rect.contains(from)) << "the source point lies under the target window";
        const QPoint to = rect.center();
        QList<std::function<void()>> steps;
        steps << [=, this] { input.moveTo(from.x(), from.y()); } << [] {} << [this] { input.button(true); };
        for (int i = 1; i <= 4; ++i) steps << [=, this] { input.moveTo(from.x() + 3 * i, from.y()); };
        for (int i = 1; i <= 12; ++i)
            steps << [=, this] {
                input.moveTo(from.x() + (to.x() - from.x()) * i / 12, from.y() + (to.y() - from.y()) * i / 12);
            };
        // A few moves inside, so that the target has answered the position before the release.
        for (int i = 1; i <= 3; ++i) steps << [=, this] { input.moveTo(to.x() + 2 * i, to.y() + i); } << [] {};
        steps << [this] { input.button(false); };
        bool released = false;
        steps << [&released] { released = true; };
        for (int i = 0; i < steps.size(); ++i) QTimer::singleShot(100 + 70 * i, context, steps[i]);

        const QString path = output.filePath(QStringLiteral("drop-%1.json").arg(drop));
        const bool arrived = waitUntil([&] { return QFile::exists(path); }, 20'000);
        EXPECT_TRUE(waitUntil([&] { return released; }, 20'000));
        if (!arrived) return std::nullopt;
        Delivery delivery;
        const auto document = nlohmann::json::parse(readAll(path).toStdString(), nullptr, false);
        if (!document.is_object()) return delivery;
        for (const auto& entry : document.value("formats", nlohmann::json::array()))
            delivery[QString::fromStdString(entry.value("format", std::string()))] =
                QByteArray::fromBase64(QByteArray::fromStdString(entry.value("base64", std::string())));
        return delivery;
    }

    // Every format the source offered arrived with bytes: the fault this suite is about.
    static void expectNoEmptyFormat(const Delivery& delivery) {
        for (const auto& [format, bytes] : delivery) EXPECT_FALSE(bytes.isEmpty()) << format.toStdString() << " arrived empty";
    }

    X11TestInput input;
    QTemporaryDir output;
    OpenboxSession openbox;
    QProcess target;
};

TEST_F(DragOutToAnotherProgram, RowsArriveAsTheirExactFileUrlsAndIds) {
    const QString folder = pathOf(QStringLiteral("Sounds/Foley & Doors"));
    std::vector<SearchResultFile> rows = {listRow(11, QStringLiteral("Door Slam 01.wav"), folder),
                                          listRow(12, QStringLiteral("Ünï #2 100%.wav"), folder),
                                          listRow(13, QStringLiteral("Rain, light.wav"), folder),
                                          listRow(14, QStringLiteral("Wind.wav"), folder)};
    makeView(rows, false, {900, 500});
    view->window()->move(20, 20);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
    settle();
    ResultsTableView* table = view->table();
    int ended = 0;
    table->dragSource()->dragEndedHandler = [&, tableHandler = table->dragSource()->dragEndedHandler] {
        ++ended;
        if (tableHandler) tableHandler();
    };
    auto pointOf = [&](int row) {
        const QRect cell = table->visualRect(table->model()->index(row, int(FileListColumn::format)));
        return table->viewport()->mapToGlobal(cell.center());
    };

    // One row, not selected: that row alone.
    {
        SCOPED_TRACE("one row");
        const auto delivery = dragIntoTarget(pointOf(0), table, 1);
        ASSERT_TRUE(delivery) << "no drop reached the other program";
        expectNoEmptyFormat(*delivery);
        ASSERT_TRUE(delivery->count("text/uri-list"));
        EXPECT_EQ(delivery->at("text/uri-list"), uriList({*rows[0].absoluteURL}));
        ASSERT_TRUE(delivery->count(assetIdMimeType()));
        EXPECT_EQ(decodeAssetDropIDs(delivery->at(assetIdMimeType())), (std::vector<int64_t>{11}));
        EXPECT_TRUE(waitUntil([&] { return ended == 1; }, 10'000));
    }

    // Three selected rows, dragged by the middle one: all three in result order.
    {
        SCOPED_TRACE("three rows");
        // Selected as a user does: a click, then a Shift-click, through the server.
        auto xclick = [&](QPoint at, bool shift) {
            input.moveTo(at.x(), at.y());
            if (shift) input.key(XK_Shift_L, true);
            input.button(true);
            input.button(false);
            if (shift) input.key(XK_Shift_L, false);
        };
        xclick(pointOf(1), false);
        ASSERT_TRUE(waitUntil([&] { return selection.ids() == QSet<qint64>{12}; }, 10'000));
        xclick(pointOf(3), true);
        ASSERT_TRUE(waitUntil([&] { return selection.ids() == QSet<qint64>{12, 13, 14}; }, 10'000))
            << selection.ids().size() << " rows selected";
        const auto delivery = dragIntoTarget(pointOf(2), table, 2);
        ASSERT_TRUE(delivery) << "no drop reached the other program";
        expectNoEmptyFormat(*delivery);
        ASSERT_TRUE(delivery->count("text/uri-list"));
        EXPECT_EQ(delivery->at("text/uri-list"),
                  uriList({*rows[1].absoluteURL, *rows[2].absoluteURL, *rows[3].absoluteURL}));
        ASSERT_TRUE(delivery->count(assetIdMimeType()));
        EXPECT_EQ(decodeAssetDropIDs(delivery->at(assetIdMimeType())), (std::vector<int64_t>{12, 13, 14}));
        EXPECT_TRUE(waitUntil([&] { return ended == 2; }, 10'000));
    }
}

TEST_F(DragOutToAnotherProgram, AWaveformRangeArrivesAsItsClipThatDecodes) {
    PaneHarness h;
    h.buffers[QStringLiteral("Door Slam")] = generatedBuffer(10, 48000);
    h.build();
    h.window->move(20, 420);
    ASSERT_TRUE(h.show(h.row(42, QStringLiteral("Door Slam"))));
    const QString clips = h.dir.filePath(QStringLiteral("clips"));
    ASSERT_TRUE(QDir().mkpath(clips));
    ASSERT_TRUE(h.settings.setValue(QStringLiteral("customClipDirectoryBookmark"), *makeBookmark(clips)));
    h.player.setActiveSelection(RangeMath::TimeRange{2.0, 5.0});
    settle();
    int ended = 0;
    h.pane->dragSource()->dragEndedHandler = [&, paneHandler = h.pane->dragSource()->dragEndedHandler] {
        ++ended;
        if (paneHandler) paneHandler();
    };

    const auto delivery = dragIntoTarget(h.pane->contentWidget()->mapToGlobal(h.at(350)), h.pane, 1);
    ASSERT_TRUE(delivery) << "no drop reached the other program";
    expectNoEmptyFormat(*delivery);
    ASSERT_TRUE(delivery->count("text/uri-list"));
    const QList<QByteArray> lines = delivery->at("text/uri-list").split('\n');
    ASSERT_EQ(lines.size(), 2) << delivery->at("text/uri-list").toStdString();
    const QUrl url = QUrl::fromEncoded(lines[0].trimmed());
    ASSERT_TRUE(url.isLocalFile()) << lines[0].toStdString();
    EXPECT_EQ(delivery->at("text/uri-list"), uriList({url}));
    const QFileInfo clip(url.toLocalFile());
    EXPECT_EQ(clip.fileName(), "Door Slam_slice_2.0_5.0.wav");
    EXPECT_FALSE(QUuid::fromString(clip.dir().dirName()).isNull());
    EXPECT_EQ(QFileInfo(clip.dir().absolutePath()).dir().absolutePath(), QFileInfo(clips).absoluteFilePath());
    ASSERT_TRUE(clip.isFile()) << clip.filePath().toStdString();
    EXPECT_TRUE(waitUntil([&] { return ended == 1 && !h.pane->isDraggingSelectionOut(); }, 10'000));

    // The clip decodes with another tool to the three seconds of the range.
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "stream=codec_type,sample_rate,duration_ts",
                                            "-of", "default=noprint_wrappers=1", clip.filePath()});
    ASSERT_TRUE(probe.waitForFinished(60'000));
    const QString probed = QString::fromUtf8(probe.readAllStandardOutput());
    ASSERT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    EXPECT_TRUE(probed.contains("codec_type=audio")) << probed.toStdString();
    EXPECT_TRUE(probed.contains("sample_rate=48000")) << probed.toStdString();
    EXPECT_TRUE(probed.contains("duration_ts=144000")) << probed.toStdString();
    QProcess decode;
    decode.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", clip.filePath(), "-f", "null", "-"});
    ASSERT_TRUE(decode.waitForFinished(60'000));
    EXPECT_EQ(decode.exitCode(), 0) << decode.readAllStandardError().toStdString();
    EXPECT_TRUE(decode.readAllStandardError().isEmpty());
}

} // namespace
