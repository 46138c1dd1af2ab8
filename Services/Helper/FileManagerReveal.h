// Shows a file selected in the desktop's file manager: the freedesktop FileManager1 ShowItems
// call on the session bus, else the file's folder opened with the desktop's handler. Paths go as
// D-Bus arguments or URLs, never through a shell. Tests install a recording revealer.
#pragma once

#include <QString>

#include <functional>

namespace vessa::FileManagerReveal {

using Revealer = std::function<void(const QString& path)>;

// Reveals through the installed revealer, or the real one.
void reveal(const QString& path);
// Replaces the revealer (tests); an empty function restores the real one.
void setRevealer(Revealer revealer);

// The real steps, for the revealer to call: true when the file manager took the call.
bool showItemsOverDBus(const QString& path);
void openContainingFolder(const QString& path);

} // namespace vessa::FileManagerReveal
