// FolderPicker: how the library asks the user for folders to add. The application installs a
// dialog at start-up; tests install a fake that answers at once. Core never sees a widget.
#pragma once

#include <QString>
#include <QStringList>

namespace vessa {

class FolderPicker {
public:
    virtual ~FolderPicker() = default;
    // Modal, on the GUI thread: the chosen directories in the dialog's order; empty when the
    // user cancelled or chose nothing.
    virtual QStringList chooseDirectories(const QString& message) = 0;
};

} // namespace vessa
