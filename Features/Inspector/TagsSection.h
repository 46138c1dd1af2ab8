// The inspector's tags section: the header ("Tags", or "Common Tags" for several files), one chip
// per tag of the model with its remove action, or "No tags", and the plus button that opens the
// add-tag popover under itself. The section keeps no state: the chips follow the model's tags and
// the popover follows the model's isShowingAddTagPopover.
#pragma once

#include "Features/Inspector/InspectorModel.h"

#include <QFrame>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QToolButton;

namespace vessa {

class AddTagPopoverView;
class FlowLayout;
class TagManager;

// The Qt::Popup frame that holds the popover content under its anchor. A press on the anchor
// closes it without reaching the anchor again, so the plus button toggles instead of reopening.
class TagPopoverFrame : public QFrame {
    Q_OBJECT
public:
    explicit TagPopoverFrame(QWidget* anchor);
    void present();

signals:
    void hidden();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QPointer<QWidget> anchor_;
};

class TagsSection : public QWidget {
    Q_OBJECT
public:
    // `tagStore` gives the store the popover attaches through; it is asked only when the
    // popover opens (empty: TagManager::shared()).
    TagsSection(InspectorModel& model, std::function<TagManager&()> tagStore = {}, QWidget* parent = nullptr);
    ~TagsSection() override;

    void refresh();

    QLabel* header() const { return header_; }
    QLabel* emptyNotice() const { return empty_; }
    QToolButton* addButton() const { return add_; }
    // The chips shown now, in the model's order.
    const std::vector<QWidget*>& chips() const { return chips_; }
    // The open popover's content, or none.
    AddTagPopoverView* popover() const;
    TagPopoverFrame* popoverFrame() const { return frame_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuildChips();
    void openPopover();
    void closePopover();

    InspectorModel& model_;
    std::function<TagManager&()> tagStore_;
    QLabel* header_;
    QWidget* flowHost_;
    FlowLayout* flow_;
    QLabel* empty_;
    QToolButton* add_;
    std::vector<QWidget*> chips_;
    std::vector<AudioTag> shown_;
    bool built_ = false;
    QPointer<TagPopoverFrame> frame_;
};

} // namespace vessa
