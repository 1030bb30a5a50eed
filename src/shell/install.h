// The install sequence, driven by the backdrop window's messages.
#pragma once

#include <windows.h>

// The start command: reads the script, asks (or, unattended, takes the
// switches), installs. Returns 1 when it installed and armed the cleanup
// timer; an unattended run cleans up at once and returns 0. Runs once: any
// later start command returns 0 at once. A silent run calls it with no
// window.
int OnStartCommand(HWND window);

// The cleanup timer, ten seconds after a successful installation; it moves
// the script into the install directory, sets the exit code by the move's
// outcome and ends the program.
void OnCleanupTimer(HWND window);
