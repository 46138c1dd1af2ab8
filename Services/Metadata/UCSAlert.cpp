#include "Services/Metadata/UCSAlert.h"

#include "Services/Helper/SystemAlert.h"

namespace vessa {

UCSManager::AlertSink guiThreadAlertSink() {
    // Loading may run on any thread; showSystemAlert hops to the GUI thread itself.
    return [](const QString& title, const QString& message) { showSystemAlert(title, AlertStyle::critical, message); };
}

} // namespace vessa
