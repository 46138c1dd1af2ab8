// The pure geometry of the waveform workspace: scroll area, zoomed content, channel bands and time
// for an offered size, the amplitude or frequency marks of one band, and the ruler's ticks and labels.
// AudioWorkspaceLayout draws from these; tests check them by tables.
#pragma once

#include "Features/Waveform/AudioDisplayMode.h"

#include <QHashFunctions>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace vessa {

struct WorkspaceGeometry {
    static constexpr qreal axisWidth = 32;
    static constexpr qreal rulerHeight = 24;
    static constexpr qreal minZoom = 1;
    static constexpr qreal maxZoom = 20;

    qreal zoomLevel = 1;
    qreal scrollWidth = 0;  // the offered width less the axis column
    qreal contentWidth = 0; // zoom × scrollWidth
    qreal bodyHeight = 0;   // the offered height less the ruler
    qreal channelSpacing = 0;
    int bandCount = 1;
    qreal bandHeight = 0;

    // channelCount below 1 is drawn as one band; zoom is clamped to 1 to 20.
    static WorkspaceGeometry make(QSizeF offered, int channelCount, qreal channelSpacing, qreal zoomLevel);
    static qreal clampZoom(qreal zoom);

    qreal bandTop(int band) const { return band * (bandHeight + channelSpacing); }
    // The separator between band `band` and the next: the middle of the gap.
    qreal separatorY(int band) const { return bandTop(band) + bandHeight + channelSpacing / 2; }
};

// One axis label and grid line of a channel band; yRatio 0 at the band's top, 1 at its bottom.
struct YAxisMark {
    QString label;
    qreal yRatio = 0;
    friend bool operator==(const YAxisMark&, const YAxisMark&) = default;
};

inline size_t qHash(const YAxisMark& mark, size_t seed = 0) { return qHashMulti(seed, mark.label, mark.yRatio); }

std::vector<YAxisMark> yAxisMarks(AudioDisplayMode mode, qreal bandHeight);

// The y at which a band's axis label of half height `labelHalfHeight` is centred: on its line,
// but never closer than that to its band's edges, so the labels at the top and bottom of the body
// are not cut and those of two neighbouring bands do not run into each other at the divide. A
// band lower than one label leaves every label on its line.
qreal axisLabelY(const YAxisMark& mark, int band, const WorkspaceGeometry& geometry, qreal labelHalfHeight);

// One time tick of the ruler and its grid line.
struct RulerTick {
    double seconds = 0;
    qreal x = 0;      // the tick's place in the content
    qreal labelX = 0; // the label's centre: labels at the ends are pulled inside the ruler
    QString label;
};

// The tick steps the ruler picks from, in seconds, ascending: 1, 2 and 5 per decade below a
// second, then 1, 2, 5, 10, 15 and 30 s, the same in minutes, then 1, 2 and 5 per decade of hours.
const std::vector<double>& rulerSteps();

// How a ruler writes times: "m:ss", "h:mm:ss" once the file reaches an hour, and below a second
// as many decimals as the step needs ("0:00.25", "0:00.005"). Locale-independent.
struct RulerFormat {
    int decimals = 0;
    bool hours = false;
    static RulerFormat forStep(double step, double duration);
    QString label(double seconds) const;
};

// The ruler's ticks for a file of `duration` seconds drawn `contentWidth` px wide: the finest step
// of rulerSteps() whose labels (measured by `textWidth`) keep at least half a label and 4 px
// between neighbours, so none overlaps even where the end labels are pulled in. Ticks start at 0
// and never pass the end. A duration of 0, or one that is not a number, has one tick, "0:00".
std::vector<RulerTick> rulerTicks(double duration, qreal contentWidth, const std::function<qreal(const QString&)>& textWidth);

} // namespace vessa
