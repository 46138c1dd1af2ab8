// The file list's "Open In..." entries, served from the editor registry: the same editors in
// the same order, opening through the registry so failures alert the same way everywhere.
#pragma once

#include "Features/FileList/EditorListSource.h"

namespace vessa {

class ExternalEditorManager;

class EditorListAdapter : public EditorListSource {
    Q_OBJECT
public:
    explicit EditorListAdapter(ExternalEditorManager& registry, QObject* parent = nullptr);

    std::vector<EditorListEntry> editors() const override;
    void open(std::size_t index, const QUrl& fileUrl) override;
    void addEditor() override;

private:
    ExternalEditorManager& registry_;
};

} // namespace vessa
