// The DPI each window is drawn at, and the lengths and icons our code sets
// in pixels, given at 96 DPI and scaled to it. Dialog templates need none
// of this: the system lays them out from their font.
#pragma once

#include <windows.h>

const int kBaseDpi = 96;

// A top-level window moved to a monitor of another DPI, or its monitor's
// scale changed; and the same told to each child once its parent has
// followed. Numbered here: the older headers lack them.
const UINT kDpiChanged = 0x02E0;
const UINT kDpiChangedAfterParent = 0x02E3;

// The DPI of the window's monitor where the process draws per monitor, the
// system's where it is DPI-aware as a whole, and 96 where it is not, as on
// the systems before Windows Vista, which scale nothing.
int WindowDpi(HWND window);

// A length given at 96 DPI, at dpi.
int AtDpi(int length, int dpi);

// Shows the program's icon in the icon control id of dialog, at the
// dialog's DPI: 32 pixels at 96 DPI.
void ShowIconAtDpi(HWND dialog, int id);
