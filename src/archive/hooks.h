// What extraction tells and asks on its way, handed in by its caller: the
// message funnel, the step log, the uninstall log and the progress window
// belong to the shell, which wires them up; this layer knows them only
// through this record.
#pragma once

#include <stdint.h>
#include <windows.h>

// When the progress window is brought up to date: at most every so often,
// or at once.
enum TickWhen { kTickWhenDue = 0, kTickNow = 1 };

struct ArchiveHooks {
  // A message to the user and the answer: a box, or the unattended one.
  int (*say)(HWND owner, const char* text, const char* caption, UINT flags);
  // One line of the run's step log, "label: text".
  void (*logStep)(const char* label, const char* text);
  // Logs a payload file's path in the uninstall log of script and returns
  // the copy mode the script gives it (1 when none).
  int (*logPayloadFile)(const char* path, const char* script);
  // While set, the script stays open between log lines.
  void (*holdLog)(int hold);
  // The bar's range, in unpacked bytes.
  void (*progressRange)(uint64_t total);
  // The payload file now being written; path need not outlive the call.
  void (*progressFile)(const char* path);
  // Bytes decoded (negative: given back by a failed file); any thread.
  void (*progressBytes)(int64_t size);
  // On the window's thread: moves the bar and keeps the windows answering.
  void (*progressTick)(TickWhen when);
};
