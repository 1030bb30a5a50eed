// How the program was started: by a person at the screen, or by a
// deployment tool that reads only the exit code. Every message the program
// shows passes through Say, so an unattended run never waits on a person.
#pragma once

#include <windows.h>

#include "src/shell/state.h"

enum RunMode { kRunInteractive, kRunProgress, kRunSilent };

extern RunMode runMode;

// The install directory given on the command line (/D=), or 0.
extern const char* dirSwitch;


// Reads setup's switches from the command line (after the program's name).
// Returns 0 when setup must end at once: a switch it does not know or a
// /LOG= file it cannot create (told with the list of switches, exit code
// kExitSwitches), or a request for the list. Opens the /LOG= file.
int ReadSwitches(const char* commandLine);

// A message box in an interactive run. In an unattended one nothing is
// shown and the answer is the one that carries the run on: Yes to a
// question, Cancel to Retry/Cancel (nobody can free the file), OK otherwise.
// Either way the message goes into the /LOG= file.
int Say(HWND owner, const char* text, const char* caption, UINT flags);

// One line of the /LOG= file, "label: text", written at once; nothing
// without one. label holds at most 255 characters (a caption or a path).
void LogStep(const char* label, const char* text);
