// The uninstaller: removes what the uninstall log in the setup script at
// setupState.scriptPath names.
#pragma once

// Returns 1 when every file the log names is gone, 0 when the user
// declined, the log was unusable or a logged file could not be removed.
// Run by setup (setupState.instance set), it leaves the user's settings
// key of the product: the product moves to another directory.
int UninstallSequence();
