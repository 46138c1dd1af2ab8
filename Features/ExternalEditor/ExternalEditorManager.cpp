/*
 * Keeps the list of external editors in memory in step with the database and runs the add, remove,
 * choose and open actions on it. Adding and removing write through the pool and then call
 * fetchEditors(), which replaces the whole list, so editors_ changes in that one place. The chosen
 * insertion editor is held as an id beside the list, mirrored in the settings, and dropped when a
 * fetch finds no row for it. While available_ is false, fetching, adding and removing return a
 * finished future and do nothing.
 */
#include "Features/ExternalEditor/ExternalEditorManager.h"

#include "DataModels/EditorStore.h"
#include "Services/Library/JobChain.h"

#include "Extensions/Bookmark.h"
#include "Extensions/Diagnostics.h"
#include "Extensions/Settings.h"
#include "Features/ExternalEditor/DesktopEntry.h"
#include "Services/Database/ConnectionPool.h"
#include "Services/Database/DatabaseManager.h"
#include "Services/Helper/SystemAlert.h"

#include <QDateTime>
#include <QtConcurrent>

namespace vessa {

namespace {

void alertFailure(const QString& title, const VessaError& error) {
    showSystemAlert(title, AlertStyle::critical,
                    QStringLiteral("An unexpected error occurred: ") + QString::fromStdString(error.description()));
}


} // namespace

ExternalEditorManager& ExternalEditorManager::shared() {
    static auto* instance = [] {
        // The pool is passed as a function, so DatabaseManager's pool is asked for only when a
        // read or write starts, not while the manager is being built.
        auto* manager = new ExternalEditorManager([]() -> ConnectionPool& { return DatabaseManager::shared().dbPool(); },
                                                  Settings::shared(), AppPicker{});
        // Must be false before the callback below is registered: becomeAvailable() returns at once
        // when the flag is already true, and the first fetch would not happen.
        manager->available_ = false;
        // The library may open on a worker: the fetch runs on the manager's thread.
        DatabaseManager::whenSharedOpened([manager] {
            QMetaObject::invokeMethod(manager, &ExternalEditorManager::becomeAvailable, Qt::QueuedConnection);
        });
        return manager;
    }();
    return *instance;
}

ExternalEditorManager::ExternalEditorManager(std::function<ConnectionPool&()> pool, Settings& settings, AppPicker picker,
                                             QObject* parent)
    : QObject(parent), pool_(std::move(pool)), settings_(settings), picker_(std::move(picker)) {
    // Only an integer counts; a stored value of any other kind is no choice.
    insertionEditorID_ = settings_.find(SettingsKeys::dawInsertionEditorID);
}

std::optional<ExternalEditor> ExternalEditorManager::insertionEditor() const {
    if (!insertionEditorID_) return std::nullopt;
    // Both sides are optionals, but the check above ensures the choice has a value, so an editor
    // without an id cannot match.
    for (const auto& editor : editors_)
        if (editor.id == insertionEditorID_) return editor;
    return std::nullopt;
}

bool ExternalEditorManager::isInsertionEditor(const ExternalEditor& editor) const {
    // Two empty optionals compare equal, so without the first test an editor that has no id would
    // count as chosen whenever nothing is chosen.
    return editor.id && editor.id == insertionEditorID_;
}

void ExternalEditorManager::becomeAvailable() {
    if (available_) return;
    // Set before fetchEditors(), which does nothing while the flag is false.
    available_ = true;
    emit availableChanged();
    fetchEditors();
}

QFuture<void> ExternalEditorManager::fetchEditors() {
    if (!available_) return finishedFuture();
    // The read runs through the pool; passing this as context brings the continuation back to the
    // manager's thread, so editors_ is not changed from a worker.
    return pool_()
        .asyncRead([](Connection& db) { return EditorStore::inOrder(db); })
        .then(this, [this](Result<std::vector<ExternalEditor>> result) {
            if (!result) {
                alertFailure(QStringLiteral("Failed to Load Editors"), result.error());
                return;
            }
            editors_ = std::move(*result);
            fetched_ = true;
            emit editorsChanged();
            // Runs after editors_ is replaced, because insertionEditor() searches the new list.
            // With a stored id of 7 and rows 1 and 2 it finds none, and the choice is cleared from
            // memory and settings. A failed read returns earlier and keeps the choice.
            if (insertionEditorID_ && !insertionEditor()) setInsertionEditor(std::nullopt);
        });
}

QFuture<void> ExternalEditorManager::addEditor() {
    if (!available_) return finishedFuture();
    // A missing picker is treated like a cancelled one: no path, nothing added and no alert.
    const auto path = picker_ ? picker_() : std::nullopt;
    if (!path) return finishedFuture();
    return addApplication(*path);
}

QFuture<void> ExternalEditorManager::addApplication(const QString& path) {
    if (!available_) return finishedFuture();
    const QString title = QStringLiteral("Failed to Add Application");
    auto name = EditorApplication::validate(path);
    if (!name) {
        alertFailure(title, name.error());
        return finishedFuture();
    }
    auto bookmark = makeBookmark(path);
    if (!bookmark) {
        alertFailure(title, VessaError::io(QStringLiteral("No bookmark could be made of %1.").arg(path).toStdString()));
        return finishedFuture();
    }
    ExternalEditor editor;
    editor.name = *name;
    editor.bookmarkData = *bookmark;
    if (icons_) editor.iconData = icons_(path, EditorApplication::iconName(path));
    editor.dateAdded = QDateTime::currentDateTimeUtc();
    // The job captures its own copy of the editor, since this function has returned by the time
    // the write may run. Name, bookmark and icon are prepared beforehand, outside the database
    // job.
    return pool_()
        .asyncWrite([editor](Connection& db) mutable {
            // One transaction: the name check and the insert cannot be split by another add.
            return EditorStore::addUnlessNamed(db, editor);
        })
        .then(this, [this, title, name = *name](Result<bool> inserted) -> QFuture<void> {
            if (!inserted) {
                alertFailure(title, inserted.error());
                return finishedFuture();
            }
            return fetchEditors().then(this, [name] {
                diag::success(QStringLiteral("External editor added: %1").arg(name).toStdString());
            });
        })
        .unwrap();
}

QFuture<void> ExternalEditorManager::removeEditor(int64_t id) {
    if (!available_) return finishedFuture();
    // Cleared before the delete runs, so a failed delete never leaves a choice of a removed row.
    if (insertionEditorID_ == id) setInsertionEditor(std::nullopt);
    // The continuation itself returns a future, so unwrap() flattens the two levels: the caller's
    // future finishes after the refetch, not just after the delete. On a failed delete the list is
    // left as it was.
    return pool_()
        .asyncWrite([id](Connection& db) { EditorStore::deleteOne(db, id); })
        .then(this, [this](Result<void> deleted) -> QFuture<void> {
            if (!deleted) {
                alertFailure(QStringLiteral("Failed to Remove Application"), deleted.error());
                return finishedFuture();
            }
            return fetchEditors();
        })
        .unwrap();
}

void ExternalEditorManager::setInsertionEditor(const std::optional<ExternalEditor>& editor) {
    // No editor and an editor without an id both give an empty id, which clears the choice.
    const std::optional<int64_t> id = editor ? editor->id : std::nullopt;
    // The settings are written before the comparison below, so a stored value that was not an
    // integer, read as no choice by the constructor, is still removed when the choice is cleared.
    if (id) settings_.set(SettingsKeys::dawInsertionEditorID, *id);
    else settings_.remove(SettingsKeys::dawInsertionEditorID);
    if (id == insertionEditorID_) return;
    // Assigned before the signal, so slots that read insertionEditorID() see the new choice.
    insertionEditorID_ = id;
    emit insertionEditorIDChanged();
}

Result<QString> ExternalEditorManager::applicationPath(const ExternalEditor& editor) {
    // A stale bookmark still names the application; it is used as stored.
    const auto resolved = resolveBookmark(editor.bookmarkData);
    if (!resolved || resolved->state == BookmarkState::identityChanged)
        return std::unexpected(VessaError::notFound(
            QStringLiteral("The application of %1 can no longer be found.").arg(editor.name).toStdString()));
    return resolved->path;
}

void ExternalEditorManager::openInExternalApp(const ExternalEditor& editor, const std::optional<QString>& filePath) {
    if (!filePath) return;
    auto app = applicationPath(editor);
    // Each step runs only if the one before succeeded; otherwise its error is passed along. If the
    // bookmark does not resolve, that error travels through command into launched, so the single
    // check below reports whichever step failed first.
    auto command = app ? EditorApplication::openCommand(*app, *filePath) : Result<QStringList>(std::unexpected(app.error()));
    auto launched = command ? EditorApplication::launch(*command) : Result<void>(std::unexpected(command.error()));
    if (!launched) {
        diag::failure(launched.error().description());
        alertFailure(QStringLiteral("Failed to Resolve Path"), launched.error());
    }
}

} // namespace vessa
