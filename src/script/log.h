// The uninstall log in the setup script's [Uninstall] section.
#pragma once

// Finds the first log key ("filea", "fileb", ...) whose value is missing or
// empty and writes it to key (kKeyCapacity bytes). Returns 0 when the
// family has no free key left.
int FindFreeLogKey(char* key, const char* script);
