// The one warning the library gives during extraction. The library links
// against no window toolkit, so the host program may install a handler that
// shows it; without one it goes to standard error. Extraction goes on either way.
#pragma once

namespace ridgekit {

using WarningHandler = void (*)(const char* caption, const char* text);

// nullptr restores the default (standard error).
void SetWarningHandler(WarningHandler handler);

void ShowWarning(const char* caption, const char* text);

}  // namespace ridgekit
