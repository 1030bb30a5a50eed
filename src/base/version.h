// The stub's file version, for its version resource and for the shared
// uninstaller's copy: setup never replaces a Vluninst.exe of a newer
// version, which may write and read logs this one cannot. Raise it with
// every release of the stub. Plain numbers, read by the resource compiler
// too.
#pragma once

#define VL_STUB_VERSION_MAJOR 2
#define VL_STUB_VERSION_MINOR 0
#define VL_STUB_VERSION_PATCH 0
#define VL_STUB_VERSION_BUILD 0
