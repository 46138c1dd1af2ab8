// The whole insertion on a real X display under openbox: fake_editor, registered by a .desktop
// file in a temporary XDG_DATA_HOME, writes the uri-list it receives on Ctrl+V.
#include "Services/DAWInsertion/DAWInsertionManager.h"

#include "Extensions/Bookmark.h"
#include "Features/ExternalEditor/ExternalEditorManager.h"
#include "Features/Waveform/AudioExportManager.h"
#include "Services/DAWInsertion/X11Desktop.h"
#include "Services/DAWInsertionContext/DAWInsertionContext.h"
#include "Services/Helper/ToastManager.h"

#include "../../Features/Effects/EffectTestSupport.h"
#include "../../Features/ExternalEditor/EditorTestSupport.h"

#include <QGuiApplication>
#include <QProcess>
#include <QUuid>

// Last: Xlib's macros would break the headers above.
#include "tests/Services/Helper/X11TestInput.h"

using namespace vessa;
using namespace vessa::test;

namespace {

// Wires the real manager, exporter and X11 desktop to a separate editor process. The manager is
// built from references to the desktop, editors, context and toasts, so it is declared after them
// and destroyed before them.
struct EndToEnd : ::testing::Test {
    LibraryFixture lib;
    OpenboxSession openbox;
    QProcess editor;
    X11Desktop desktop;
    DAWInsertionContext context;
    ToastManager toasts;
    std::unique_ptr<AudioExportManager> exporter;
    std::unique_ptr<ExternalEditorManager> editors;
    std::unique_ptr<DAWInsertionManager> manager;
    QString output;

    void SetUp() override {
        // Fails rather than skips on another platform, since the windows and key presses need a
        // real X display.
        ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run with QT_QPA_PLATFORM=xcb";
        const QString windowManager = openbox.start();
        ASSERT_TRUE(windowManager.isEmpty()) << windowManager.toStdString();

        exporter = std::make_unique<AudioExportManager>(lib.settings.get());
        context.setClipExporter(insertionClipExporter(*exporter));
        editors = std::make_unique<ExternalEditorManager>([this]() -> ConnectionPool& { return lib.pool(); }, *lib.settings,
                                                          ExternalEditorManager::AppPicker{});
        manager = std::make_unique<DAWInsertionManager>(desktop, *editors, context, toasts);

        // Registered the way a user would: a desktop entry in the data folder's applications.
        const QString entry = lib.path("xdg/applications/fake-editor.desktop");
        writeFile(entry, QByteArray("[Desktop Entry]\nType=Application\nName=Fake Editor\nExec=") + FAKE_EDITOR_PATH + " %F\n");
        // Points the data folder at the one holding the entry just written, before the editor is
        // added from it.
        qputenv("XDG_DATA_HOME", lib.path("xdg").toUtf8());
        ASSERT_TRUE(waitFor(editors->addApplication(entry)));
        // Also guards front() below, which must not be called on an empty list.
        ASSERT_EQ(editors->editors().size(), 1u);
        editors->setInsertionEditor(editors->editors().front());
        output = lib.path("pasted.txt");
    }
    void TearDown() override {
        stopEditor();
        openbox.stop();
    }
    void startEditor() {
        editor.start(QString::fromUtf8(FAKE_EDITOR_PATH), {output});
        ASSERT_TRUE(editor.waitForStarted(30'000));
        // A started process may not have a window yet. Waiting until the desktop finds one by
        // process id keeps the insertion from running too early.
        ASSERT_TRUE(waitUntil([&] { return !desktop.windowsOf(editor.processId()).empty(); }, 30'000));
    }
    // Does nothing for a test that never started the editor. Otherwise it asks politely first and
    // kills the process only if it is still there after 30 seconds.
    void stopEditor() {
        if (editor.state() == QProcess::NotRunning) return;
        editor.terminate();
        if (!editor.waitForFinished(30'000)) editor.kill();
        editor.waitForFinished(30'000);
    }
    // A missing file gives an empty list, so the tests can poll this until the editor has written.
    // Trimming drops any carriage return left at the end of a line.
    QList<QUrl> pasted() {
        QFile file(output);
        if (!file.open(QIODevice::ReadOnly)) return {};
        QList<QUrl> urls;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.trimmed().isEmpty()) urls << QUrl::fromEncoded(line.trimmed());
        return urls;
    }
    SearchResultFile file(int64_t id, const QString& name) {
        SearchResultFile f;
        f.id = id;
        f.fileName = name;
        const QString path = lib.path("sounds/" + name);
        // Four bytes are enough here: the tests compare paths, and the range test supplies its
        // samples in a buffer.
        writeFile(path, "RIFF");
        f.absoluteURL = QUrl::fromLocalFile(path);
        return f;
    }
};

} // namespace

using InsertionEndToEnd = EndToEnd;

TEST_F(InsertionEndToEnd, TheEditorReceivesExactlyTheSelectedPaths) {
    startEditor();
    // Names that need percent-encoding in a URI: the space becomes %20 and the # becomes %23, as a
    // bare # would start a fragment and cut the path short.
    const auto a = file(1, "a b.wav"), b = file(2, "c#d.wav");
    context.updateSelectedFiles({a, b});
    // This only waits for the insertion to end, which it also does when the editor is not open.
    // Success shows in the absence of alerts and in the file the editor writes.
    ASSERT_TRUE(waitFor(manager->insert()));
    EXPECT_TRUE(lib.presenter->alerts.isEmpty()) << lib.presenter->titles().join(", ").toStdString();
    ASSERT_TRUE(waitUntil([&] { return !pasted().isEmpty(); }, 30'000));
    EXPECT_EQ(pasted(), (QList<QUrl>{*a.absoluteURL, *b.absoluteURL}));
    EXPECT_EQ(toasts.message(), "Pasted into Fake Editor");
}

TEST_F(InsertionEndToEnd, ARangeArrivesAsOneNewClip) {
    startEditor();
    QDir().mkpath(lib.path("clips"));
    // The folder is created first so that the bookmark is made from one that exists; exported
    // clips go into it.
    lib.settings->setValue("customClipDirectoryBookmark", *makeBookmark(lib.path("clips")));
    const auto f = file(3, "Door.wav");
    // 4000 frames at 1000 a second make the 4.0 seconds stated with the buffer, and the selected
    // range lies well inside them.
    const PcmBuffer buffer = rampBuffer(1, 4000, 1000);
    context.setWaveformClip(f, RawAudioBufferData{buffer, 1000, 4.0, 16, false}, {0.5, 1.5});
    context.updateSelectedFiles({f});
    ASSERT_TRUE(waitFor(manager->insert()));
    EXPECT_TRUE(lib.presenter->alerts.isEmpty()) << lib.presenter->titles().join(", ").toStdString();
    ASSERT_TRUE(waitUntil([&] { return !pasted().isEmpty(); }, 30'000));
    const auto urls = pasted();
    ASSERT_EQ(urls.size(), 1);
    const QFileInfo clip(urls.front().toLocalFile());
    EXPECT_TRUE(clip.exists());
    // The clip sits exactly one level down, in a folder of its own named by a UUID:
    // clips/<uuid>/<clip>.
    EXPECT_EQ(clip.dir().absolutePath(), QDir(lib.path("clips")).absoluteFilePath(clip.dir().dirName()));
    EXPECT_FALSE(QUuid::fromString(clip.dir().dirName()).isNull());
}

TEST_F(InsertionEndToEnd, WithTheEditorNotRunningItIsNotOpen) {
    context.updateSelectedFiles({file(1, "a.wav")});
    ASSERT_TRUE(waitFor(manager->insert()));
    EXPECT_EQ(lib.presenter->titles(), QStringList{"Editor Is Not Open"});
    // Only the editor writes this file, so its absence shows that nothing was pasted.
    EXPECT_FALSE(QFileInfo::exists(output));
}
