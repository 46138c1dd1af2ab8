/*
 * Checks when a press of Space is turned into a call of the interceptor's handler and when it goes
 * on to the focused widget or to a shortcut. Each test builds a SpaceRig, an active window with a
 * table, a line edit and an interceptor, and sends keys with QTest. Two counters tell the outcome:
 * toggles rises when the handler runs, spaces when a table itself receives the key. The shortcut
 * setting is read from storedShortcut, one string shared by the rigs and cleared by each new one,
 * so a test changes it only after its rig is built.
 */
#include "DesignSystem/PlayPauseSpaceKeyInterceptor.h"

#include <QApplication>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTextEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QShortcut>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace vessa;

namespace {

class Table : public QTableWidget {
public:
    using QTableWidget::QTableWidget;
    int spaces = 0;
    // Counts before the base class handles the key, so 0 means that the press never got as far as
    // the table.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Space) ++spaces;
        QTableWidget::keyPressEvent(event);
    }
};

// Lives at namespace scope because the source lambda is set on the class, not on one interceptor,
// and so can outlast the rig that set it.
QString storedShortcut;

// QTRY_VERIFY fails unseen by GoogleTest (and only after three times its timeout): waits that
// must end are asserted.
bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 5000); }

// The window owns the table, the edit and the layout through Qt parenting, so those raw pointers
// hold only while the window lives. The two lambdas capture this, so a rig must stay at the
// address where it was built.
struct SpaceRig {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    Table* table = new Table(3, 2);
    QLineEdit* edit = new QLineEdit;
    PlayPauseSpaceKeyInterceptor* interceptor = nullptr;
    int toggles = 0;

    SpaceRig() {
        storedShortcut.clear();
        PlayPauseSpaceKeyInterceptor::setShortcutTextSource([] { return storedShortcut; });
        // A Space that reaches the table would open an item editor; keep the table as it is.
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        auto* layout = new QVBoxLayout(window.get());
        layout->addWidget(edit);
        layout->addWidget(table);
        interceptor = new PlayPauseSpaceKeyInterceptor(table);
        interceptor->handler = [this] { ++toggles; };
        interceptor->isActive = [this] { return table->hasFocus(); };
        window->show();
        window->activateWindow();
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a constructor. The
        // window has to be active before the next line, as hasFocus() is true only in the active
        // window and isActive depends on it.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        table->setFocus();
    }
};

} // namespace

TEST(SpaceKeyInterceptor, ConsumedWithTheTableFocusedEvenWithNothingSelected) {
    SpaceRig rig;
    ASSERT_TRUE(rig.table->hasFocus());
    EXPECT_TRUE(rig.table->selectedItems().isEmpty());
    QTest::keyClick(rig.table, Qt::Key_Space);
    EXPECT_EQ(rig.toggles, 1);
    EXPECT_EQ(rig.table->spaces, 0);
    EXPECT_EQ(PlayPauseSpaceKeyInterceptor::activeInterceptor(), rig.interceptor);
}

TEST(SpaceKeyInterceptor, PassesWithModifiersCapsLockOrATextField) {
    SpaceRig rig;
    QTest::keyClick(rig.table, Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(rig.toggles, 0);
    EXPECT_EQ(rig.table->spaces, 1);

    // Caps Lock lives in the native X11 state (LockMask).
    QKeyEvent caps(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, 65, 0x20, 0x2, " ");
    // Sent by hand because QTest::keyClick takes no native modifiers. The Qt modifiers of this
    // event are empty, so only the native mask 0x2 tells it from the plain Space that the
    // interceptor consumes.
    QApplication::sendEvent(rig.table, &caps);
    EXPECT_EQ(rig.toggles, 0);
    EXPECT_EQ(rig.table->spaces, 2);

    // A focused line edit gets its space, even when the table's test would allow it.
    rig.interceptor->isActive = [] { return true; };
    rig.edit->setFocus();
    QTest::keyClick(rig.edit, Qt::Key_Space);
    EXPECT_EQ(rig.toggles, 0);
    EXPECT_EQ(rig.edit->text(), " ");
}

TEST(SpaceKeyInterceptor, PassesWhenTheShortcutIsDisabledOrAnotherKey) {
    SpaceRig rig;
    // The text is read again for each key, so one rig can serve all the values. Code 49 with
    // modifiers 256 passes, while the same code with 0 is consumed in the loop below.
    for (const char* stored : {"null", "{\"carbonKeyCode\":49,\"carbonModifiers\":256}", "{\"carbonKeyCode\":3,\"carbonModifiers\":0}"}) {
        storedShortcut = QString::fromLatin1(stored);
        QTest::keyClick(rig.table, Qt::Key_Space);
        EXPECT_EQ(rig.toggles, 0) << stored;
    }
    EXPECT_EQ(rig.table->spaces, 3);
    // Text that does not parse, such as {broken, acts like the stored plain Space: it is consumed.
    // The count starts from 0 here, so three presses give 3.
    for (const char* stored : {"", "{broken", "{\"carbonKeyCode\":49,\"carbonModifiers\":0}"}) {
        storedShortcut = QString::fromLatin1(stored);
        QTest::keyClick(rig.table, Qt::Key_Space);
    }
    EXPECT_EQ(rig.toggles, 3);
}

TEST(SpaceKeyInterceptor, PassesForEveryKindOfTextView) {
    SpaceRig rig;
    rig.interceptor->isActive = [] { return true; };
    auto* combo = new QComboBox;
    combo->setEditable(true);
    const QList<QWidget*> views = {new QTextEdit, new QPlainTextEdit, new QSpinBox, combo};
    for (QWidget* view : views) {
        rig.window->layout()->addWidget(view);
        view->show();
        view->setFocus();
        // A spin box or an editable combo box may leave the focus on a line edit inside it, so a
        // focused descendant counts too, and the key goes to whichever widget holds the focus.
        ASSERT_TRUE(waitFor([&] { return view->hasFocus() || view->isAncestorOf(QApplication::focusWidget()); }))
            << view->metaObject()->className();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        EXPECT_EQ(rig.toggles, 0) << view->metaObject()->className();
    }
    // A plain (not editable) combo box is no text view.
    auto* plain = new QComboBox;
    rig.window->layout()->addWidget(plain);
    plain->show();
    plain->setFocus();
    ASSERT_TRUE(waitFor([&] { return plain->hasFocus(); }));
    QTest::keyClick(plain, Qt::Key_Space);
    // Also proves that the handler was able to run all along: the zeros above came from the kind
    // of the focused widget.
    EXPECT_EQ(rig.toggles, 1);
}

TEST(SpaceKeyInterceptor, PassesWhileAnItemEditorIsOpen) {
    SpaceRig rig;
    rig.table->setEditTriggers(QAbstractItemView::AllEditTriggers);
    rig.table->setCurrentCell(0, 0);
    // A new table has no items, so the right-hand branch creates one with the comma operator
    // before it is edited.
    rig.table->editItem(rig.table->item(0, 0) ? rig.table->item(0, 0) : (rig.table->setItem(0, 0, new QTableWidgetItem("x")), rig.table->item(0, 0)));
    QWidget* editor = QApplication::focusWidget();
    // If the editor had not taken the focus, the key would go to the table and the test would say
    // nothing about editors.
    ASSERT_NE(editor, rig.table);
    rig.interceptor->isActive = [] { return true; };
    QTest::keyClick(editor, Qt::Key_Space);
    EXPECT_EQ(rig.toggles, 0);
}

TEST(SpaceKeyInterceptor, PassesInAnotherWindow) {
    SpaceRig rig;
    QWidget other;
    auto* otherEdit = new QLineEdit(&other);
    auto* otherTable = new Table(1, 1, &other);
    otherTable->move(0, 40);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    // With isActive out of the way, only the window that the key was sent to can make the
    // interceptor pass.
    rig.interceptor->isActive = [] { return true; };
    otherTable->setFocus();
    QTest::keyClick(otherTable, Qt::Key_Space);
    EXPECT_EQ(rig.toggles, 0);
    EXPECT_EQ(otherTable->spaces, 1);
    (void)otherEdit;
}

TEST(SpaceKeyInterceptor, WindowShortcutOnSpaceDoesNotFireAndTheHandlerRunsOnce) {
    SpaceRig rig;
    int fired = 0;
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Space), rig.window.get());
    QObject::connect(shortcut, &QShortcut::activated, [&] { ++fired; });
    // Qt tries shortcuts before it delivers the key press, so the interceptor has to claim the key
    // ahead of that step for fired to stay 0.
    QTest::keyClick(rig.table, Qt::Key_Space);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(rig.toggles, 1);
    // With the interceptor passing (Shift is not Space alone), the shortcut keeps its own keys.
    storedShortcut = "null";
    QTest::keyClick(rig.table, Qt::Key_Space);
    EXPECT_EQ(fired, 1);
}

TEST(SpaceKeyInterceptor, MostRecentlyShownInterceptorServes) {
    SpaceRig first;
    SpaceRig second;
    // The second rig's constructor showed its window last. Below, the first table has the focus in
    // the active window and still gets no toggle: being shown last decides, not activation.
    EXPECT_EQ(PlayPauseSpaceKeyInterceptor::activeInterceptor(), second.interceptor);
    first.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(first.window.get()));
    first.table->setFocus();
    QTest::keyClick(first.table, Qt::Key_Space); // the first window is not served any more
    EXPECT_EQ(first.toggles, 0);
    first.window->hide();
    first.window->show(); // shown again: it serves again
    EXPECT_EQ(PlayPauseSpaceKeyInterceptor::activeInterceptor(), first.interceptor);
    // The offscreen platform never took the activation from the hidden window, so asking for it
    // again changes nothing there: the activation goes round through the other window.
    second.window->activateWindow();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == second.window.get(); }));
    first.window->activateWindow();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == first.window.get(); }));
    first.table->setFocus();
    ASSERT_TRUE(waitFor([&] { return first.table->hasFocus(); }));
    QTest::keyClick(first.table, Qt::Key_Space);
    EXPECT_EQ(first.toggles, 1);
}
