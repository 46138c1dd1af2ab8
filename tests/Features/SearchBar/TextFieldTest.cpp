// The search field on a real QLineEdit: queued writes of user edits, the "/" menu rule, the key
// routing table and the input-method guard.
#include "Features/SearchBar/VessaTextField.h"

#include <QInputMethodEvent>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace vessa::test {
namespace {

// The header's side of the bindings: plain values and call counters.
struct FieldHarness {
    QString text;
    SearchTarget target = SearchTarget::all;
    bool showMenu = false;
    int index = 0;
    int maxIndex = 0;
    QString placeholder = QStringLiteral("Search...");
    // textWrites counts only calls of the setter made by the field. Tests assign text directly to
    // stand for changes from elsewhere, and those leave the counter alone.
    int textWrites = 0, commits = 0, cancels = 0, deletes = 0, histories = 0;
    // The bound text each Return or Escape callback saw; with clearOnKey the callback then
    // empties it, as leaving a picking mode does.
    QStringList textAtKey;
    // Off by default, so a key callback leaves the bound text as it was.
    bool clearOnKey = false;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // The window owns the field as its Qt parent, so the raw pointer is never deleted here and
    // dangles once the window is gone. The window has to be declared first, because this
    // initializer uses it.
    VessaTextField* field = new VessaTextField(window.get());

    FieldHarness() {
        window->resize(300, 40);
        window->show();
        update();
    }

    // The four bindings read and write the harness live through the captured this, so a harness
    // must stay at one address while its field is in use. maxMenuIndex and placeholder are copied
    // as they are now; after changing maxIndex or placeholder a test must call update() for the
    // field to learn of it.
    VessaTextField::Config config() {
        VessaTextField::Config c;
        c.text = {[this] { return text; }, [this](const QString& t) { text = t, ++textWrites; }};
        c.target = {[this] { return target; }, [this](const SearchTarget& t) { target = t; }};
        c.showMenu = {[this] { return showMenu; }, [this](const bool& s) { showMenu = s; }};
        c.menuSelectionIndex = {[this] { return index; }, [this](const int& i) { index = i; }};
        c.maxMenuIndex = maxIndex;
        c.placeholder = placeholder;
        c.onCommitSelection = [this] { ++commits, seenByKey(); };
        c.onCancel = [this] { ++cancels, seenByKey(); };
        c.onDeleteEmpty = [this] { ++deletes; };
        c.onOpenHistory = [this] { ++histories; };
        return c;
    }
    void update() { field->update(config()); }
    // The text is recorded before it is cleared, so textAtKey holds what the callback found. The
    // update() then runs while the field is still handling the key.
    void seenByKey() {
        textAtKey << text;
        if (clearOnKey) text.clear(), update();
    }
    void type(const QString& keys) {
        QTest::keyClicks(field, keys);
        QCoreApplication::processEvents(); // the queued write
    }
    // Unlike type(), this does not turn the event loop, so a write queued by an earlier edit is
    // still pending when the key arrives.
    void key(Qt::Key k) { QTest::keyClick(field, k); }
};

TEST(SearchTextField, SlashOpensTheMenuOnlyForTargetAllAndOnlyAsFirstCharacter) {
    struct Case {
        SearchTarget target;
        const char* typed;
        bool menu;
    };
    // The slash has to be the first character: "/mu" keeps the menu open after two more letters,
    // while "a/" has its slash at position 1 and opens nothing.
    const Case cases[] = {
        {SearchTarget::all, "/", true},
        {SearchTarget::all, "/mu", true},
        {SearchTarget::all, "a/", false},
        {SearchTarget::music, "/", false},
        {SearchTarget::tag, "/", false},
    };
    for (const Case& c : cases) {
        // A fresh harness for each case keeps an opened menu from carrying over into the next one.
        FieldHarness h;
        h.target = c.target;
        h.update();
        h.type(QString::fromLatin1(c.typed));
        EXPECT_EQ(h.showMenu, c.menu) << c.typed;
        EXPECT_EQ(h.text, QString::fromLatin1(c.typed));
    }
}

TEST(SearchTextField, EditsAreWrittenOneTurnLaterAndDeletingTheSlashHidesTheMenu) {
    FieldHarness h;
    QTest::keyClicks(h.field, "/");
    EXPECT_EQ(h.text, QString()); // not inside the edit
    QCoreApplication::processEvents();
    EXPECT_EQ(h.text, QStringLiteral("/"));
    EXPECT_TRUE(h.showMenu);
    // Hands the opened menu back to the field, as the owner of the bindings would after a write.
    h.update();
    h.key(Qt::Key_Backspace);
    QCoreApplication::processEvents();
    EXPECT_EQ(h.text, QString());
    EXPECT_FALSE(h.showMenu);
    EXPECT_EQ(h.deletes, 0); // the field was not empty when Backspace came
}

TEST(SearchTextField, AMenuIndexPastTheRowsIsPulledBackWhenTheSlashIsTyped) {
    FieldHarness h;
    h.index = 5;
    h.maxIndex = 2;
    // The limit of 2 must reach the field before the slash is typed, since the config carries it
    // by value. The stale index 5 is then pulled down to 2.
    h.update();
    h.type(QStringLiteral("/"));
    EXPECT_EQ(h.index, 2);
}

TEST(SearchTextField, ProgrammaticTextIsShownButNeverWrittenBack) {
    FieldHarness h;
    h.text = QStringLiteral("restored");
    h.update();
    // Gives a queued write the chance to run, so the zero count below covers delayed writes as
    // well as immediate ones.
    QCoreApplication::processEvents();
    EXPECT_EQ(h.field->text(), QStringLiteral("restored"));
    EXPECT_EQ(h.textWrites, 0);
}

TEST(SearchTextField, UpAndDownMoveTheHighlightClampedWhileTheMenuIsShown) {
    FieldHarness h;
    h.showMenu = true;
    h.maxIndex = 2;
    h.update();
    // The highlight is already on row 0, so Up has to stay there and not wrap to the last row.
    h.key(Qt::Key_Up);
    EXPECT_EQ(h.index, 0);
    // Four presses with a limit of 2 go 1, 2, 2, 2.
    for (int i = 0; i < 4; ++i) h.key(Qt::Key_Down);
    EXPECT_EQ(h.index, 2);
    h.key(Qt::Key_Up);
    EXPECT_EQ(h.index, 1);
    EXPECT_EQ(h.histories, 0); // an empty field with the menu shown: Down moves, never opens history
}

TEST(SearchTextField, DownOnAnEmptyFieldOpensTheHistoryOnlyWithTheMenuHidden) {
    FieldHarness h;
    h.key(Qt::Key_Down);
    EXPECT_EQ(h.histories, 1);
    h.text = QStringLiteral("abc");
    h.update();
    h.field->setCursorPosition(0);
    h.key(Qt::Key_Down); // a non-empty field: the line edit's own handling
    h.key(Qt::Key_Up);
    EXPECT_EQ(h.histories, 1);
    EXPECT_EQ(h.index, 0);
}

TEST(SearchTextField, BackspaceOnAnEmptyFieldCallsBackAlsoWithAMenu) {
    FieldHarness h;
    h.key(Qt::Key_Backspace);
    h.showMenu = true;
    h.update();
    h.key(Qt::Key_Backspace);
    // One call came with the menu hidden and one with it shown.
    EXPECT_EQ(h.deletes, 2);
    h.text = QStringLiteral("ab");
    h.update();
    h.key(Qt::Key_Backspace);
    EXPECT_EQ(h.deletes, 2);
    // The field's own text changes at once; only the write to the bound text waits for the event
    // loop, so none is needed here.
    EXPECT_EQ(h.field->text(), QStringLiteral("a"));
}

// Records key presses that the field let through to its parent.
struct KeyRecorder : QObject {
    QList<int> keys;
    // Qt offers a key press to the parent widget when the child ignores it, so a filter on the
    // window sees just what the field let through. Returning false lets the event go on as usual.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) keys.append(static_cast<QKeyEvent*>(event)->key());
        return false;
    }
};

TEST(SearchTextField, ReturnAndEscapeAreAlwaysConsumed) {
    for (bool menu : {false, true}) {
        FieldHarness h;
        h.showMenu = menu;
        h.text = QStringLiteral("kick");
        h.update();
        KeyRecorder recorder;
        h.window->installEventFilter(&recorder);
        QSignalSpy returnPressed(h.field, &QLineEdit::returnPressed);
        h.key(Qt::Key_Return);
        h.key(Qt::Key_Enter);
        h.key(Qt::Key_Escape);
        // Return and the keypad's Enter are different key codes, and both must commit.
        EXPECT_EQ(h.commits, 2);
        EXPECT_EQ(h.cancels, 1);
        EXPECT_EQ(returnPressed.count(), 0); // the line edit's own Return never ran
        EXPECT_TRUE(recorder.keys.isEmpty());
        EXPECT_EQ(h.field->text(), QStringLiteral("kick"));
    }
}

TEST(SearchTextField, KeysTypedInOneBatchAreWrittenBeforeTheKeyAfterThemActs) {
    // No turn of the event loop between the letters and the key: the key sees the typed text,
    // and no queued write of an older edit lands after its callback.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        FieldHarness h;
        // Clearing inside the callback makes a late write visible: if the edit were still queued,
        // it would put "kick" back afterwards.
        h.clearOnKey = true;
        QTest::keyClicks(h.field, "kick");
        h.key(key);
        EXPECT_EQ(h.textAtKey, QStringList{QStringLiteral("kick")}) << key;
        QCoreApplication::processEvents();
        EXPECT_EQ(h.text, QString()) << key;
        EXPECT_EQ(h.field->text(), QString()) << key;
        // Four letters end in a single write, made before the callback. The clearing assigns text
        // directly and is not counted.
        EXPECT_EQ(h.textWrites, 1) << key;
    }
    // A "/" just typed opens the menu before Down moves its highlight.
    FieldHarness h;
    // With the default limit of 0 the highlight could not move, so Down would prove nothing.
    h.maxIndex = 2;
    h.update();
    QTest::keyClicks(h.field, "/");
    h.key(Qt::Key_Down);
    EXPECT_TRUE(h.showMenu);
    EXPECT_EQ(h.index, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(h.text, QStringLiteral("/"));
    // The write made ahead of Down must not be repeated when the event loop turns.
    EXPECT_EQ(h.textWrites, 1);
}

TEST(SearchTextField, TabAndOtherKeysGoOnToTheLineEdit) {
    FieldHarness h;
    KeyRecorder recorder;
    h.window->installEventFilter(&recorder);
    h.key(Qt::Key_Tab);
    h.type(QStringLiteral("x"));
    EXPECT_EQ(h.field->text(), QStringLiteral("x"));
    // The counters only go up, so a sum of zero means that none of the callbacks ran.
    EXPECT_EQ(h.commits + h.cancels + h.deletes + h.histories, 0);
}

TEST(SearchTextField, ABoundTextChangeDuringAPreeditLeavesTheCompositionAndLandsAfterIt) {
    FieldHarness h;
    h.field->setFocus();
    // Preedit text is shown by the field but is not part of text(), which is why text() stays
    // empty below while the composition runs.
    QInputMethodEvent compose(QStringLiteral("ni"), {});
    QCoreApplication::sendEvent(h.field, &compose);
    ASSERT_EQ(h.field->preedit(), QStringLiteral("ni"));
    h.text = QStringLiteral("from elsewhere");
    h.update();
    EXPECT_EQ(h.field->text(), QString());
    EXPECT_EQ(h.field->preedit(), QStringLiteral("ni"));
    QInputMethodEvent cancel(QString(), {}); // the composition ends without committing
    QCoreApplication::sendEvent(h.field, &cancel);
    // The bound text has not changed since the update that was held back; offering it again now
    // must set it.
    h.update();
    EXPECT_EQ(h.field->text(), QStringLiteral("from elsewhere"));
}

TEST(SearchTextField, LooksAndPlaceholderFollowTheUpdates) {
    FieldHarness h;
    EXPECT_EQ(h.field->objectName(), QStringLiteral("VessaSearchField"));
    EXPECT_FALSE(h.field->hasFrame());
    EXPECT_EQ(h.field->font().pointSizeF(), 16);
    EXPECT_EQ(h.field->font().weight(), QFont::Light);
    EXPECT_EQ(h.field->placeholderText(), QStringLiteral("Search..."));
    h.placeholder = QStringLiteral("Select a tag...");
    h.update();
    EXPECT_EQ(h.field->placeholderText(), QStringLiteral("Select a tag..."));
}

TEST(SearchTextField, TheHolderKeepsTheLiveFieldWeakly) {
    // Held by pointer so that the test can destroy the harness midway and look at the holder
    // afterwards.
    auto h = std::make_unique<FieldHarness>();
    EXPECT_EQ(SearchFieldHolder::shared().field.data(), h->field);
    // The newest field takes over the holder. It is a child of the same window, so it needs no
    // delete of its own.
    auto* second = new VessaTextField(h->window.get());
    EXPECT_EQ(SearchFieldHolder::shared().field.data(), second);
    // Destroying the harness destroys the window and both fields with it; the holder's pointer
    // must then read null and not dangle.
    h.reset();
    EXPECT_TRUE(SearchFieldHolder::shared().field.isNull());
}

} // namespace
} // namespace vessa::test
