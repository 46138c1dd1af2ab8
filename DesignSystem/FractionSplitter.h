// A two-pane QSplitter that keeps its divider as a fraction in the settings store: a drag is held
// between the panes' least shares and stored when it ends, a resize keeps the named side's length
// and stores the new fraction, and hiding the second pane gives all the length to the first
// without touching the stored fraction, so the pane comes back at its former share. The handles
// are 10 px wide and paint a 1 px line of grey at 20 %.
#pragma once

#include "DesignSystem/SplitFraction.h"

#include <QSplitter>
#include <QSplitterHandle>

namespace vessa {

class Settings;

struct FractionSplitterConfig {
    QString key;           // where the fraction is kept
    double defaultFraction = 0.5;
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

private:
    int length() const;
    void leaveLengthToFraction(QWidget* pane) const;
    void applySizes();
    void onMoved(int position);
    void store();

    FractionSplitterConfig config_;
    Settings& settings_;
    double fraction_;
    int lastLength_ = 0;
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
