// Developer diagnostics: plain lines on stdout with a prefix by kind. Never shown to the user.
#pragma once

#include <cstdio>
#include <string_view>

namespace vessa::diag {

void line(std::string_view prefix, std::string_view text);

inline void success(std::string_view text) { line("✅ ", text); }
inline void failure(std::string_view text) { line("❌ ", text); }
inline void warning(std::string_view text) { line("⚠️ ", text); }
inline void info(std::string_view text) { line("", text); }

} // namespace vessa::diag
