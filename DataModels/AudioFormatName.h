// AudioFormatName: one name per container for the asset's format column. The engine's readers
// name each container ("WAVE", "AIFF", "Ogg Vorbis", ...); older libraries also hold the
// lower-cased extensions that the fallback reader used to store ("wav", "aif"). Rows are never
// rewritten: the filter choices, the format filter and the displays map what is stored onto the
// container's name when they read it.
#pragma once

#include <QString>
#include <QStringList>

namespace vessa::AudioFormatName {

// The container's name for a stored or requested format, matched without regard to ASCII case:
// a reader's name in any case ("wave" → "WAVE"), an extension that names one container ("wav",
// "AIF" → "WAVE", "AIFF"). Anything else (an extension such as "ogg" that several containers
// share, or one of a container without a name) is returned as it is.
QString canonical(const QString& format);

// Every spelling under which rows of the requested format may be stored: the request as written
// and in lower case (an extension stored by an older version), the container's name and the
// extensions older versions stored for it. Bound as an IN list, so the format index still
// serves the filter.
QStringList storedSpellings(const QString& requested);

} // namespace vessa::AudioFormatName
