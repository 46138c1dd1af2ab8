// The application's model folders: the user's models folder in the support folder (installed
// weights), then the resources' Models/ (the committed mel filters and stand-ins).
#pragma once

#include "Services/Glap/ModelFiles.h"

namespace vessa {

ModelFiles appModelFiles();

} // namespace vessa
