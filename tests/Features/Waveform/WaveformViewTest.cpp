// The preview pane on generated buffers: its areas, lanes, highlights and playhead; the range
// gestures; the drag-out; the region menu; the loading of a file.
#include "tests/Features/Waveform/PaneHarness.h"
#include "tests/support/ThreadGate.h"

#include "DesignSystem/AppColor.h"
#include "DesignSystem/FileDragSource.h"
#include "Features/Waveform/AudioWorkspaceLayout.h"
#include "Features/Waveform/PlayheadCursorView.h"
#include "Features/Waveform/SliceNameDialog.h"
#include "Features/Waveform/WaveformZoomModel.h"
#include "Features/Waveform/ZoomSlider.h"
#include "tests/support/CheckedLook.h"

#include <QDrag>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QMenu>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QUuid>
#include <QWheelEvent>

#include <sndfile.h>

namespace vessa::test {

namespace {

// Fixture for the pane tests: SetUp registers a ten-second buffer and builds the pane, but shows
// no file. Each test loads doorSlam itself and may change the row first, for example to add
// matches.
struct Pane : testing::Test {
    PaneHarness h;
    // Initialised through h, so it has to stay declared after h: members are constructed in the
    // order of their declaration.
    SearchResultFile doorSlam = h.row(42, QStringLiteral("Door Slam"));

    void SetUp() override {
        // The key is the same text as the row's name, which is how a decode in the harness finds
        // its buffer.
        h.buffers[QStringLiteral("Door Slam")] = generatedBuffer(10);
        h.build();
    }
    std::optional<RangeMath::TimeRange> committed() const { return h.player.activeSelection(); }
};

::testing::AssertionResult near(const std::optional<RangeMath::TimeRange>& r, double lo, double hi) {
    // An absent range is a failure of its own and must be caught before the bounds are read.
    if (!r) return ::testing::AssertionFailure() << "no range";
    // Bounds come from pixel positions by floating-point arithmetic, so they are compared with a
    // tiny tolerance and not for equality.
    if (std::abs(r->first - lo) > 1e-9 || std::abs(r->second - hi) > 1e-9)
        return ::testing::AssertionFailure() << "[" << r->first << ", " << r->second << "]";
    return ::testing::AssertionSuccess();
}

// Separators are turned into a text of their own, so that one list comparison covers the entries,
// their order and their grouping.
QStringList menuTexts(const QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("---") : a->text());
    return out;
}

// Searches one menu level only and returns null when no text matches exactly. A nested entry is
// reached by finding its parent's submenu first.
QAction* findAction(const QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

} // namespace

// ---- the pane ----

// The suite carries the pane's name; the pane itself is spelled vessa::WaveformView here.
struct WaveformView : Pane {};

TEST_F(WaveformView, PlaceholdersFollowTheSelection) {
    vessa::WaveformView& pane = *h.pane;
    // The key joins the file's id, or -1 without a file, and the number of selected rows. A change
    // in either one therefore gives a new key.
    EXPECT_EQ(pane.loadKey(), "-1-0");
    EXPECT_EQ(pane.area(), vessa::WaveformView::Area::noAudio);
    EXPECT_EQ(pane.placeholderTitle(), "No Audio Selected");
    EXPECT_FALSE(pane.isZoomSliderVisible());

    // Three rows selected, one focused, while its decode is held: the multiple-rows text wins.
    h.hold(QStringLiteral("Door Slam"));
    pane.setSelectedFileCount(3);
    pane.setFile(doorSlam);
    EXPECT_EQ(pane.placeholderTitle(), "Multiple Audio Files Selected");
    EXPECT_FALSE(pane.isZoomSliderVisible());

    // One row: the spinner fills the area, the transport bar stays.
    pane.setSelectedFileCount(1);
    EXPECT_EQ(pane.loadKey(), "42-1");
    EXPECT_EQ(pane.area(), vessa::WaveformView::Area::loading);
    EXPECT_TRUE(pane.placeholderTitle().isEmpty());
    EXPECT_TRUE(pane.transportBar()->isVisible());
    EXPECT_EQ(pane.laneCount(), 1) << "no peaks yet: one lane";
    h.release(QStringLiteral("Door Slam"));
    // qWaitFor keeps processing events while it waits, so that a result delivered through the
    // event loop can reach the pane.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.isLoading(); }, 30000));
    EXPECT_EQ(pane.area(), vessa::WaveformView::Area::workspace);
    EXPECT_TRUE(pane.isZoomSliderVisible());
    EXPECT_EQ(pane.laneCount(), 2);
    EXPECT_EQ(pane.workspace()->workspaceGeometry().bandCount, 2);
}

TEST_F(WaveformView, AFileOfAnOfflineFolderSaysSoAndCannotPlay) {
    vessa::WaveformView& pane = *h.pane;
    // As the search hands it out when the root's bookmark did not resolve: no location.
    SearchResultFile offline = h.row(43, QStringLiteral("Rain"));
    offline.absoluteURL.reset();
    // The message checked below names only the first part of this path, Field Recordings, and not
    // the subfolder.
    offline.folderPath = QStringLiteral("Field Recordings/Weather");
    ASSERT_TRUE(h.show(offline));
    EXPECT_EQ(pane.area(), vessa::WaveformView::Area::offline);
    EXPECT_EQ(pane.placeholderTitle(), "Folder Offline");
    const QList<QLabel*> lines = pane.findChildren<QLabel*>(QStringLiteral("PLACEHOLDER_LINE"));
    const bool named = std::any_of(lines.begin(), lines.end(), [](QLabel* l) {
        return l->text() == "The folder “Field Recordings” is offline: connect its drive to preview and play this file.";
    });
    EXPECT_TRUE(named);
    EXPECT_FALSE(pane.canPreviewFile());
    EXPECT_FALSE(pane.transportBar()->playButton()->isEnabled()) << "no silent Play";
    EXPECT_FALSE(h.calls.contains(QStringLiteral("decode Rain"))) << "nothing to decode";

    // The drive is back: the same row, refreshed with its location again, loads as usual.
    h.buffers[QStringLiteral("Rain")] = generatedBuffer(3);
    // The id is 43 again, so a row refreshed under the same id must still load once it has its
    // location back.
    ASSERT_TRUE(h.show(h.row(43, QStringLiteral("Rain"))));
    EXPECT_EQ(pane.area(), vessa::WaveformView::Area::workspace);
    EXPECT_TRUE(h.calls.contains(QStringLiteral("decode Rain")));
    EXPECT_TRUE(pane.transportBar()->playButton()->isEnabled());
}

TEST_F(WaveformView, HighlightsAreMaskedByTheLanesAndAtLeastTwoPixelsWide) {
    // [0.5, 0.5] of a 10 s file over 1000 px: a 2 px strip at x = 50.
    doorSlam.matches = {AudioMatch{1, {{0.5, 0.5}}, 80}, AudioMatch{2, {{7.0}}, 99}};
    ASSERT_TRUE(h.show(doorSlam));
    QWidget* content = h.pane->contentWidget();
    // All the x positions below rely on this width: 1000 px for 10 s makes 100 px a second.
    ASSERT_EQ(content->width(), 1000);
    const QImage shot = content->grab().toImage();
    const WorkspaceGeometry& g = h.pane->workspace()->workspaceGeometry();
    const int centre = int(g.bandTop(0) + g.bandHeight / 2); // every bar covers its lane's centre line
    // The highlight's orange against the cyan wave and the grey background.
    auto orange = [&](int x, int y) {
        // Much red with little blue singles out the highlight. Cyan has hardly any red, and a
        // neutral grey has nearly equal channels, so it cannot be above 150 in one and below 120
        // in the other.
        const QColor c(shot.pixel(x, y));
        return c.red() > 150 && c.blue() < 120;
    };
    EXPECT_TRUE(orange(50, centre)) << "the highlight colour over the wave";
    // x = 51 is half covered by its bar (bars leave half-pixel gaps): still more orange than cyan.
    EXPECT_GT(QColor(shot.pixel(51, centre)).red(), QColor(shot.pixel(51, centre)).blue());
    EXPECT_FALSE(orange(54, centre)) << "only 2 px wide";
    EXPECT_FALSE(orange(700, centre)) << "a one-value segment is skipped";
    // Where no lane covers the strip (the gap between the two lanes), no highlight either.
    const int gap = int(g.bandTop(1)) - 1;
    EXPECT_FALSE(orange(50, gap));
}

TEST_F(WaveformView, ThePlayheadIsCentredOnTheProgressAndTakesNoClicks) {
    ASSERT_TRUE(h.show(doorSlam));
    PlayheadCursorView* playhead = h.pane->playhead();
    EXPECT_TRUE(playhead->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The marker's own left edge lies 5 px before the place of its time, so at progress 0 it
    // reaches outside the content.
    EXPECT_EQ(playhead->x(), -5) << "centred on the leading edge at progress 0";
    h.player.seek(5);
    EXPECT_EQ(playhead->x(), 500 - 5);
    // A click where the marker is reaches the content beneath.
    QTest::mouseClick(h.pane->contentWidget(), Qt::LeftButton, {}, h.at(500));
    EXPECT_DOUBLE_EQ(h.player.currentTime(), 5.0);
    // 250 of 1000 px is a quarter of the ten seconds, hence 2.5.
    QTest::mouseClick(h.pane->contentWidget(), Qt::LeftButton, {}, h.at(250));
    EXPECT_DOUBLE_EQ(h.player.currentTime(), 2.5);
}

TEST_F(WaveformView, TheDisplaySwitchShowsSpectrogramLanes) {
    ASSERT_TRUE(h.show(doorSlam));
    // The images, one for each lane, are already there while the waveform is still being shown.
    EXPECT_EQ(h.pane->spectrogramImages().size(), 2u);
    QTest::mouseClick(h.pane->transportBar()->spectrogramModeButton(), Qt::LeftButton);
    EXPECT_EQ(h.pane->displayMode(), AudioDisplayMode::spectrogram);
    EXPECT_EQ(h.pane->workspace()->displayMode(), AudioDisplayMode::spectrogram);
    EXPECT_EQ(h.pane->transportBar()->spectrogramModeButton()->isChecked(), true);
    EXPECT_FALSE(h.pane->transportBar()->waveformModeButton()->isChecked());
    // The lanes are drawn from the tinted images: some pixel carries the spectrogram's tint.
    const QImage shot = h.pane->contentWidget()->grab().toImage();
    // Every seventh column is sampled over its full height, and both loops stop at the first hit.
    // One tinted pixel is enough, as the waveform's colours cannot pass the test: cyan has too
    // much green, and grey has equal channels.
    bool tinted = false;
    for (int x = 0; x < shot.width() && !tinted; x += 7)
        for (int y = 0; y < shot.height() && !tinted; ++y) {
            const QColor c(shot.pixel(x, y));
            tinted = c.red() > 120 && c.blue() > 120 && c.green() < 90;
        }
    EXPECT_TRUE(tinted);
}

// ---- range selection ----

TEST(RangeSelection, ADragMakesARangeCommittedOnRelease) {
    PaneHarness h;
    h.buffers[QStringLiteral("Door Slam")] = generatedBuffer(10);
    h.build();
    ASSERT_TRUE(h.show(h.row(42, QStringLiteral("Door Slam"))));
    // The drag runs from right to left: it starts at 3.0 s and ends at 1.0 s, yet the range must
    // come out with its lower bound first.
    h.press(300);
    h.moveTo(298); // under 5 px: not yet a drag
    EXPECT_FALSE(h.pane->isDragging());
    h.moveTo(200);
    h.moveTo(100);
    EXPECT_TRUE(h.pane->isDragging());
    EXPECT_TRUE(near(h.pane->shownRange(), 1.0, 3.0));
    EXPECT_FALSE(h.player.activeSelection()) << "the player is written only at the end";
    h.releaseAt(100);
    EXPECT_FALSE(h.pane->isDragging());
    EXPECT_TRUE(near(h.player.activeSelection(), 1.0, 3.0));
    // Committing a new range also puts the playhead at its lower bound, unlike the edge drags
    // further down.
    EXPECT_DOUBLE_EQ(h.player.currentTime(), 1.0);
    // The insertion clip follows the committed range.
    ASSERT_TRUE(h.insertion.waveformClip());
    EXPECT_EQ(h.insertion.waveformClip()->range, (RangeMath::TimeRange{1.0, 3.0}));

    // Past the trailing end: the upper bound is D.
    h.drag(800, 1300);
    // 1300 px would stand for 13 s, so the upper bound is cut to the file's 10 s.
    EXPECT_TRUE(near(h.player.activeSelection(), 8.0, 10.0));
}

TEST(RangeSelection, AClickClearsAndSeeksButNotOnAHandle) {
    PaneHarness h;
    h.buffers[QStringLiteral("Door Slam")] = generatedBuffer(10);
    h.build();
    ASSERT_TRUE(h.show(h.row(42, QStringLiteral("Door Slam"))));
    // The range is set on the player directly, without a gesture, so the test starts from a known
    // committed state.
    h.player.setActiveSelection(RangeMath::TimeRange{2.0, 5.0});
    h.player.seek(4);
    // On the lower handle (x = 200, its strip is 12 px wide): nothing happens.
    h.moveTo(203);
    EXPECT_TRUE(h.pane->isHoveringEdge());
    EXPECT_EQ(h.pane->contentWidget()->cursor().shape(), Qt::SizeHorCursor);
    // A press and release on the spot would clear the range anywhere else. Here it is 3 px from
    // the lower edge, so neither the range nor the playhead at 4 s may change.
    h.press(203);
    h.releaseAt(203);
    EXPECT_TRUE(near(h.player.activeSelection(), 2.0, 5.0));
    EXPECT_DOUBLE_EQ(h.player.currentTime(), 4.0);
    // Elsewhere, with a wobble under 5 px: cleared, and the playhead jumps there.
    h.moveTo(700);
    EXPECT_FALSE(h.pane->isHoveringEdge());
    EXPECT_EQ(h.pane->contentWidget()->cursor().shape(), Qt::IBeamCursor);
    h.press(700);
    h.moveTo(703);
    h.releaseAt(703);
    EXPECT_FALSE(h.player.activeSelection());
    // The release point decides and not the press: 703 px gives 7.03 s.
    EXPECT_DOUBLE_EQ(h.player.currentTime(), 7.03);
}

// Runs each drag from the same committed range and compares the outcome with a table, then looks
// at the state in the middle of a drag, which the table cannot show.
TEST(RangeSelection, EdgeDragsFollowTheTable) {
    PaneHarness h;
    h.buffers[QStringLiteral("Door Slam")] = generatedBuffer(10);
    h.build();
    ASSERT_TRUE(h.show(h.row(42, QStringLiteral("Door Slam"))));
    // grab and to are content positions in pixels; lo and hi are the expected bounds in seconds.
    struct Case { double grab, to; double lo, hi; };
    // Committed [2, 5] in 10 s over 1000 px; the lower handle sits at 200, the upper at 500.
    const std::vector<Case> cases{
        {200, 800, 5.0, 8.0},   // past the other end: it becomes the upper end
        {200, 500, 4.99, 5.0},  // never under one pixel's worth of time
        {500, 2000, 2.0, 10.0}, // far right stops at D
        {200, -900, 0.0, 5.0},  // far left stops at 0
        {201, 202, 2.0, 5.0},   // under 2 px: not a drag
    };
    for (const Case& c : cases) {
        // Range and playhead are set anew for each row, so no row depends on the result of the one
        // before.
        h.player.setActiveSelection(RangeMath::TimeRange{2.0, 5.0});
        h.player.seek(3.5);
        h.drag(c.grab, c.to);
        EXPECT_TRUE(near(h.player.activeSelection(), c.lo, c.hi)) << c.grab << " → " << c.to;
        EXPECT_DOUBLE_EQ(h.player.currentTime(), 3.5) << "an edge drag leaves the playhead";
        // The transient state has to be gone after each release, also after the last row, where
        // the movement was too short to count as a drag.
        EXPECT_FALSE(h.pane->isAdjustingEdge());
        EXPECT_FALSE(h.pane->dragSelection());
    }
    // While an edge is held, the pane shows its transient range and the player keeps [2, 5].
    h.player.setActiveSelection(RangeMath::TimeRange{2.0, 5.0});
    h.press(500);
    h.moveTo(600);
    EXPECT_TRUE(h.pane->isAdjustingEdge());
    // The held upper edge follows the pointer to 600 px, or 6 s, in the pane alone. The player
    // gets the new bound only with the release.
    EXPECT_TRUE(near(h.pane->shownRange(), 2.0, 6.0));
    EXPECT_TRUE(near(h.player.activeSelection(), 2.0, 5.0));
    h.releaseAt(600);
}

TEST(RangeSelection, ACommittedRangeBeyondAShorterFileIsClampedFirst) {
    PaneHarness h;
    h.buffers[QStringLiteral("Door Slam")] = generatedBuffer(10);
    h.build();
    ASSERT_TRUE(h.show(h.row(42, QStringLiteral("Door Slam"))));
    h.player.setActiveSelection(RangeMath::TimeRange{6.0, 14.0}); // past D = 10
    // The pane first cuts the range to [6, 10] and then moves its lower bound from 6 to 4. Without
    // the cut the untouched upper bound would come back as 14.
    h.drag(600, 400); // the lower handle 2 s left
    EXPECT_TRUE(near(h.player.activeSelection(), 4.0, 10.0));
}

// ---- drag-out ----

TEST(WaveformDragOut, TheDragImageShowsTheRangeAtMost360Wide) {
    PaneHarness h;
    h.buffers[QStringLiteral("Door Slam")] = generatedBuffer(10);
    h.build();
    EXPECT_TRUE(h.pane->dragPreviewImage({1, 3}, 1200, 2000, 240).isNull()) << "no peaks, no image";
    ASSERT_TRUE(h.show(h.row(42, QStringLiteral("Door Slam"))));
    // Six of the ten seconds take up 1200 of 2000 px. Fitting 1200 into 360 is a factor of 0.3,
    // and the same factor turns the height of 240 into 72.
    const QImage image = h.pane->dragPreviewImage({1, 7}, 1200, 2000, 240);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(360, 72));
    int painted = 0;
    // Counts the columns with any ink a quarter of the way down the image. The comparison binds
    // before the addition, so each column adds 0 or 1.
    for (int x = 0; x < image.width(); ++x) painted += qAlpha(image.pixel(x, 18)) > 0;
    // Far fewer than 360 columns are asked for, since the bars leave gaps and quiet parts may not
    // reach this row.
    EXPECT_GT(painted, 100) << "the waveform of the selected part fills the image";
}

TEST(WaveformDragOut, TheProviderExportsTheRangeWithTheArmedEffect) {
    PaneHarness h;
    h.buffers[QStringLiteral("Door Slam")] = generatedBuffer(10);
    h.build();
    ASSERT_TRUE(h.show(h.row(42, QStringLiteral("Door Slam"))));
    h.player.setActiveSelection(RangeMath::TimeRange{1.0, 2.5});
    EXPECT_TRUE(h.pane->dragOutFileUrl().isEmpty()) << "no clip folder: no file, no drag";

    const QString clips = h.dir.filePath(QStringLiteral("clips"));
    // The folder has to exist before a bookmark to it is made.
    QDir().mkpath(clips);
    (void)h.settings.setValue(QStringLiteral("customClipDirectoryBookmark"), *makeBookmark(clips));
    // Reverse is switched on a shared manager and not on a member of the harness, unlike the speed
    // and pitch settings.
    ReverseEffectManager::shared().setEnabled(true);
    const QUrl url = h.pane->dragOutFileUrl();
    ASSERT_TRUE(url.isLocalFile());
    const QFileInfo clip(url.toLocalFile());
    // The name is built from the file's name and both bounds with one decimal, so [1.0, 2.5] gives
    // 1.0_2.5.
    EXPECT_EQ(clip.fileName(), "Door Slam_slice_1.0_2.5.wav");
    // The folder right above the clip is named by a UUID. fromString returns a null UUID for any
    // other text, so this checks the form of the name.
    EXPECT_FALSE(QUuid::fromString(clip.dir().dirName()).isNull());

    // libsndfile expects the format field to be zero when a file is opened for reading, and fills
    // in the rest itself.
    SF_INFO info{};
    SNDFILE* f = sf_open(QFile::encodeName(clip.filePath()).constData(), SFM_READ, &info);
    ASSERT_TRUE(f);
    // A frame holds one sample for each channel, so the buffer needs frames times channels floats,
    // while sf_readf_float counts in frames.
    std::vector<float> frames(std::size_t(info.frames * info.channels));
    sf_readf_float(f, frames.data(), info.frames);
    sf_close(f);
    // The range lasts 1.5 s, so 12000 frames mean 8000 frames a second.
    ASSERT_EQ(info.frames, 12000);
    // The right channel is a rising ramp in the source: reversed, it falls.
    EXPECT_GT(frames[1], frames[std::size_t(info.frames - 1) * 2 + 1] + 0.1);
}

TEST(WaveformDragOut, APressOnTheRegionDragsOnlyTheFileUrl) {
    PaneHarness h;
    h.buffers[QStringLiteral("Door Slam")] = generatedBuffer(10);
    h.build();
    ASSERT_TRUE(h.show(h.row(42, QStringLiteral("Door Slam"))));
    const QString clips = h.dir.filePath(QStringLiteral("clips"));
    QDir().mkpath(clips);
    (void)h.settings.setValue(QStringLiteral("customClipDirectoryBookmark"), *makeBookmark(clips));
    h.player.setActiveSelection(RangeMath::TimeRange{2.0, 5.0});

    QStringList formats;
    QList<QUrl> urls;
    bool armedDuringDrag = false;
    // Stands in for running the real drag, which would wait for the user's mouse. The formats and
    // addresses are copied out here, while the QDrag and its data are sure to be alive.
    h.pane->dragSource()->dragExecutor = [&](QDrag* drag) {
        formats = drag->mimeData()->formats();
        urls = drag->mimeData()->urls();
        armedDuringDrag = h.pane->isDraggingSelectionOut();
        return Qt::CopyAction;
    };
    // 350 px lies inside the region from 200 to 500 and well away from both handles, so the press
    // arms a drag-out and neither a new range nor an edge drag.
    h.press(350);
    EXPECT_TRUE(h.pane->isDraggingSelectionOut());
    h.moveTo(360);
    h.moveTo(450);
    h.releaseAt(450);
    ASSERT_EQ(urls.size(), 1);
    EXPECT_EQ(QFileInfo(urls.front().toLocalFile()).fileName(), "Door Slam_slice_2.0_5.0.wav");
    // The whole list is compared, so offering a second format beside the file address would fail
    // as well.
    EXPECT_EQ(formats, QStringList{QStringLiteral("text/uri-list")});
    EXPECT_TRUE(armedDuringDrag);
    EXPECT_TRUE(near(h.player.activeSelection(), 2.0, 5.0)) << "a drag-out makes no new range";
    // The flag may outlast the release, so it is waited for with events running and not checked at
    // once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h.pane->isDraggingSelectionOut(); }, 5000));
}

// ---- region menu ----

TEST(RegionMenu, EmptyTreesShowTheDisabledEntries) {
    PaneHarness h;
    h.buffers[QStringLiteral("Door Slam")] = generatedBuffer(10);
    h.build();
    ASSERT_TRUE(h.show(h.row(42, QStringLiteral("Door Slam"))));
    // The caller owns the menu, hence the unique_ptr. The range is handed in as an argument; the
    // player has no committed selection here.
    std::unique_ptr<QMenu> menu(h.pane->makeRegionMenu({1.5, 3.0}));
    EXPECT_EQ(menuTexts(menu.get()),
              (QStringList{"Search Similar Audio", "---", "Bounce to Folder...", "Bounce to Collection..."}));
    // Both submenus keep their place when there is nothing to choose and hold a single disabled
    // line, so the menu has the same entries with or without targets.
    for (const auto& [title, none] : {std::pair{"Bounce to Folder...", "No Local Folders"},
                                      std::pair{"Bounce to Collection...", "No Collections"}}) {
        QMenu* sub = findAction(menu.get(), title)->menu();
        ASSERT_TRUE(sub);
        ASSERT_EQ(sub->actions().size(), 1);
        EXPECT_EQ(sub->actions().front()->text(), none);
        EXPECT_FALSE(sub->actions().front()->isEnabled());
    }
}

// Follows one bounce from the menu to the name dialog and back through Cancel, once for a nested
// folder and once for a collection, and checks the pending state after each step.
TEST(RegionMenu, ChoosingATargetProposesTheDefaultNameAndCancelForgetsIt) {
    PaneHarness h;
    h.buffers[QStringLiteral("Door Slam")] = generatedBuffer(10);
    const auto item = [](std::int64_t id, const QString& name, FolderType type) {
        SidebarFolderItem folder;
        folder.id = id;
        folder.name = name;
        folder.type = type;
        return folder;
    };
    SidebarFolderItem a = item(10, QStringLiteral("A"), FolderType::local);
    // With a child, A becomes a submenu. An entry that opens a submenu is no target itself, so A
    // is offered again inside as its own first entry. C has no children and is triggered directly.
    a.children = std::vector<SidebarFolderItem>{item(11, QStringLiteral("Sub"), FolderType::local)};
    h.folders.local = {a};
    h.folders.collections = {item(20, QStringLiteral("C"), FolderType::collection)};
    h.build();
    ASSERT_TRUE(h.show(h.row(42, QStringLiteral("Door Slam"))));
    std::unique_ptr<QMenu> menu(h.pane->makeRegionMenu({1.5, 3.0}));
    QMenu* folders = findAction(menu.get(), "Bounce to Folder...")->menu();
    QMenu* nested = findAction(folders, "A")->menu();
    ASSERT_TRUE(nested);
    EXPECT_EQ(menuTexts(nested), (QStringList{"Add to \"A\"", "---", "Sub"}));

    findAction(nested, "Sub")->trigger();
    EXPECT_EQ(h.pane->pendingSliceName(), "Door Slam_slice_1.5_3.0.wav");
    EXPECT_EQ(h.pane->pendingSliceTargetID(), 11);
    EXPECT_EQ(h.pane->pendingSliceRange(), (RangeMath::TimeRange{1.5, 3.0}));
    EXPECT_FALSE(h.pane->isTargetCollection());
    // trigger() has returned while the dialog is still open, so the dialog does not block, and its
    // outcome arrives later through its buttons.
    ASSERT_TRUE(h.pane->sliceNameDialog());
    EXPECT_TRUE(h.pane->sliceNameDialog()->isVisible());
    EXPECT_EQ(h.pane->sliceNameDialog()->name(), "Door Slam_slice_1.5_3.0.wav");

    // The edited text is there to be thrown away: the next proposal must not pick it up.
    h.pane->sliceNameDialog()->nameField()->setText(QStringLiteral("Edited"));
    QTest::mouseClick(h.pane->sliceNameDialog()->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(h.pane->sliceNameDialog()->isVisible());
    EXPECT_FALSE(h.pane->pendingSliceTargetID());
    EXPECT_FALSE(h.pane->pendingSliceRange());

    // The collection menu's leaf; reopening proposes a fresh default name.
    findAction(findAction(menu.get(), "Bounce to Collection...")->menu(), "C")->trigger();
    // The target id alone does not say which tree it belongs to; this flag does, so it has to
    // change together with the id.
    EXPECT_TRUE(h.pane->isTargetCollection());
    EXPECT_EQ(h.pane->pendingSliceTargetID(), 20);
    // The same menu is used a second time after Cancel has emptied the pending range, so its
    // entries must carry 1.5 to 3.0 themselves.
    EXPECT_EQ(h.pane->sliceNameDialog()->name(), "Door Slam_slice_1.5_3.0.wav");
    QTest::mouseClick(h.pane->sliceNameDialog()->cancelButton(), Qt::LeftButton);
}

// ---- loading ----

TEST(FileLoad, EveryKeyChangeResetsTheEffectsAndTheClip) {
    PaneHarness h;
    h.buffers[QStringLiteral("Door Slam")] = generatedBuffer(10);
    h.build();
    EXPECT_TRUE(h.calls.contains("loadCachedEffects")) << "the plug-in list comes from the cache on first show";
    ASSERT_TRUE(h.show(h.row(42, QStringLiteral("Door Slam"))));
    // From here down to the zoom, each state is moved off its reset value, as a check on something
    // never set would prove nothing. For speed and pitch the reset value is no settings at all,
    // which differs from default settings.
    h.speed.setSettings(SpeedEffectSettings::defaults());
    h.pitch.setSettings(PitchEffectSettings{});
    ReverseEffectManager::shared().setEnabled(true);
    VST3Effect verb;
    verb.id = "x";
    verb.name = "Verb";
    h.plugins.setSelectedEffect(verb);
    h.player.setActiveSelection(RangeMath::TimeRange{1, 2});
    // Committing a range with a file loaded is what creates the clip; without this check its
    // absence later on would say little.
    ASSERT_TRUE(h.insertion.waveformClip());
    h.pane->zoomModel()->setZoomLevel(4, 0);
    // The log is emptied so that the checks below see only the calls caused by the key change, and
    // not the first decode.
    h.calls.clear();

    // Two rows now: the key changes (42-2), the pane empties, nothing is decoded.
    h.pane->setSelectedFileCount(2);
    EXPECT_EQ(h.pane->loadKey(), "42-2");
    EXPECT_FALSE(h.speed.settings());
    EXPECT_FALSE(h.pitch.settings());
    EXPECT_FALSE(ReverseEffectManager::shared().isEnabled());
    EXPECT_FALSE(h.plugins.selectedEffect());
    EXPECT_FALSE(h.insertion.waveformClip());
    EXPECT_FALSE(h.pane->rawAudioBuffer());
    EXPECT_TRUE(h.pane->peaks().empty());
    EXPECT_DOUBLE_EQ(h.pane->zoomModel()->zoomLevel(), 1);
    EXPECT_FALSE(h.player.activeSelection());
    EXPECT_TRUE(h.calls.contains("closeEditor") && h.calls.contains("closeSpeed") && h.calls.contains("closePitch"));
    EXPECT_FALSE(h.calls.contains("decode Door Slam"));

    // Back to one row: the same file is decoded again.
    h.calls.clear();
    bool ended = false;
    // Connected before the count changes, so the end of the load cannot be missed however early it
    // comes.
    QObject::connect(h.pane, &vessa::WaveformView::loadFinished, [&] { ended = true; });
    h.pane->setSelectedFileCount(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 30000));
    EXPECT_TRUE(h.calls.contains("decode Door Slam"));
    EXPECT_TRUE(h.pane->rawAudioBuffer());
}

TEST(FileLoad, ASupersededLoadWritesNothingAndShowsNoAlert) {
    // The held decodes of Slow and Broken hold two pool threads; Fast's needs one of its own.
    const vessa::test::PoolThreadsAtLeast threads(4);
    PaneHarness h;
    h.buffers[QStringLiteral("Slow")] = generatedBuffer(3);
    h.buffers[QStringLiteral("Fast")] = generatedBuffer(6);
    h.build();
    h.hold(QStringLiteral("Slow"));
    h.hold(QStringLiteral("Broken"));
    h.pane->setSelectedFileCount(1);
    h.pane->setFile(h.row(1, QStringLiteral("Slow"), 3));
    // Waits until the decode has really begun. Otherwise the next setFile could replace the load
    // before it started, and nothing would be left to arrive late.
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.calls.contains("decode Slow"); }, 10000));
    h.pane->setFile(h.row(2, QStringLiteral("Broken"), 3)); // fails, but only once released
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.calls.contains("decode Broken"); }, 10000));
    ASSERT_TRUE(h.show(h.row(3, QStringLiteral("Fast"), 6)));
    h.release(QStringLiteral("Slow"));
    h.release(QStringLiteral("Broken"));
    // The order matters: waitForDone lets the released decodes run to their end, and processEvents
    // then delivers whatever they posted to this thread. Checking earlier could pass before a late
    // result had its chance to do harm.
    QTest::qWait(50);
    QThreadPool::globalInstance()->waitForDone(30000);
    QCoreApplication::processEvents();
    ASSERT_TRUE(h.pane->rawAudioBuffer());
    // The lengths tell the files apart: 3 s would mean that Slow had overwritten Fast.
    EXPECT_DOUBLE_EQ(h.pane->rawAudioBuffer()->duration, 6.0) << "the newest file stays";
    EXPECT_DOUBLE_EQ(h.player.duration(), 6.0);
    EXPECT_FALSE(h.pane->isLoading());
    // The decode of Broken fails after its release, but by then it is superseded, so its error
    // must not be shown.
    EXPECT_TRUE(h.alerts->alerts.isEmpty());
}

TEST(FileLoad, AFailedDecodeAlertsOnceAndAnUnresolvableRootStaysSilent) {
    PaneHarness h;
    h.build();
    // No buffer is registered under this name, and its decode ends in an error.
    ASSERT_TRUE(h.show(h.row(5, QStringLiteral("Broken"))));
    ASSERT_EQ(h.alerts->alerts.size(), 1);
    EXPECT_EQ(h.alerts->alerts.front().title, "Failed to Load File");
    EXPECT_EQ(h.alerts->alerts.front().message, "An unexpected error occurred: The file is not audio.");
    // A failed decode leaves the workspace area without a buffer; it does not bring back a
    // placeholder.
    EXPECT_EQ(h.pane->area(), vessa::WaveformView::Area::workspace);
    EXPECT_FALSE(h.pane->rawAudioBuffer());

    // Only the call log is emptied. The alert list runs on, so the count of 1 at the end shows
    // that neither of the next two rows added an alert.
    h.calls.clear();
    SearchResultFile lost = h.row(6, QStringLiteral("Lost"));
    // This row still has a location but a bookmark that cannot be resolved; the row after it has
    // no location at all. Both must end their load before any decode.
    lost.bookmarkData = "gone";
    ASSERT_TRUE(h.show(lost));
    SearchResultFile noUrl = h.row(7, QStringLiteral("NoUrl"));
    noUrl.absoluteURL.reset();
    ASSERT_TRUE(h.show(noUrl));
    // The log is joined into one text, so a decode of any name is found.
    EXPECT_FALSE(h.calls.join(',').contains("decode")) << h.calls.join(',').toStdString();
    EXPECT_EQ(h.alerts->alerts.size(), 1);
    EXPECT_FALSE(h.pane->isLoading());
}

TEST(FileLoad, AStoredDurationOffByMoreThanATwentiethRefreshesTheAsset) {
    PaneHarness h;
    h.buffers[QStringLiteral("Exact")] = generatedBuffer(10);
    h.buffers[QStringLiteral("Off")] = generatedBuffer(10);
    h.buffers[QStringLiteral("Zero")] = generatedBuffer(10);
    h.build();
    // The limit is a difference in seconds and not a share of the length: 10.05 against 10 is let
    // through, while 10.051 in the next row is too far off.
    ASSERT_TRUE(h.show(h.row(1, QStringLiteral("Exact"), 10.05)));
    ASSERT_TRUE(h.show(h.row(2, QStringLiteral("Off"), 10.051)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.calls.join(',').contains("refresh 2"); }, 5000));
    // Exact was loaded before Off, and the wait for Off's refresh has passed, so a needless
    // refresh of file 1 had time to appear.
    EXPECT_FALSE(h.calls.join(',').contains("refresh 1"));
    // The entry holds the id, the stored duration and the decoded one, in that order.
    EXPECT_TRUE(h.calls.contains("refresh 2 10.051 10"));
}

TEST(FileLoad, AutoplayStartsOnlyWhenOnAndAfterTheLanes) {
    PaneHarness h;
    h.buffers[QStringLiteral("Door Slam")] = generatedBuffer(10);
    h.build();
    ASSERT_TRUE(h.show(h.row(42, QStringLiteral("Door Slam"))));
    EXPECT_FALSE(h.player.isPlaying()) << "autoplay off: loaded, silent";
    EXPECT_DOUBLE_EQ(h.player.duration(), 10.0);

    (void)h.settings.setValue(SettingsKeys::waveformAutoplayOnSelection.name, true);
    bool playingWithoutLanes = false;
    // Looks at the lanes at each change of the player's state. After show() returns, both playback
    // and lanes are there, and their order could no longer be told.
    QObject::connect(&h.player, &AudioPlayerManager::stateChanged, [&] {
        if (h.player.isPlaying() && h.pane->peaks().empty()) playingWithoutLanes = true;
    });
    // The new id 43 changes the load key, so the same name and buffer go through a full load
    // again.
    ASSERT_TRUE(h.show(h.row(43, QStringLiteral("Door Slam"))));
    EXPECT_TRUE(h.player.isPlaying());
    EXPECT_FALSE(playingWithoutLanes);
}

} // namespace vessa::test

namespace vessa::test {

namespace {

// A wheel turned over the content at content x, as the window system delivers it.
bool turnWheel(QWidget* content, qreal x, QPoint angle, Qt::KeyboardModifiers modifiers = {}) {
    // The event is placed halfway down the content, so only x matters to the callers.
    const QPointF at(x, content->height() / 2.0);
    QWheelEvent wheel(at, content->mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    // sendEvent delivers before it returns, so the event can live on the stack and its accepted
    // flag can be read below.
    QCoreApplication::sendEvent(content, &wheel);
    // Lets the layout and the scroll bar catch up with a zoom before the caller reads widths and
    // positions.
    QCoreApplication::processEvents();
    return wheel.isAccepted();
}

// The time at content x, and where that time lies in the visible strip.
double timeAt(const vessa::WaveformView& pane, qreal x) {
    // Divides by the full width of the content and not the visible part. With 10 s, x = 300 is 3 s
    // at 1000 px but 1.5 s at 2000 px.
    return x / pane.contentWidget()->width() * pane.displayedDuration();
}

} // namespace

TEST_F(WaveformView, CtrlWheelZoomsAboutThePointerAndAPlainWheelScrollsOnlyWhenZoomed) {
    ASSERT_TRUE(h.show(doorSlam));
    QWidget* content = h.pane->contentWidget();
    QScrollBar* bar = h.pane->findChild<AudioWorkspaceLayout*>()->scrollArea()->horizontalScrollBar();
    // At zoom 1 a plain wheel is left to the widgets around: there is nothing to scroll.
    EXPECT_FALSE(turnWheel(content, 300, QPoint(0, -120)));
    EXPECT_EQ(bar->value(), 0);

    // Three notches in at 30 % of the strip: the time under the pointer stays under it.
    const double before = timeAt(*h.pane, 300);
    for (int notch = 0; notch < 3; ++notch) {
        const qreal onScreen = 300;
        // The pointer stays at 300 px on the screen, so its place in the content is that plus the
        // scroll offset, which changes with each notch.
        const qreal x = bar->value() + onScreen;
        const double t = timeAt(*h.pane, x);
        EXPECT_TRUE(turnWheel(content, x, QPoint(0, 120), Qt::ControlModifier));
        // Taken after the zoom, when a pixel stands for less time. The scroll bar holds whole
        // pixels, so the time under the pointer may be off by about one.
        const double pixelTime = h.pane->displayedDuration() / content->width();
        EXPECT_NEAR(timeAt(*h.pane, bar->value() + onScreen), t, 1.5 * pixelTime) << "notch " << notch;
    }
    // One notch of 120 multiplies the zoom by 1.2, so three give 1.728.
    EXPECT_NEAR(h.pane->zoomModel()->zoomLevel(), std::pow(1.2, 3), 1e-9);
    // Rounding may add up over the three notches. At this zoom a pixel is about 0.006 s, so 0.02 s
    // allows some three pixels of drift.
    EXPECT_NEAR(timeAt(*h.pane, bar->value() + 300), before, 0.02);
    EXPECT_GT(bar->maximum(), 0);

    // Zoomed, a plain wheel scrolls sideways: down moves on in time, up comes back.
    const int start = bar->value();
    EXPECT_TRUE(turnWheel(content, bar->value() + 300, QPoint(0, -120)));
    EXPECT_GT(bar->value(), start);
    EXPECT_TRUE(turnWheel(content, bar->value() + 300, QPoint(0, 120)));
    // Equal turns both ways must end on the very same scroll position, with no rounding left over.
    EXPECT_EQ(bar->value(), start);

    // Ctrl+wheel out goes back to 1 and no further; far in it stops at 20.
    for (int notch = 0; notch < 40; ++notch) turnWheel(content, 100, QPoint(0, -120), Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(h.pane->zoomModel()->zoomLevel(), 1);
    for (int notch = 0; notch < 40; ++notch) turnWheel(content, 100, QPoint(0, 120), Qt::ControlModifier);
    // From 1, seventeen notches would already give about 22, so forty are sure to run into the
    // limit.
    EXPECT_DOUBLE_EQ(h.pane->zoomModel()->zoomLevel(), 20);
}

TEST_F(WaveformView, TheRangeLabelsStandAboveThePlayheadOnAPanel) {
    ASSERT_TRUE(h.show(doorSlam));
    h.player.setActiveSelection(RangeMath::TimeRange{2.0, 5.0});
    const auto labels = h.pane->rangeLabels();
    ASSERT_EQ(labels.size(), 3u);
    // The third label shows the length, 5 - 2 = 3 s, and not a bound.
    EXPECT_EQ(labels[2].text, RangeMath::formatTime(3.0));
    // The playhead right through the length label.
    h.player.seek(labels[2].panel.center().x() / 1000.0 * 10);
    QCoreApplication::processEvents();
    QWidget* content = h.pane->contentWidget();
    const qreal ratio = content->devicePixelRatioF();
    for (const Theme& theme : bothThemes()) {
        ScopedAppPalette scoped(theme.palette);
        const QImage picture = content->grab().toImage();
        // The picture is in device pixels, so the panel is scaled by the ratio. It is then cut by
        // 2 px on each side, as edge pixels may blend with what lies behind the panel.
        const QRect panel = QRectF(labels[2].panel.topLeft() * ratio, labels[2].panel.size() * ratio).toAlignedRect().adjusted(2, 2, -2, -2);
        int red = 0;
        for (int y = panel.top(); y <= panel.bottom(); ++y)
            for (int x = panel.left(); x <= panel.right(); ++x) {
                // Strong red with little green and blue marks the playhead, so a single such pixel
                // inside the panel means that it was drawn over the label.
                const QColor c = picture.pixelColor(x, y);
                if (c.red() > 180 && c.green() < 90 && c.blue() < 90) ++red;
            }
        EXPECT_EQ(red, 0) << theme.name << ": the playhead shows through the length label";
        // The label's ink stands out from its panel as body text must.
        const QPalette& p = h.pane->palette();
        // The ink is worked out from the palette here and not read from the picture, where
        // smoothed glyph edges would blur the measured contrast.
        const QColor ink = AppColor::readableOn(p.color(QPalette::Highlight), {p.color(QPalette::Window)});
        EXPECT_GE(AppColor::contrastRatio(ink, p.color(QPalette::Window)), AppColor::kBodyTextContrast) << theme.name;
    }
}

TEST_F(WaveformView, ThePlayheadFollowsAZoomAndTheSliderClearsTheAxis) {
    ASSERT_TRUE(h.show(doorSlam));
    h.player.seek(5);
    ASSERT_EQ(h.pane->playhead()->x(), 500 - 5);
    // The zoom is anchored at the player's progress, which is 0.5 after the seek to 5 of 10 s.
    h.pane->zoomModel()->setZoomLevel(2, h.player.progress());
    QCoreApplication::processEvents();
    ASSERT_EQ(h.pane->contentWidget()->width(), 2000);
    // The same 5 s now lie at 1000 of 2000 px; the marker's offset of 5 px does not grow with the
    // zoom.
    EXPECT_EQ(h.pane->playhead()->x(), 1000 - 5) << "at its time's place in the wider body";
    // The slider sits left of the axis column, inside the page.
    QWidget* slider = h.pane->findChild<ZoomSlider*>();
    ASSERT_TRUE(slider && slider->isVisible());
    QWidget* page = slider->parentWidget();
    // QRect::right() is the last column inside the rectangle, so 1 is added to get the edge that
    // the inset is measured from.
    EXPECT_EQ(slider->geometry().right() + 1, page->width() - vessa::WaveformView::kZoomSliderInset);
    EXPECT_GE(slider->y(), 0);
}

} // namespace vessa::test
