// The application's icon (resources/AppIcon/Vessa.svg), for the windows' icon and the About tab.
#pragma once

#include <QIcon>

namespace vessa {

// Null when the resources cannot be found.
QIcon appIcon();

} // namespace vessa
