// FolderPickerDialog: the folder chooser behind the sidebar's add-folder button (and reusable by
// the relocate command): Qt's own, non-native directory dialog with several folders selectable
// at once. installFolderPickerDialog() makes it the library hub's picker at start-up.
#pragma once

#include <QString>
#include <QStringList>

#include "Services/Library/FolderPicker.h"

class QFileDialog;
class QWidget;

namespace vessa {

class FolderPickerDialog : public FolderPicker {
public:
    explicit FolderPickerDialog(QWidget* parent = nullptr) : parent_(parent) {}
    QStringList chooseDirectories(const QString& message) override;

    // The dialog as chooseDirectories() shows it (tests inspect it without running it).
    static void configure(QFileDialog& dialog, const QString& message);

private:
    QWidget* parent_;
};

// Makes a FolderPickerDialog the picker of LibraryManager::shared().
void installFolderPickerDialog();

} // namespace vessa
