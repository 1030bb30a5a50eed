#include "src/shell/state.h"

#include "src/shell/crt.h"

SetupState setupState ZERO_FILLED;
