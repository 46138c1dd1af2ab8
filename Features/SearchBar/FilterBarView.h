// The filter bar under the search row: "Current Location Only", the duration pill and the format,
// sample-rate, bit-depth and channel pills over the library hub's distinct-value lists. Each clear
// and toggle is one write of the criteria. A horizontal row that scrolls without scroll bars: a
// sideways wheel or swipe moves it while it is wider than the bar.
#pragma once

#include "Features/SearchBar/CriteriaAccess.h"

#include <QWidget>

namespace vessa {

class DurationFilterItemView;
class LibraryManager;
class MenuFilterItemView;
class ToggleFilterItemView;

class FilterBarView : public QWidget {
    Q_OBJECT
public:
    FilterBarView(CriteriaAccess criteria, LibraryManager& library, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // How far the row is scrolled to the left, 0 up to its width beyond the bar's.
    int scrollOffset() const { return offset_; }
    void setScrollOffset(int offset);

    // Pill titles by the number of selected values: none, one, more.
    static QString formatSummary(const SearchCriteria& criteria);
    static QString sampleRateSummary(const SearchCriteria& criteria);
    static QString bitDepthSummary(const SearchCriteria& criteria);
    static QString channelSummary(const SearchCriteria& criteria);
    // 48000 → "48 kHz", 44100 → "44.1 kHz", 11025 → "11.0 kHz".
    static QString kiloHertzLabel(qint64 rate);

    // Re-reads the criteria and the hub's lists (after every criteria change).
    void refresh();

    ToggleFilterItemView* locationToggle() const { return location_; }
    DurationFilterItemView* durationItem() const { return duration_; }
    MenuFilterItemView* formatItem() const { return formats_; }
    MenuFilterItemView* sampleRateItem() const { return sampleRates_; }
    MenuFilterItemView* bitDepthItem() const { return bitDepths_; }
    MenuFilterItemView* channelItem() const { return channels_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeContent();

    CriteriaAccess criteria_;
    QWidget* content_;
    int offset_ = 0;
    LibraryManager& library_;
    ToggleFilterItemView* location_;
    DurationFilterItemView* duration_;
    MenuFilterItemView* formats_;
    MenuFilterItemView* sampleRates_;
    MenuFilterItemView* bitDepths_;
    MenuFilterItemView* channels_;
};

} // namespace vessa
