// The inspector's row views. They keep no text of their own: each editable row reads and writes
// through its owner's binding, takes the binding's text only when it differs from what it shows
// (so typing never loses the cursor), and calls the owner's submit action on Return, once per
// press. Moving the focus elsewhere never submits.
#pragma once

#include "Features/Inspector/InspectorModel.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWidget>

#include <functional>

class QLabel;
class QFrame;
class QProgressBar;
class QPushButton;

namespace vessa {

// A plain text field that grows with its content from minLines to maxLines and then scrolls.
// Return submits; Shift+Return inserts a line break only where line breaks are allowed.
class AutoGrowTextEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    AutoGrowTextEdit(int minLines, int maxLines, bool allowsLineBreaks, QWidget* parent = nullptr);

    // Shows `text` unless it is already shown (the cursor stays where it is).
    void showText(const QString& text);
    int minLines() const { return minLines_; }
    int maxLines() const { return maxLines_; }
    // The height the box asks for now, in lines.
    int shownLines() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void submitted();
    // Text the user changed (typing, paste, cut), never text set through showText().
    void edited(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateHeight();
    int lineCount() const;

    int minLines_, maxLines_;
    bool allowsLineBreaks_;
    bool settingText_ = false;
};

// Sets the label column of every row below `section` to its widest label that does not wrap.
void alignRowLabels(QWidget* section);
// A full-width push button that may shrink below its title in a narrow pane, drawing it elided.
QPushButton* makeElidingButton(const QString& text, QWidget* parent);

// A small indeterminate indicator at the leading end of a full-width button, hidden at first.
QProgressBar* addBusyIndicator(QPushButton* button);

// The framed box behind a field: 6 pt inside, a soft background, a hairline on a small radius.
QFrame* makeFieldBox(QWidget* parent);

class VessaPropertyRow : public QWidget {
    Q_OBJECT
public:
    enum class ValueColor { secondary, accent, primary };

    VessaPropertyRow(const QString& label, const QString& value, bool isHighlight, QWidget* parent = nullptr);
    void setValue(const QString& value, bool isHighlight = false);

    // "^\d+ files?$": a selection count shown instead of a value.
    static bool isCount(const QString& value);
    static ValueColor colorFor(const QString& value, bool isHighlight);

    QLabel* labelView() const { return label_; }
    QLabel* valueView() const { return value_; }
    ValueColor valueColor() const { return colorFor(valueText_, highlight_); }

private:
    QLabel* label_;
    QLabel* value_;
    QString valueText_;
    bool highlight_ = false;
};

class VessaEditableRow : public QWidget {
    Q_OBJECT
public:
    VessaEditableRow(const QString& label, const QString& placeholder, TextBinding text, std::function<void()> onSubmit,
                     QWidget* parent = nullptr);
    void refresh();
    void setPlaceholder(const QString& placeholder);
    QLineEdit* field() const { return field_; }

private:
    TextBinding binding_;
    std::function<void()> onSubmit_;
    QLineEdit* field_;
};

class VessaMultilineEditableRow : public QWidget {
    Q_OBJECT
public:
    VessaMultilineEditableRow(const QString& label, const QString& placeholder, TextBinding text,
                              std::function<void()> onSubmit, QWidget* parent = nullptr);
    void refresh();
    void setPlaceholder(const QString& placeholder);
    AutoGrowTextEdit* field() const { return field_; }

private:
    TextBinding binding_;
    AutoGrowTextEdit* field_;
};

class VessaFileNameRow : public QWidget {
    Q_OBJECT
public:
    VessaFileNameRow(const QString& label, const QString& placeholder, TextBinding baseName, QString fileExtension,
                     std::function<void()> onSubmit, QWidget* parent = nullptr);
    void refresh();
    void setFileExtension(const QString& extension);
    AutoGrowTextEdit* field() const { return field_; }
    QLabel* extensionLabel() const { return extension_; }

private:
    TextBinding binding_;
    AutoGrowTextEdit* field_;
    QLabel* extension_;
};

} // namespace vessa
