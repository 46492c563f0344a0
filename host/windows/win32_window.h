#pragma once

// The host's calls into Win32 that need no toolkit: the console, the main window's outer
// geometry and smallest size, and its title bar. Kept apart from the toolkit's side so they
// compile (and are checked) on their own.

#include <windows.h>

namespace host::win32 {

// The parent process's console for the standard streams; failing that and under a debugger,
// a console of our own.
void attachConsole();

// Moves and sizes the window to the logical origin and outer size, scaled by the DPI of the
// monitor nearest to the origin point, without activating it or changing its z-order.
void placeOuterWindow(HWND window, int x, int y, int width, int height);

// Answers WM_GETMINMAXINFO for `window`: the smallest outer size is the logical `width` by
// `height` at the window's present DPI. False for any other message.
bool answerMinimumSize(const MSG& msg, HWND window, int width, int height);

// Dark title bar when the user's apps are set to dark; unchanged when the setting cannot be read.
void applyTitleBarTheme(HWND window);

// Hides the window from view while the compositor goes on composing it, or shows it again.
void setCloaked(HWND window, bool cloaked);

}  // namespace host::win32
