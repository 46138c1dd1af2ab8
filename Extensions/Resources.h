// Where the application's read-only resources live (UCS catalogue, mel filters, model README).
// Every resource reader goes through this one function so tests, benches and tools can point
// the whole app at another folder with VESSA_RESOURCES.
#pragma once

#include <QString>

namespace vessa {

// VESSA_RESOURCES when set and not empty; otherwise the "resources" folder beside the
// executable, or beside its parent folder (tools, tests and benches sit one level below the
// build folder that holds the copy), or, for an installed app, "../share/vessa" from the
// executable's folder. The path is returned even when it does not exist, so a
// missing resource is reported by whoever looks for it.
QString resourcesDirectory();

// resourcesDirectory() + "/" + relativePath.
QString resourcePath(const QString& relativePath);

} // namespace vessa
