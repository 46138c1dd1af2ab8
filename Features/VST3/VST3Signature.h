// A text that changes whenever an installed bundle's executable changes: for every *.vst3 entry
// of each folder, its name and the name, modification time and size of each file in its
// Contents/x86_64-linux. An unchanged signature lets a scan reuse the cached list.
#pragma once

#include <QString>
#include <QStringList>

#include <string>

namespace vessa {

// One line per bundle ("Name.vst3|lib.so:1700000000.25:4096|..."), folders in the given order,
// names in byte order; lines joined by a line feed. Unlistable folders contribute nothing.
QString directorySignature(const QStringList& folders);

// Seconds in the shortest fixed form that reads back to the same double, with ".0" added when
// it is integral ("10.0", "10.25"). Independent of the C and Qt locales.
std::string signatureSeconds(double seconds);

} // namespace vessa
