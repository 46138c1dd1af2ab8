/*
 * Presents the registry's editors to the file list by position: editors() builds one entry per
 * registry row in the same order, and open() takes such a position back. It keeps no list of its
 * own, so each call reads the registry's current rows.
 */
#include "Features/ExternalEditor/EditorListAdapter.h"

#include "Features/ExternalEditor/ExternalEditorManager.h"

namespace vessa {

EditorListAdapter::EditorListAdapter(ExternalEditorManager& registry, QObject* parent)
    : EditorListSource(parent), registry_(registry) {
    connect(&registry_, &ExternalEditorManager::editorsChanged, this, &EditorListSource::editorsChanged);
}

std::vector<EditorListEntry> EditorListAdapter::editors() const {
    std::vector<EditorListEntry> entries;
    for (const ExternalEditor& editor : registry_.editors())
        entries.push_back({editor.name, editor.iconData.value_or(QByteArray())});
    return entries;
}

void EditorListAdapter::open(std::size_t index, const QUrl& fileUrl) {
    // The menu was built from an earlier list; a row removed since then opens nothing.
    const auto& editors = registry_.editors();
    if (index >= editors.size()) return;
    std::optional<QString> path;
    // For a URL that is not a local file the path stays empty, and openInExternalApp() then
    // returns without an alert.
    if (fileUrl.isLocalFile()) path = fileUrl.toLocalFile();
    registry_.openInExternalApp(editors[index], path);
}

void EditorListAdapter::addEditor() { registry_.addEditor(); }

} // namespace vessa
