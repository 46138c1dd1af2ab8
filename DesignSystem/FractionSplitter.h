// A two-pane QSplitter that keeps its divider as a fraction in the settings store: a drag is held
// between the panes' least shares and stored when it ends; a resize keeps the named side's length,
// and store() keeps the fraction of the final geometry (at quit). Hiding the second pane gives all
// the length to the first without touching the fraction, so the pane comes back at its former
// share. The handles are 10 px wide and paint a 1 px line of grey at 20 %.
//
// The kept side's length is taken from the last drag (or the restored fraction at the first
// settled layout), not from the previous resize: a resize that meets a pane's least share and
// goes back gives the panes their former lengths, and the layouts a window goes through before it
// settles on screen neither move the divider nor reach the store.
#pragma once

#include "DesignSystem/SplitFraction.h"
#include "Extensions/SettingsKeys.h"

#include <QSplitter>
#include <QSplitterHandle>

namespace vessa {

class Settings;

struct FractionSplitterConfig {
    Setting<double> key;   // where the fraction is kept, and the fraction when none is stored
    SplitBounds bounds;
    SplitSide keptSide = SplitSide::first;
};

class FractionSplitter : public QSplitter {
    Q_OBJECT
public:
    static constexpr int kHandleWidth = 10;

    FractionSplitter(Qt::Orientation orientation, FractionSplitterConfig config, Settings& settings,
                     QWidget* parent = nullptr);

    // The two panes; call once. An empty second pane is added later with setSecondPane, so a
    // pane that may never show is not built up front; until then the first takes the length.
    void setPanes(QWidget* first, QWidget* second);
    // Adds the second pane once, shown or hidden as setSecondHidden last asked.
    void setSecondPane(QWidget* second);

    double fraction() const { return fraction_; }
    const FractionSplitterConfig& config() const { return config_; }
    // Sets and stores a fraction (clamped), as the end of a drag does.
    void setFraction(double fraction);
    // Writes the current fraction to the store (the final geometry's, at quit).
    void store();
    // Whether resizes keep the named side's length yet: from the first layout after the split
    // came on screen, or the first drag.
    bool isAnchored() const { return anchorLength_ > 0; }

    void setSecondHidden(bool hidden);
    // Also true while there is no second pane.
    bool isSecondHidden() const { return secondHidden_ || count() < 2; }

    // The length shared by the two panes (the split's length without the handle).
    int availableLength() const;

    // The divider's drag ended: stores the fraction it was dragged to.
    void finishDrag();

protected:
    QSplitterHandle* createHandle() override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    int length() const;
    void leaveLengthToFraction(QWidget* pane) const;
    void applySizes();
    void onMoved(int position);
    // The length the fraction is shared out of on resizes (the handle is always counted out).
    double resizeLength() const;
    void anchor();

    FractionSplitterConfig config_;
    Settings& settings_;
    double fraction_;
    // The fraction at the length it was dragged to or restored at; resizes derive from these.
    double anchorFraction_;
    double anchorLength_ = 0;
    bool anchorPending_ = false;
    bool secondHidden_ = false;
    bool applying_ = false;
};

// The handle: a line in the middle of a wider grab area; a release ends the drag.
class FractionSplitterHandle : public QSplitterHandle {
    Q_OBJECT
public:
    FractionSplitterHandle(Qt::Orientation orientation, FractionSplitter* parent);
    static QColor lineColor();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    FractionSplitter* splitter_;
};

} // namespace vessa
