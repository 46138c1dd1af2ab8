/*
 * Checks that a configured QFileDialog picks directories, several at a time, in Qt's own dialog
 * rather than the platform's.
 */
#include <QAbstractItemView>
#include <QFileDialog>
#include <gtest/gtest.h>

#include "Features/Sidebar/FolderPickerDialog.h"

namespace vessa::test {
namespace {

TEST(FolderPickerDialog, ChoosesSeveralDirectoriesInQtsOwnDialog) {
    QFileDialog dialog;
    FolderPickerDialog::configure(dialog, QStringLiteral("Please select the audio folders to import"));
    EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog.fileMode(), QFileDialog::Directory);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Please select the audio folders to import"));
    // The view is found by its Qt object name; the assertion below keeps the loop from passing
    // with no view checked.
    const auto views = dialog.findChildren<QAbstractItemView*>(QStringLiteral("listView"));
    ASSERT_FALSE(views.isEmpty());
    for (const QAbstractItemView* view : views) EXPECT_EQ(view->selectionMode(), QAbstractItemView::ExtendedSelection);
}

} // namespace
} // namespace vessa::test
