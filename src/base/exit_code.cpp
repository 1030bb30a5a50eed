/*
 * Defines the shared exit code, which starts as 0, kExitInstalled.
 */
#include "src/base/exit_code.h"

#include "src/base/crt.h"

int exitCode ZERO_FILLED;
