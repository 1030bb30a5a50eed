// Ties the installed product into the shell: shortcut files and the group
// conversion on the run-once list.
#pragma once

// Writes a shortcut file at linkPath that opens target, with description.
// Returns 1 in every case: a link path that does not fit MAX_PATH, or a
// shell-link object that cannot be made, leaves no file.
int CreateShortcut(const char* target, const char* description, const char* linkPath);

// Puts "grpconv -o" (and "runonce", where the system keeps a Setup subkey)
// on the run-once list; with runNow set, starts "runonce -r" to run it at
// once. The list is the machine's, or the user's for a per-user setup.
// Writes nothing when the run-once key does not exist.
void RequestRunOnce(int runNow);
