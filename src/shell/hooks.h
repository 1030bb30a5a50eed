// The shell's answers to what extraction tells and asks: the message
// funnel and step log of the unattended switches, the uninstall log of the
// setup script, and the progress window.
#pragma once

#include "src/archive/hooks.h"

extern const ArchiveHooks shellHooks;
