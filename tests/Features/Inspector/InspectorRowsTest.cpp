// The inspector's row views and the pane drawn from a loaded model.
#include "tests/Features/Inspector/InspectorFixture.h"

#include "Features/Inspector/InspectorRows.h"
#include "Features/Inspector/InspectorSections.h"
#include "Features/Inspector/InspectorView.h"
#include "Features/Inspector/UcsSection.h"
#include "Features/Inspector/WriteMetadataAction.h"

#include <QPushButton>
#include "DesignSystem/BreadcrumbsView.h"

#include <QApplication>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace vessa::test {
namespace {

// Holds the text a row edits and counts its submits. binding() returns a getter and a setter that
// both capture this, so they work only while the object stays alive at the same address. The
// setter writes text at once; a test may also assign text directly to play a change that did not
// come from the field.
struct Owned {
    QString text;
    int submits = 0;
    TextBinding binding() {
        return {[this] { return text; }, [this](const QString& t) { text = t; }};
    }
};

// The colour is chosen from the text first and the highlight second. Digits, one space and a
// lower-case "file" or "files" give secondary either way; other text gives accent when highlighted
// and primary when not.
TEST(InspectorRows, CountValuesAreSecondaryWhateverTheHighlight) {
    using C = VessaPropertyRow::ValueColor;
    struct Case {
        QString value;
        bool highlight;
        C colour;
    };
    // The near misses each break the pattern in one place: a capital F, a trailing word, a leading
    // space, a doubled space, a number in words. "3 Files" with the highlight therefore falls
    // through to accent, while "3 files" with it stays secondary.
    const std::vector<Case> cases = {
        {"3 files", true, C::secondary}, {"3 files", false, C::secondary}, {"1 file", false, C::secondary},
        {"0 files", true, C::secondary}, {"3 Files", true, C::accent},     {"3 files selected", false, C::primary},
        {" 3 files", false, C::primary}, {"3  files", true, C::accent},    {"three files", false, C::primary},
        {"", true, C::accent},           {"48 kHz", false, C::primary},
    };
    for (const Case& c : cases) EXPECT_EQ(VessaPropertyRow::colorFor(c.value, c.highlight), c.colour) << c.value.toStdString();
    // This row is highlighted and also holds a count, so the value is bold while its colour still
    // comes from the placeholder role: weight and colour are decided apart.
    VessaPropertyRow row(QStringLiteral("Format"), QStringLiteral("3 files"), true);
    EXPECT_TRUE(row.valueView()->font().bold());
    EXPECT_EQ(row.valueView()->foregroundRole(), QPalette::PlaceholderText);
    EXPECT_EQ(row.labelView()->width() > 0 ? row.labelView()->maximumWidth() : 90, 90);
}

// Return is the one key that submits, and it does so without comparing the text with what was
// submitted before. Typing reaches the owner through the binding on each key, so the text is
// current before any submit.
TEST(InspectorRows, ReturnSubmitsOncePerPressAndAFocusChangeNever) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    Owned single, multi, name;
    // The three rows share a window so that focus can pass between them, and each counts into its
    // own Owned, which would show a submit that reached the wrong row.
    auto* line = new VessaEditableRow("Artist", "Creator", single.binding(), [&] { ++single.submits; }, &window);
    auto* comment = new VessaMultilineEditableRow("Comment", "Add description...", multi.binding(), [&] { ++multi.submits; }, &window);
    auto* file = new VessaFileNameRow("File Name", "File Name", name.binding(), "wav", [&] { ++name.submits; }, &window);
    layout->addWidget(line);
    layout->addWidget(comment);
    layout->addWidget(file);
    // The window is shown so that setFocus below can really move the focus from one field to
    // another.
    window.show();

    QTest::keyClicks(line->field(), "Abc");
    EXPECT_EQ(single.text, "Abc");
    EXPECT_EQ(single.submits, 0);
    comment->field()->setFocus();
    QTest::keyClicks(comment->field(), "x");
    EXPECT_EQ(single.submits, 0); // leaving the field does not submit
    QTest::keyClick(line->field(), Qt::Key_Return);
    QTest::keyClick(line->field(), Qt::Key_Return); // unchanged text still submits
    EXPECT_EQ(single.submits, 2);

    // In the comment field Shift+Return inserts a line break and plain Return submits. The text is
    // "x\ny" before and after the submit, so Return adds no break of its own.
    QTest::keyClick(comment->field(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(comment->field(), "y");
    EXPECT_EQ(multi.text, "x\ny");
    QTest::keyClick(comment->field(), Qt::Key_Return);
    EXPECT_EQ(multi.submits, 1);
    EXPECT_EQ(multi.text, "x\ny");

    QTest::keyClicks(file->field(), "Kick");
    QTest::keyClick(file->field(), Qt::Key_Return, Qt::ShiftModifier); // no line breaks in a name
    EXPECT_EQ(name.text, "Kick");
    // A file name is one line, so Shift+Return counts as a submit here instead of being ignored.
    EXPECT_EQ(name.submits, 1);
    EXPECT_EQ(file->extensionLabel()->text(), ".wav");
    EXPECT_FALSE(file->extensionLabel()->isHidden());
    // The extension is passed without its dot and the label adds it, "wav" becoming ".wav". An
    // empty extension hides the label, as a lone dot would otherwise remain.
    file->setFileExtension(QString());
    EXPECT_TRUE(file->extensionLabel()->isHidden());
}

// refresh() compares the binding's text with the field's and replaces it only on a difference.
// Setting the same text again would throw the cursor out of place while the user types.
TEST(InspectorRows, TheBindingIsShownOnlyWhenItDiffersSoTheCursorStays) {
    Owned owner;
    VessaEditableRow row("Artist", "Creator", owner.binding(), {});
    row.show();
    QTest::keyClicks(row.field(), "Hello");
    // Position 2 lies inside the five letters of "Hello", so a needless reset, which puts the
    // cursor at the end, would show up as 5.
    row.field()->setCursorPosition(2);
    row.refresh();
    EXPECT_EQ(row.field()->cursorPosition(), 2);
    // This bypasses the field, so the two texts now differ and the next refresh() has to take the
    // owner's.
    owner.text = "Changed by owner";
    row.refresh();
    EXPECT_EQ(row.field()->text(), "Changed by owner");
}

// The shown line count is the content's line count held within a range: 3 to 6 for the comment, 1
// to 3 for a name. Empty text gives 3, five lines give 5 and nine give 6.
TEST(InspectorRows, MultilineFieldsGrowFromThreeToSixLinesAndNamesFromOneToThree) {
    Owned owner;
    VessaMultilineEditableRow row("Comment", "", owner.binding(), {});
    row.resize(300, 400);
    row.show();
    EXPECT_EQ(row.field()->shownLines(), 3);
    owner.text = "1\n2\n3\n4\n5";
    row.refresh();
    EXPECT_EQ(row.field()->shownLines(), 5);
    owner.text = "1\n2\n3\n4\n5\n6\n7\n8\n9";
    row.refresh();
    EXPECT_EQ(row.field()->shownLines(), 6);
    // Once the limit is reached the height must stay fixed in pixels too. Going from nine lines to
    // eleven leaves it unchanged.
    const int sixLines = row.field()->height();
    owner.text += "\n10\n11";
    row.refresh();
    EXPECT_EQ(row.field()->height(), sixLines);

    Owned name;
    VessaFileNameRow nameRow("File Name", "", name.binding(), "wav", {});
    nameRow.resize(200, 200);
    nameRow.show();
    EXPECT_EQ(nameRow.field()->shownLines(), 1);
    // The name has no line break, so the growth has to come from wrapping: 400 letters in a row
    // 200 pixels wide need far more than three lines, and the limit holds at 3.
    name.text = QString(400, u'w');
    nameRow.refresh();
    // Wrapping depends on the laid-out width, so pending layout events run before the lines are
    // counted.
    QApplication::processEvents();
    EXPECT_EQ(nameRow.field()->shownLines(), 3);
}

using InspectorRowsInPane = InspectorTest;

// One view is taken through the empty state, a single file, a batch of two and back to empty,
// which also checks that each change of selection undoes the layout of the one before.
TEST_F(InspectorRowsInPane, EmptyStateSingleAndBatchLayouts) {
    const int64_t favs = addFolder(QStringLiteral("Favs"), std::nullopt, FolderType::collection);
    const int64_t a = addAsset(QStringLiteral("Kick.wav")), b = addAsset(QStringLiteral("Snare.wav"));
    // The link to Favs is what gives the locations section its one trail.
    link(favs, a);
    InspectorView view(*model);
    view.resize(320, 900);
    view.show();
    EXPECT_TRUE(view.isShowingEmptyState());

    // The first argument is the file shown and the second the whole selection; one id in the set
    // means single mode. The name field then holds "Kick", without the extension.
    select(a, {a});
    EXPECT_FALSE(view.isShowingEmptyState());
    EXPECT_TRUE(view.tabButton(MetadataTab::metadata)->isChecked());
    EXPECT_EQ(view.metadataSection()->fileNameRow()->field()->toPlainText(), "Kick");
    EXPECT_FALSE(view.locationsSection()->isHidden());
    ASSERT_EQ(view.locationsSection()->trails().size(), 1u);
    EXPECT_EQ(view.propertiesSection()->shownRows().size(), 7u);
    EXPECT_FALSE(view.propertiesSection()->isShowingProgress());
    EXPECT_EQ(view.metadataSection()->writeAction()->button()->text(), "Write Metadata to File");

    // A crumb click asks for its folder.
    std::vector<SidebarNavigation> asked;
    QObject::connect(model.get(), &InspectorModel::navigationRequested, [&](const SidebarNavigation& n) { asked.push_back(n); });
    BreadcrumbsView* trail = view.locationsSection()->trails()[0];
    // The trail has the group crumb first and Favs second. Both are clicked below, yet a single
    // request is expected, and it carries the id of Favs.
    ASSERT_EQ(trail->buttons().size(), 2);
    trail->buttons()[0]->click(); // the group crumb is inert
    trail->buttons()[1]->click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], SidebarNavigation::folder(favs));

    // Typing in the pane edits the model; Return saves.
    view.metadataSection()->row(BatchInspectorField::artist)->field()->setFocus();
    QTest::keyClicks(view.metadataSection()->row(BatchInspectorField::artist)->field(), "Typed");
    // The record in memory has the text before Return is pressed; the database row gets it with
    // the save.
    EXPECT_EQ(model->dbRecord()->artist, "Typed");
    QTest::keyClick(view.metadataSection()->row(BatchInspectorField::artist)->field(), Qt::Key_Return);
    // The save runs in the background and the key press gives nothing to await, so the stored row
    // is polled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored(a).artist == std::optional<QString>("Typed"); }, 60000));

    // Now a has an artist and a genre while b has neither. Both fields differ across the files and
    // show "2 files" as placeholder; albumTitle is empty in both and keeps its usual hint.
    write([&](Connection& db) { db.run("UPDATE audioAsset SET genre = 'Rock' WHERE id = ?", a); });
    select(b, {a, b});
    // Locations and the editable name belong to one file, so batch mode hides them and a read-only
    // count row takes the name's place.
    EXPECT_TRUE(view.locationsSection()->isHidden());
    EXPECT_TRUE(view.metadataSection()->fileNameRow()->isHidden());
    EXPECT_EQ(view.metadataSection()->batchFileNameRow()->valueView()->text(), "2 files");
    EXPECT_EQ(view.metadataSection()->row(BatchInspectorField::genre)->field()->placeholderText(), "2 files");
    EXPECT_EQ(view.metadataSection()->row(BatchInspectorField::artist)->field()->placeholderText(), "2 files");
    EXPECT_EQ(view.metadataSection()->row(BatchInspectorField::albumTitle)->field()->placeholderText(), "Album or project");

    EXPECT_EQ(view.metadataSection()->writeAction()->button()->text(), "Write Metadata to Files");
    EXPECT_FALSE(view.metadataSection()->writeAction()->isShowingProgress());

    // Two selected ids without a shown row are not enough: the pane returns to its empty state.
    model->setInputs(std::nullopt, {a, b});
    EXPECT_TRUE(view.isShowingEmptyState());
}

// Follows the chain from a key press through the model's record to the rename preview, then checks
// what batch mode takes away.
TEST_F(InspectorRowsInPane, TheUcsTabShowsTheCatalogueRowsAndARenamePreviewThatFollowsTyping) {
    const int64_t a = addAsset(QStringLiteral("take.wav"));
    write([&](Connection& db) {
        // The CatID is stored in lower case on purpose, to tell the two spellings apart: the row
        // shows the catalogue's "DOORAntq", while the preview further down keeps the stored
        // "doorantq".
        db.run("UPDATE audioAsset SET ucsCatID = 'doorantq', ucsFxName = 'Creak', ucsCreatorID = 'VSA' WHERE id = ?", a);
    });
    InspectorView view(*model);
    view.resize(320, 900);
    view.show();
    select(a, {a});
    view.tabButton(MetadataTab::ucs)->click();
    EXPECT_EQ(model->selectedMetadataTab(), MetadataTab::ucs);
    UcsSection* ucs = view.ucsSection();
    EXPECT_TRUE(ucs->isVisible());
    EXPECT_EQ(ucs->catIDRow()->valueView()->text(), "DOORAntq");
    EXPECT_EQ(ucs->categoryRow()->valueView()->text(), "DOORS");
    EXPECT_FALSE(ucs->autofillButton()->isHidden());
    // CatID, FxName and CreatorID are set but SourceID is missing, and a name needs all four, so
    // there is no preview yet.
    EXPECT_TRUE(ucs->renamePreview()->isHidden());
    ucs->row(BatchInspectorField::ucsSourceID)->field()->setFocus();
    QTest::keyClicks(ucs->row(BatchInspectorField::ucsSourceID)->field(), "LIB");
    EXPECT_FALSE(ucs->renamePreview()->isHidden());
    // The four parts are joined with underscores and the file's own extension is added, without
    // waiting for a save.
    EXPECT_EQ(ucs->renamePreview()->previewLabel()->text(), "Preview: doorantq_Creak_VSA_LIB.wav");

    // The tab survives a new selection; batch mode hides the autofill and the preview.
    const int64_t b = addAsset(QStringLiteral("b.wav"));
    select(b, {a, b});
    EXPECT_EQ(model->selectedMetadataTab(), MetadataTab::ucs);
    EXPECT_TRUE(ucs->autofillButton()->isHidden());
    EXPECT_TRUE(ucs->renamePreview()->isHidden());
    // b has no CatID, so the two files differ and the row shows their number instead of a value.
    EXPECT_EQ(ucs->catIDRow()->valueView()->text(), "2 files");
}

} // namespace
} // namespace vessa::test
