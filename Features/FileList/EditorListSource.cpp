/*
 * Keeps the process's editor source in a guarded pointer, so a destroyed source reads as null
 * without being unset.
 */
#include "Features/FileList/EditorListSource.h"

#include <QPointer>

namespace vessa {

namespace {
QPointer<EditorListSource>& sharedSource() {
    static QPointer<EditorListSource> source;
    return source;
}
} // namespace

EditorListSource* sharedEditorListSource() { return sharedSource(); }
void setSharedEditorListSource(EditorListSource* source) { sharedSource() = source; }

} // namespace vessa
