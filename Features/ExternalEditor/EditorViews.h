// The views' side of the external editor registry: the file dialog that chooses an application,
// the icon renderer, and the "Open In..." list the file list reads. The registry itself is core.
#pragma once

#include <QString>

#include <optional>

namespace vessa {

class ExternalEditorManager;

// Gives the registry the file dialog and the icon renderer, and serves the file list's
// "Open In..." menu from it. Called once by the application, for the shared registry.
void installExternalEditorViews(ExternalEditorManager& editors);

// The file dialog for *.desktop files and executables, in the applications folders; none when
// cancelled.
std::optional<QString> pickApplicationWithDialog();

} // namespace vessa
