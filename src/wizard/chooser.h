// The directory chooser: the platform's classic open-file dialog, hooked and
// cut down to its folder part.
#pragma once

#include <windows.h>

// Set when a chooser opens, cleared by its re-layout at the first paint.
extern int firstPaint;

// Runs the chooser for the Where page; on OK shows installDir in the page's
// edit 1024, which gets the focus whatever the outcome.
void BrowseForDirectory(HWND page);

UINT_PTR CALLBACK DirectoryChooserHook(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
