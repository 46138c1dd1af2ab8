// The transport bar's insert button: "Insert into <editor>" runs the insertion of the selected
// range into the chosen external editor; with no editor chosen it reads "Choose an Editor to
// Insert Into" and opens the settings window on its editors tab.
#pragma once

#include <QToolButton>

#include <functional>

namespace vessa {

class InsertionHooks;
class Settings;

class EditorInsertButton : public QToolButton {
    Q_OBJECT
public:
    EditorInsertButton(InsertionHooks* hooks, Settings* settings, std::function<void()> openSettings,
                       QWidget* parent = nullptr);

    // Re-reads the chosen editor into the text and tooltip.
    void refresh();

private:
    void activate();

    InsertionHooks* hooks_;
    Settings* settings_;
    std::function<void()> openSettings_;
};

} // namespace vessa
