// The host's headers live in Features/VST3/Host/ with the rest of the Qt-free host library; this
// name is kept for the benchmarks that still include it.
#pragma once

#include "Features/VST3/Host/VST3HostInternal.h"
