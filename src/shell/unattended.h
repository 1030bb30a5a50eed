// How the program was started: by a person at the screen, or by a
// deployment tool that reads only the exit code. Every message the program
// shows passes through Say, so an unattended run never waits on a person.
#pragma once

#include <windows.h>

enum RunMode { kRunInteractive, kRunProgress, kRunSilent };

extern RunMode runMode;

// The install directory given on the command line (/D=), or 0.
extern const char* dirSwitch;

// A message box in an interactive run. In an unattended one nothing is
// shown and the answer is the one that carries the run on: Yes to a
// question, Cancel to Retry/Cancel (nobody can free the file), OK otherwise.
int Say(HWND owner, const char* text, const char* caption, UINT flags);
