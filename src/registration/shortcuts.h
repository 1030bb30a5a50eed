// Ties the installed product into the shell: shortcut files and the group
// conversion on the run-once list.
#pragma once

// Writes a shortcut file at linkPath that opens target, with description.
// Returns 1 in every case: a link path that does not fit MAX_PATH, or a
// shell-link object that cannot be made, leaves no file.
int CreateShortcut(const char* target, const char* description, const char* linkPath);

// When the run-once list runs: at the next logon, or at once.
enum RunOnceWhen { kRunOnceAtLogon = 0, kRunOnceNow = 1 };

// Puts "grpconv -o" (and "runonce", where the system keeps a Setup subkey)
// on the run-once list; for kRunOnceNow, also starts "runonce -r" to run
// it at once. The list is the machine's, or the user's for a per-user
// setup. Writes nothing when the run-once key does not exist.
void RequestRunOnce(RunOnceWhen when);
