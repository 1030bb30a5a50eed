#include "src/shell/state.h"

SetupState setupState;
