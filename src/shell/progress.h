// The progress window shown while the payload files are written, and the
// message pump that keeps setup's one window thread answering through a
// long extraction.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "src/archive/hooks.h"

// Shows "Installing <AppName>" over owner, with a bar.
void ShowProgress(HWND owner);

// The bar's range: total bytes.
void ProgressRange(uint64_t total);

// The payload file now being written: the window names it at its next
// turn, from a copy (path need not outlive the call). Nothing while no
// progress window shows.
void ProgressFile(const char* path);

// Bytes of the payload files decoded (less, when a failed file gives its
// bytes back); from any thread.
void ProgressBytes(int64_t size);

// On the window's thread: moves the bar and names the latest file, at
// most every 50 ms (or at once, kTickNow), and handles the thread's
// pending messages, so that the backdrop keeps answering. Nothing while no
// progress window shows.
void ProgressTick(TickWhen when);

void HideProgress();
