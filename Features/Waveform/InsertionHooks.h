// Where the external editor feature plugs into the preview pane's insert button: the chosen
// insertion editor's name (none: no editor chosen), a signal when that choice changes, and the
// insert action itself. Empty until the editor registry installs its functions. GUI thread only.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace vessa {

class InsertionHooks : public QObject {
    Q_OBJECT
public:
    using EditorName = std::function<std::optional<QString>()>;
    using Insert = std::function<void()>;

    static InsertionHooks& shared();
    explicit InsertionHooks(QObject* parent = nullptr) : QObject(parent) {}

    // Installing announces a possible change of the editor.
    void install(EditorName editorName, Insert insert);
    std::optional<QString> insertionEditorName() const;
    // Starts the insertion and returns; it reports its own outcome. Nothing when not installed.
    void insertCurrentSelection();

signals:
    // The registry emits it (through notifyEditorChanged) whenever the chosen editor changes.
    void insertionEditorChanged();

public:
    void notifyEditorChanged() { emit insertionEditorChanged(); }

private:
    EditorName editorName_;
    Insert insert_;
};

} // namespace vessa
