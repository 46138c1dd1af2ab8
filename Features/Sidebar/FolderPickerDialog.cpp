/*
 * Runs a modal Qt directory dialog and returns the chosen paths, with its inner item views
 * adjusted so that several folders can be picked.
 */
#include "Features/Sidebar/FolderPickerDialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>

#include "Services/Library/LibraryManager.h"

namespace vessa {

void FolderPickerDialog::configure(QFileDialog& dialog, const QString& message) {
    // The native dialogs of Linux desktops allow one directory at a time.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setWindowTitle(message);
    dialog.setLabelText(QFileDialog::Accept, QObject::tr("Choose"));
    // Directory mode alone selects one folder. The views are found by Qt's internal object names
    // and exist once the non-native option is set, so that comes first; a name without a match
    // leaves single selection, with no error.
    for (QAbstractItemView* view : dialog.findChildren<QAbstractItemView*>(QStringLiteral("listView")))
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (QAbstractItemView* view : dialog.findChildren<QAbstractItemView*>(QStringLiteral("treeView")))
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
}

QStringList FolderPickerDialog::chooseDirectories(const QString& message) {
    QFileDialog dialog(parent_ ? parent_ : QApplication::activeWindow());
    configure(dialog, message);
    // Cancelling gives an empty list.
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}

void installFolderPickerDialog() { LibraryManager::shared().setFolderPicker(std::make_shared<FolderPickerDialog>()); }

} // namespace vessa
