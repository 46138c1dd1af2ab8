/*
 * Holds two replaceable functions and calls them on demand, so callers work the same way before
 * and after installation.
 */
#include "Features/Waveform/InsertionHooks.h"

namespace vessa {

InsertionHooks& InsertionHooks::shared() {
    static InsertionHooks hooks;
    return hooks;
}

void InsertionHooks::install(EditorName editorName, Insert insert) {
    editorName_ = std::move(editorName);
    insert_ = std::move(insert);
    // Sent after both are stored, so a listener that reads the name gets the new one.
    emit insertionEditorChanged();
}

std::optional<QString> InsertionHooks::insertionEditorName() const {
    return editorName_ ? editorName_() : std::nullopt;
}

void InsertionHooks::insertCurrentSelection() {
    if (insert_)
        insert_();
}

} // namespace vessa
