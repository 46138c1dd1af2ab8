// The registry of external editors: the rows of the externalEditor table, published for the
// Editors tab, the file list's "Open In..." menu and the preview pane's insert button, the
// insertion editor chosen among them ("DAWInsertionEditorID"), and opening a file in one.
// Lives on the GUI thread; database work runs on the pool's threads with continuations back.
// QtCore only (vessa_core): the application chooser and the icon renderer come from the views
// (Features/ExternalEditor/EditorViews.h), so the insertion service can read it without widgets.
#pragma once

#include "DataModels/ExternalEditor.h"
#include "Extensions/VessaError.h"

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace vessa {

class ConnectionPool;
class Settings;

class ExternalEditorManager : public QObject {
    Q_OBJECT
public:
    // Asks the user for an application; none when cancelled. The app shows a file dialog.
    using AppPicker = std::function<std::optional<QString>()>;
    // The PNG icon stored with a new editor, from its application file and the entry's Icon;
    // none without pixels. Rendering needs QtGui, so the views provide it.
    using IconRenderer = std::function<std::optional<QByteArray>(const QString& appPath, const QString& iconName)>;

    // Created on first use on the GUI thread, on the library's pool and the app's settings; the
    // application wires it to its views and the insertion hooks. It waits for the library to be opened by its
    // first real user (the main view) and then makes the first fetch: opening it from here, when
    // the settings open during the welcome flow, would create the library the import must not find.
    static ExternalEditorManager& shared();
    ExternalEditorManager(std::function<ConnectionPool&()> pool, Settings& settings, AppPicker picker,
                          QObject* parent = nullptr);

    const std::vector<ExternalEditor>& editors() const { return editors_; }
    std::optional<int64_t> insertionEditorID() const { return insertionEditorID_; }
    // The editor with insertionEditorID among `editors`; none before the first fetch.
    std::optional<ExternalEditor> insertionEditor() const;
    bool isInsertionEditor(const ExternalEditor& editor) const;
    bool hasFetched() const { return fetched_; }
    // Whether the registry reads and writes the library: from creation, except for the shared
    // one, which is unavailable until the library opens. Until then nothing is fetched, added or
    // removed, and the list stays empty.
    bool isAvailable() const { return available_; }

    // Reloads `editors` (ascending sortOrder) and drops a stored choice no row has. Failures
    // are shown ("Failed to Load Editors") and the list stays.
    QFuture<void> fetchEditors();
    // Runs the picker and, for a chosen application, addApplication().
    QFuture<void> addEditor();
    // Stores the application at `path` (a .desktop file or an executable) unless an editor of
    // the same name exists, then refetches. Bad input: "Failed to Add Application", nothing stored.
    QFuture<void> addApplication(const QString& path);
    // Clears the insertion choice first when it names `id`, then deletes the row and refetches.
    QFuture<void> removeEditor(int64_t id);
    void setInsertionEditor(const std::optional<ExternalEditor>& editor);

    // Opens the file in the editor's application; "Failed to Resolve Path" when the editor's
    // file is gone or its program cannot start. Nothing for no file.
    void openInExternalApp(const ExternalEditor& editor, const std::optional<QString>& filePath);
    // The editor's application file (.desktop or executable), or the error.
    static Result<QString> applicationPath(const ExternalEditor& editor);

    void setPicker(AppPicker picker) { picker_ = std::move(picker); }
    // Without one, editors are stored without an icon.
    void setIconRenderer(IconRenderer icons) { icons_ = std::move(icons); }

signals:
    void editorsChanged();
    void insertionEditorIDChanged();
    void availableChanged();

private:
    void becomeAvailable();

    std::function<ConnectionPool&()> pool_;
    Settings& settings_;
    AppPicker picker_;
    IconRenderer icons_;
    std::vector<ExternalEditor> editors_;
    std::optional<int64_t> insertionEditorID_;
    bool fetched_ = false;
    bool available_ = true;
};

} // namespace vessa
