// The alert sink of the shared UCS catalogue: the failure goes to the GUI thread's alert.
#pragma once

#include "Services/Metadata/UCSManager.h"

namespace vessa {

UCSManager::AlertSink guiThreadAlertSink();

} // namespace vessa
