// The progress window shown while the payload files are written, and the
// message pump that keeps setup's one thread answering through a long
// extraction.
#pragma once

#include <windows.h>

#include <stdint.h>

// Shows "Installing <AppName>" over owner, with a bar over the unpacked
// sizes of the fileNum payload entries that follow the script and the
// licence in the program's own file (only their headers are read).
void ShowProgress(HWND owner, int fileNum);

// The payload file about to be written: its path, and the bar moved to the
// bytes of the files before it. Nothing while no progress window shows.
void ProgressFile(const char* path);

// Bytes of the current file decoded: moves the bar and, every few
// milliseconds, handles the thread's pending messages, so that the
// backdrop keeps answering. Nothing while no progress window shows.
void ProgressBytes(uint32_t size);

void HideProgress();
