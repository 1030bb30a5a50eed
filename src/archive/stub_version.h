// The version of a program file, against this stub's.
#pragma once

// Whether the program file at path carries a version resource of a later
// version than this stub's. A file without one, or one that cannot be
// read, is older.
int IsNewerThanStub(const char* path);
