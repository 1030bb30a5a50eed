// Wires the extraction up to the shell's windows, switches and logs.
#include "src/shell/hooks.h"

#include "src/script/log.h"
#include "src/shell/progress.h"
#include "src/shell/unattended.h"

const ArchiveHooks shellHooks = {Say,           LogStep,      LogPayloadFile, HoldLog,
                                 ProgressRange, ProgressFile, ProgressBytes,  ProgressTick};
