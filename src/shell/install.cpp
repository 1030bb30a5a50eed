#include "src/shell/install.h"

void OnStartCommand(HWND) {}

void OnCleanupTimer(HWND) {}
