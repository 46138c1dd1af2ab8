// AddTagPopoverView: the 260 × 300 content of the popover in which tags are attached to one or
// several files: an existing tag picked from the filtered chips or the suggestions, or a new tag
// created from the typed text with a colour and attached in the same step. The caller shows it
// in its own Qt::Popup frame and closes that frame on closeRequested(). While an attach runs,
// Enter and chip clicks are ignored, so two quick Enters cannot create two equal tags.
#pragma once

#include "DataModels/AudioTag.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;

namespace vessa {

class FlowLayout;
class TagManager;

class AddTagPopoverView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 260;
    static constexpr int kHeight = 300;

    AddTagPopoverView(QList<qint64> assetIds, std::function<void()> onTagChanged, TagManager& tagManager,
                      QWidget* parent = nullptr);
    ~AddTagPopoverView() override;

    // --- derived values ---
    // Every tag while the text is empty, else those whose title contains the text (case ignored,
    // accents counting), in allTags order.
    QList<AudioTag> filteredTags() const;
    // The first tag whose title equals the untrimmed text ignoring case only.
    std::optional<AudioTag> exactMatchTag() const;

    // --- state, for the inspector and tests ---
    QString searchText() const;
    void setSearchText(const QString& text);
    QColor newTagColor() const { return newTagColor_; }
    // A colour picked in the create row (the picker's choice); fixes it for this presentation.
    void pickColor(const QColor& color);
    bool hasManuallySelectedColor() const { return hasManuallySelectedColor_; }
    const QList<AudioTag>& recommendedTags() const { return recommendedTags_; }
    bool isBusy() const { return busy_; }
    bool isShowingModelNotice() const;
    bool isShowingEmptyNotice() const;
    bool isShowingCreateRow() const;
    bool isShowingSuggestions() const;
    // The chips of the main block and of the suggestions, in order.
    QList<AudioTag> listedTags() const;
    QList<AudioTag> suggestedChips() const;
    QLineEdit* field() const { return field_; }
    QToolButton* colorButton() const { return colorButton_; }

    // Enter in the field: attaches the exactly matching tag or creates one from the text;
    // nothing for a blank text or while an attach runs.
    void handleSubmit();
    // A chip's click (ignored while an attach runs).
    void chooseTag(const AudioTag& tag);

    QSize sizeHint() const override { return {kWidth, kHeight}; }

signals:
    // After a successful attach and onTagChanged: the caller closes its popup.
    void closeRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void appear();
    void rebuild();
    void addExistingTagToAsset(const AudioTag& tag);
    void createAndAddNewTag();
    void attach(int64_t tagId);
    void fail(const std::string& description);
    void finishAction();
    void openColorPicker();
    void updateColorButton();

    QList<qint64> assetIds_;
    std::function<void()> onTagChanged_;
    TagManager& tagManager_;

    QColor newTagColor_{0, 122, 255};
    bool hasManuallySelectedColor_ = false;
    QList<AudioTag> recommendedTags_;
    bool suggestionsLoaded_ = false;
    bool appeared_ = false;
    bool busy_ = false;

    QLineEdit* field_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* suggestionsBlock_ = nullptr;
    FlowLayout* suggestionsFlow_ = nullptr;
    QLabel* modelNotice_ = nullptr;
    QWidget* mainBlockHost_ = nullptr;
    FlowLayout* mainFlow_ = nullptr;
    QWidget* createRow_ = nullptr;
    QLabel* createText_ = nullptr;
    QToolButton* colorButton_ = nullptr;
    QLabel* emptyNotice_ = nullptr;
    QList<AudioTag> listed_;
    QList<AudioTag> suggested_;
};

} // namespace vessa
