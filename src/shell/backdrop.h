// The full-screen backdrop window: blue gradient, product name, AppBy line.
// Its creation queues the start command that runs the install sequence.
#pragma once

#include <windows.h>

// Registers the window class, creates the window and runs the program's
// message loop. Returns the quit request's value (0), or 0 at once when the
// class or the window cannot be made.
int RunBackdrop(HINSTANCE instance);

// Paints the gradient, the product name with its shadow and the AppBy line
// of the setup state into dc, over a client area of width x height, the
// texts sized for dpi.
void PaintBackdrop(HDC dc, int width, int height, int dpi);
