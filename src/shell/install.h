// The install sequence, driven by the backdrop window's messages.
#pragma once

#include <windows.h>

// The start command: reads the script, asks, runs the wizard, installs.
void OnStartCommand(HWND window);

// The cleanup timer, ten seconds after a successful installation.
void OnCleanupTimer(HWND window);
