// The pure geometry of the waveform workspace: scroll area, zoomed content, channel bands and time
// ticks for an offered size, the amplitude or frequency marks of one band, and the ruler's labels.
// AudioWorkspaceLayout draws from these; tests check them by tables.
#pragma once

#include "Features/Waveform/AudioDisplayMode.h"

#include <QHashFunctions>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <vector>

namespace vessa {

struct WorkspaceGeometry {
    static constexpr qreal axisWidth = 32;
    static constexpr qreal rulerHeight = 24;
    static constexpr qreal minZoom = 1;
    static constexpr qreal maxZoom = 20;
    static constexpr qreal endLabelShift = 14; // the ruler's first and last labels move inwards
    static constexpr qreal bandEdgeLabelShift = 4;

    qreal zoomLevel = 1;
    qreal scrollWidth = 0;  // the offered width less the axis column
    qreal contentWidth = 0; // zoom × scrollWidth
    qreal bodyHeight = 0;   // the offered height less the ruler
    qreal channelSpacing = 0;
    int bandCount = 1;
    qreal bandHeight = 0;
    int tickCount = 8;
    qreal tickSpacing = 0;

    // channelCount below 1 is drawn as one band; zoom is clamped to 1 to 20.
    static WorkspaceGeometry make(QSizeF offered, int channelCount, qreal channelSpacing, qreal zoomLevel);
    static qreal clampZoom(qreal zoom);

    qreal bandTop(int band) const { return band * (bandHeight + channelSpacing); }
    // The separator between band `band` and the next: the middle of the gap.
    qreal separatorY(int band) const { return bandTop(band) + bandHeight + channelSpacing / 2; }
    qreal tickX(int tick) const { return tick * tickSpacing; }
    // The time a tick stands for; 0 for a duration of 0 or one that is not a number.
    double tickTime(int tick, double duration) const;
    // Where a ruler label is centred: the end labels pulled inside the ruler.
    qreal rulerLabelX(qreal tickX) const;
};

// One axis label and grid line of a channel band; yRatio 0 at the band's top, 1 at its bottom.
struct YAxisMark {
    QString label;
    qreal yRatio = 0;
    friend bool operator==(const YAxisMark&, const YAxisMark&) = default;
};

inline size_t qHash(const YAxisMark& mark, size_t seed = 0) { return qHashMulti(seed, mark.label, mark.yRatio); }

std::vector<YAxisMark> yAxisMarks(AudioDisplayMode mode, qreal bandHeight);

// The y at which a band's axis label is drawn: labels at a band's top edge move down in every
// band but the first, those at its bottom edge up in every band but the last.
qreal axisLabelY(const YAxisMark& mark, int band, const WorkspaceGeometry& geometry);

// A ruler label: "m:ss", with tenths ("m:ss.t") above zoom 2. Locale-independent.
QString rulerLabel(double seconds, qreal zoomLevel);

} // namespace vessa
