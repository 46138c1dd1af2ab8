// The external editors the row menu offers under "Open In...". The editor registry fills it;
// until one is installed the list is empty and the menu shows only "Add External Editor...".
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <vector>

namespace vessa {

struct EditorListEntry {
    QString name;
    // The registry's 16 × 16 PNG; empty or undecodable: the "app" symbol.
    QByteArray iconData;
};

class EditorListSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~EditorListSource() override = default;

    // In the registry's order. GUI thread.
    virtual std::vector<EditorListEntry> editors() const = 0;
    // Opens the file with the editor at `index` of editors(); reports its own failures.
    virtual void open(std::size_t index, const QUrl& fileUrl) = 0;
    // "Add External Editor...".
    virtual void addEditor() = 0;

signals:
    void editorsChanged();
};

// The source of the process: set by the editors registry at start-up; none until then.
EditorListSource* sharedEditorListSource();
void setSharedEditorListSource(EditorListSource* source);

} // namespace vessa
