// TagEditDialog: the window-modal sheet of the All Tags page that creates a tag ("Create New
// Tag") or edits one ("Edit Tag"): a name field, a colour picker with opacity, "Cancel" and
// "Save". Save is disabled while the trimmed name is blank or a save runs; Return in the field
// saves under the same rule. The page does the saving and closes the sheet when it ends.
#pragma once

#include <QColor>
#include <QDialog>

class QLineEdit;
class QPushButton;
class QToolButton;

namespace vessa {

class TagEditDialog : public QDialog {
    Q_OBJECT
public:
    TagEditDialog(bool editing, const QString& name, const QColor& color, QWidget* parent = nullptr);

    QString name() const;
    void setName(const QString& name);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    void setBusy(bool busy);
    bool isBusy() const { return busy_; }

    QLineEdit* nameField() const { return nameField_; }
    QPushButton* saveButton() const { return saveButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QToolButton* colorButton() const { return colorButton_; }

signals:
    void saveRequested();

private:
    void updateSave();
    void chooseColor();
    bool canSave() const;

    QLineEdit* nameField_ = nullptr;
    QToolButton* colorButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QColor color_;
    bool busy_ = false;
};

} // namespace vessa
