/*
 * Connects the registry to its widget-based helpers. Installation hands over the application
 * dialog and the icon renderer as callbacks, then sets a list adapter as the shared source for the
 * file list. The dialog runs later, when the registry's addEditor() calls it, and blocks there
 * until the user accepts or cancels.
 */
#include "Features/ExternalEditor/EditorViews.h"

#include "Features/ExternalEditor/EditorIcon.h"
#include "Features/ExternalEditor/EditorListAdapter.h"
#include "Features/ExternalEditor/ExternalEditorManager.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <QUrl>

namespace vessa {

void installExternalEditorViews(ExternalEditorManager& editors) {
    editors.setPicker(&pickApplicationWithDialog);
    editors.setIconRenderer(&EditorIcon::pngData);
    // The registry is also the adapter's QObject parent, so the adapter is deleted with the
    // registry it refers to.
    setSharedEditorListSource(new EditorListAdapter(editors, &editors));
}

std::optional<QString> pickApplicationWithDialog() {
    QString folder = QStringLiteral("/usr/share/applications");
    const QString local = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    if (QDir(local).exists()) folder = local;
    QFileDialog dialog(nullptr, QStringLiteral("Select an application"), folder);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // The first filter ends in a bare * because executables usually have no extension to match.
    dialog.setNameFilters({QStringLiteral("Applications (*.desktop *)"), QStringLiteral("Desktop entries (*.desktop)")});
    QList<QUrl> places;
    for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation))
        if (QDir(dir).exists()) places << QUrl::fromLocalFile(dir);
    places << QUrl::fromLocalFile(QStringLiteral("/usr/bin"));
    dialog.setSidebarUrls(places);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front();
}

} // namespace vessa
