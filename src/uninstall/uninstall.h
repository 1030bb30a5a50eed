// The uninstaller: removes what the uninstall log in the setup script at
// setupState.scriptPath names.
#pragma once

// Returns 1 when it ran to its final message, 0 when the user declined or
// the log was unusable.
int UninstallSequence();
