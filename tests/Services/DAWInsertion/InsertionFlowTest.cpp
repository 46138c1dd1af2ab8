// The ten steps of an insertion on a fake desktop, with the real registry, context, clip export
// and toast: every alert, the toast, clips and deleted files.
#include "Services/DAWInsertion/DAWInsertionManager.h"

#include "Extensions/Bookmark.h"
#include "Features/ExternalEditor/ExternalEditorManager.h"
#include "Features/Waveform/AudioExportManager.h"
#include "Services/DAWInsertionContext/DAWInsertionContext.h"
#include "Services/Helper/ToastManager.h"

#include "../../Features/Effects/EffectTestSupport.h"
#include "../../Features/ExternalEditor/EditorTestSupport.h"
#include "FakeDesktop.h"

#include <QFileInfo>
#include <QUuid>

using namespace vessa;
using namespace vessa::test;

namespace {

// Runs whole insertions through the real manager while a fake desktop stands in for clipboard,
// windows and key presses, then checks what reached that fake, the alerts and the toast. The
// fixture wires one registry, context, clip exporter and toast manager to the manager, and SetUp
// registers one program as the insert editor. A test selects files, and a waveform range if it
// wants one, through the context and then calls run(), which waits for the insertion to end. Since
// the manager works on the fixture's own objects, tests change them in place between runs. It is
// declared after them and so destroyed before them.
struct InsertionFixture : ::testing::Test {
    LibraryFixture lib;
    FakeDesktop desktop;
    DAWInsertionContext context;
    ToastManager toasts;
    std::unique_ptr<AudioExportManager> exporter;
    std::unique_ptr<ExternalEditorManager> editors;
    std::unique_ptr<DAWInsertionManager> manager;
    QString program;

    void SetUp() override {
        exporter = std::make_unique<AudioExportManager>(lib.settings.get());
        // Installs the export that turns a waveform range into a clip file. One test below
        // replaces it with an empty one to see what an insertion does without it.
        context.setClipExporter(insertionClipExporter(*exporter));
        editors = std::make_unique<ExternalEditorManager>([this]() -> ConnectionPool& { return lib.pool(); }, *lib.settings,
                                                          ExternalEditorManager::AppPicker{});
        manager = std::make_unique<DAWInsertionManager>(desktop, *editors, context, toasts);
        program = lib.path("apps/Sound Forge");
        writeFile(program, "#!/bin/sh\n", true);
        ASSERT_TRUE(waitFor(editors->addApplication(program)));
        // The size is asserted before front() is called, which is undefined on an empty list. A
        // fatal failure in SetUp also keeps the test body from running.
        ASSERT_EQ(editors->editors().size(), 1u);
        editors->setInsertionEditor(editors->editors().front());
    }
    // A failed ASSERT returns from this helper only, not from the test that called it, so the
    // checks after run() are still evaluated.
    void run() { ASSERT_TRUE(waitFor(manager->insert())); }
    // With create false the result carries a URL to a path where no file is written, which is how
    // a test gets a file deleted after it was found.
    SearchResultFile file(int64_t id, const QString& name, bool create = true) {
        SearchResultFile f;
        f.id = id;
        f.fileName = name;
        const QString path = lib.path("sounds/" + name);
        if (create) writeFile(path, "RIFF");
        f.absoluteURL = QUrl::fromLocalFile(path);
        return f;
    }
    void chooseClipFolder() {
        QDir().mkpath(lib.path("clips"));
        lib.settings->setValue("customClipDirectoryBookmark", *makeBookmark(lib.path("clips")));
    }
    // The numbers have to agree: 4000 frames at 1000 a second last 4.0 seconds, and the range from
    // 1.0 to 2.0 lies inside them. Call it before updateSelectedFiles with the same file, because
    // a selection of anything else drops the clip.
    void setClip(const SearchResultFile& f) {
        const PcmBuffer buffer = rampBuffer(1, 4000, 1000);
        context.setWaveformClip(f, RawAudioBufferData{buffer, 1000, 4.0, 16, false}, {1.0, 2.0});
    }
    // Counts directories only, so each entry stands for the folder of one exported clip.
    QStringList clipFolders() { return QDir(lib.path("clips")).entryList(QDir::Dirs | QDir::NoDotAndDotDot); }
};

} // namespace

using InsertionFlow = InsertionFixture;

TEST_F(InsertionFlow, SelectedFilesArePastedAndTheToastNamesTheEditor) {
    const auto a = file(1, "a.wav"), b = file(2, "b b.wav");
    context.updateSelectedFiles({a, b});
    run();
    EXPECT_TRUE(lib.presenter->alerts.isEmpty()) << lib.presenter->titles().join(", ").toStdString();
    ASSERT_EQ(desktop.clipboards.size(), 1);
    // The list is compared in order, so the files must reach the clipboard in the order of the
    // selection. The space in the second name checks that such a path survives as a URL.
    EXPECT_EQ(desktop.clipboards.front(), (QList<QUrl>{*a.absoluteURL, *b.absoluteURL}));
    EXPECT_EQ(desktop.askedPrograms, QStringList{QFileInfo(program).canonicalFilePath()});
    EXPECT_EQ(desktop.pastes, QList<qint64>{4242});
    EXPECT_TRUE(toasts.isShowing());
    EXPECT_EQ(toasts.message(), "Pasted into Sound Forge");
}

// Each case breaks one step and leaves the others working. The two counts tell how far the
// insertion got: 0 and 0 means it stopped before the clipboard, 1 and 0 between clipboard and
// paste, 1 and 1 in the paste itself. An attempt counts even when it fails, so the clipboard case
// expects 1.
TEST_F(InsertionFlow, EveryFailureStepShowsItsAlertAndStops) {
    struct Case {
        const char* what;
        std::function<void(InsertionFlow&)> arrange;
        QString title, message;
        int clipboards, pastes;
    };
    const std::vector<Case> cases{
        {"no XTEST", [](InsertionFlow& t) { t.desktop.synthesize = false; }, "Insertion Not Available",
         "Inserting into an editor needs an X11 display with the XTEST extension.", 0, 0},
        {"no editor", [](InsertionFlow& t) { t.editors->setInsertionEditor(std::nullopt); }, "No Insert Editor Selected",
         "Choose an editor in Settings before using the insert shortcut.", 0, 0},
        {"nothing", [](InsertionFlow& t) { t.context.updateSelectedFiles({}); }, "Nothing to Insert",
         "Select audio files or a waveform range in Vessa first.", 0, 0},
        {"clipboard", [](InsertionFlow& t) { t.desktop.clipboardWorks = false; }, "Unable to Copy Files",
         "Vessa could not place the selected audio on the clipboard.", 1, 0},
        {"not running", [](InsertionFlow& t) { t.desktop.editorPid.reset(); }, "Editor Is Not Open",
         "Open Sound Forge and try the insert shortcut again.", 1, 0},
        {"refused", [](InsertionFlow& t) { t.desktop.activation = false; }, "Unable to Activate Editor",
         "Vessa could not bring Sound Forge to the front.", 1, 0},
        {"not in front", [](InsertionFlow& t) { t.desktop.frontmost = [] { return std::optional<qint64>(1); }; },
         "Editor Did Not Become Active", "Focus Sound Forge's timeline and try the insert shortcut again.", 1, 0},
        {"focus lost while pasting", [](InsertionFlow& t) { t.desktop.pasteResult = DesktopPlatform::PasteResult::focusLost; },
         "Editor Did Not Become Active", "Focus Sound Forge's timeline and try the insert shortcut again.", 1, 1},
        // Last: a file written again at the path is another file, which the bookmark never takes for it.
        {"editor file gone", [](InsertionFlow& t) { QFile::remove(t.program); }, "Editor Is Not Open",
         "Open Sound Forge and try the insert shortcut again.", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        lib.presenter->alerts.clear();
        // Assigned in place, because the manager was constructed with this very object. The
        // assignment clears the recorded calls and puts back whatever the last case switched off.
        desktop = FakeDesktop{};
        writeFile(program, "#!/bin/sh\n", true);
        // Everything a case may have changed is restored before arrange runs, so that its one
        // change is the only cause of the alert. The editor, for example, was cleared by the
        // second case.
        editors->setInsertionEditor(editors->editors().front());
        context.updateSelectedFiles({file(1, "a.wav")});
        c.arrange(*this);
        run();
        // Exactly one alert: the step that fails must end the insertion, or later steps would add
        // their own. It is fatal because front() needs an element.
        ASSERT_EQ(lib.presenter->alerts.size(), 1);
        EXPECT_EQ(lib.presenter->alerts.front().title, c.title);
        EXPECT_EQ(lib.presenter->alerts.front().message, c.message);
        EXPECT_EQ(desktop.clipboards.size(), c.clipboards);
        EXPECT_EQ(desktop.pastes.size(), c.pastes);
        EXPECT_FALSE(toasts.isShowing());
    }
}

TEST_F(InsertionFlow, DeletedFilesAreLeftOutAndNoneLeftIsNothingToInsert) {
    const auto kept = file(1, "kept.wav");
    const auto gone = file(2, "gone.wav", false);
    context.updateSelectedFiles({gone, kept});
    run();
    ASSERT_EQ(desktop.clipboards.size(), 1);
    EXPECT_EQ(desktop.clipboards.front(), QList<QUrl>{*kept.absoluteURL});

    // With the last file gone the second run has nothing left. The clipboard count stays at the 1
    // of the first run, so the earlier contents are not replaced by an empty list.
    QFile::remove(kept.absoluteURL->toLocalFile());
    run();
    EXPECT_EQ(lib.presenter->titles(), QStringList{"Nothing to Insert"});
    EXPECT_EQ(desktop.clipboards.size(), 1);
}

TEST_F(InsertionFlow, ARangeExportsOneClipAndTwoPressesMakeTwoUuidFolders) {
    chooseClipFolder();
    const auto f = file(7, "Door.wav");
    setClip(f);
    context.updateSelectedFiles({f});
    // Selecting the clip's own file must keep the clip. Without this check a dropped clip would
    // show only later, as a pasted whole file.
    ASSERT_TRUE(context.waveformClip());
    run();
    run();
    EXPECT_TRUE(lib.presenter->alerts.isEmpty()) << lib.presenter->titles().join(", ").toStdString();
    ASSERT_EQ(desktop.clipboards.size(), 2);
    const QStringList folders = clipFolders();
    ASSERT_EQ(folders.size(), 2);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(desktop.clipboards[i].size(), 1);
        const QFileInfo clip(desktop.clipboards[i].front().toLocalFile());
        // Only the range, never the whole file.
        EXPECT_NE(clip.absoluteFilePath(), f.absoluteURL->toLocalFile());
        EXPECT_TRUE(clip.exists());
        // QUuid::fromString gives a null UUID for text that is not one, so this proves the folder
        // name is a UUID.
        EXPECT_FALSE(QUuid::fromString(clip.dir().dirName()).isNull()) << clip.dir().dirName().toStdString();
        EXPECT_TRUE(folders.contains(clip.dir().dirName()));
    }
    EXPECT_NE(desktop.clipboards[0], desktop.clipboards[1]);
}

TEST_F(InsertionFlow, TheContextKeepsAClipOnlyWhileExactlyItsFileIsSelected) {
    const auto a = file(1, "a.wav"), b = file(2, "b.wav");
    struct Case { const char* what; std::vector<SearchResultFile> selection; bool kept; };
    const std::vector<Case> cases{{"same file", {a}, true}, {"other file", {b}, false},
                                  {"two files", {a, b}, false}, {"none", {}, false}};
    for (const auto& c : cases) {
        // Set again on each turn, since the cases that expect no clip have removed it and would
        // make the next result meaningless.
        setClip(a);
        context.updateSelectedFiles(c.selection);
        EXPECT_EQ(context.waveformClip().has_value(), c.kept) << c.what;
    }
    // Files without a resolved URL are skipped.
    auto unresolved = b;
    unresolved.absoluteURL.reset();
    context.updateSelectedFiles({a, unresolved});
    EXPECT_EQ(context.selectedFileURLs(), QList<QUrl>{*a.absoluteURL});
}

// No clip folder is chosen here, so the export has nowhere to write. The selected file exists and
// could be pasted, yet the clipboard stays untouched: a range that cannot be exported is not
// replaced by its whole file.
TEST_F(InsertionFlow, AClipWithoutAClipFolderIsNothingToInsert) {
    const auto f = file(7, "Door.wav");
    setClip(f);
    context.updateSelectedFiles({f});
    run();
    EXPECT_EQ(lib.presenter->titles(), QStringList{"Nothing to Insert"});
    EXPECT_TRUE(desktop.clipboards.isEmpty());
}

// Before the application installs the pane's export, a clip has nothing to insert (and the
// selected file is not pasted in its place).
TEST_F(InsertionFlow, AClipWithoutAnInstalledExporterIsNothingToInsert) {
    chooseClipFolder();
    // Replaces the exporter from SetUp with an empty function. The clip folder is set, so the
    // missing exporter is the only reason left for the alert.
    context.setClipExporter({});
    const auto f = file(7, "Door.wav");
    setClip(f);
    context.updateSelectedFiles({f});
    run();
    EXPECT_EQ(lib.presenter->titles(), QStringList{"Nothing to Insert"});
    EXPECT_TRUE(desktop.clipboards.isEmpty());
    EXPECT_TRUE(clipFolders().isEmpty());
}
