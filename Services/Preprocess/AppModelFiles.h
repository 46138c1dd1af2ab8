// The application's model folders: the user's models folder in the support folder (installed
// weights), then the resources' Models/ (the committed mel filters and stand-ins). And the one
// answer to whether the sound model is installed, with the one text that says it is not: every
// model-based feature (the indexer's row, the launch check, semantic search, the batch AI
// actions) asks here, so they all say the same thing.
#pragma once

#include "Services/Glap/ModelFiles.h"

#include <QString>

namespace vessa {

ModelFiles appModelFiles();

// Whether the shared sound model finds all its files now (they may be installed while the app runs).
bool isSoundModelInstalled();
// The folder the user puts the model's files into: the support folder's Models/, resolved.
QString soundModelFolder();
// The title and the message shown when the model is missing; the message names soundModelFolder().
QString soundModelNotInstalledTitle();
QString soundModelNotInstalledMessage();

} // namespace vessa
