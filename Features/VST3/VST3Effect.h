// One installed VST 3 insert effect: a plain value shared by the effect list, the render engine,
// the editor window and the active-effect choice. Identity is `id` (bundle path "|" class id).
#pragma once

#include <QString>

namespace vessa {

struct VST3Effect {
    QString id;
    QString classID;       // 32 hexadecimal digits
    QString name;
    QString vendor;        // possibly empty
    QString bundlePath;
    QString subCategories; // e.g. "Fx|Delay", possibly empty

    bool operator==(const VST3Effect&) const = default;
};

} // namespace vessa
