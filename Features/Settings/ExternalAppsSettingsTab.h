// The Editors tab: the registered external editors with their icons and remove buttons, the
// insertion editor picker and the add button. It redraws whenever the registry publishes.
#pragma once

#include <QWidget>

class QComboBox;
class QListWidget;
class QPushButton;

namespace vessa {

class ExternalEditorManager;

class ExternalAppsSettingsTab : public QWidget {
    Q_OBJECT
public:
    explicit ExternalAppsSettingsTab(ExternalEditorManager& editors, QWidget* parent = nullptr);

    QListWidget* list() const { return list_; }
    QComboBox* picker() const { return picker_; }
    QPushButton* addButton() const { return add_; }

private:
    void rebuild();

    ExternalEditorManager& editors_;
    QListWidget* list_;
    QComboBox* picker_;
    QPushButton* add_;
};

} // namespace vessa
