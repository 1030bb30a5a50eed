// The install sequence, driven by the backdrop window's messages.
#pragma once

#include <windows.h>

// The start command: reads the script, asks, runs the wizard, installs.
// Returns 1 when it installed and armed the cleanup timer. Runs once: any
// later start command returns 0 at once.
int OnStartCommand(HWND window);

// The cleanup timer, ten seconds after a successful installation; it moves
// the script into the install directory and ends the program.
void OnCleanupTimer(HWND window);
