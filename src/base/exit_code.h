// How an unattended run ends: set by the stage that knows the failure,
// returned by program entry.
#pragma once

// Exit codes of an unattended run, Windows error numbers that deployment
// tools already know (none of them means "restart"); a person's run ends
// with 0 whatever happened.
enum ExitCode {
  kExitInstalled = 0,
  kExitWriteFailed = 29,      // ERROR_WRITE_FAULT: a file could not be written
  kExitDiskFull = 112,        // ERROR_DISK_FULL: not enough room for the files
  kExitPathTooLong = 206,     // ERROR_FILENAME_EXCED_RANGE: setup's own path
  kExitDirectory = 267,       // ERROR_DIRECTORY: install directory refused
  kExitDamaged = 1392,        // ERROR_FILE_CORRUPT: setup damaged or unreadable
  kExitOldWindows = 1150,     // ERROR_OLD_WIN_VERSION: no per-user installs here
  kExitLogFull = 1502,        // ERROR_LOG_FILE_FULL: kept for the uninstall log
  kExitSwitches = 1639,       // ERROR_INVALID_COMMAND_LINE: bad switches
};

// What an unattended run ends with. From ReadSwitches until the install is
// complete it holds kExitDamaged, which covers every failure without a
// code of its own; the places that tell one failure from another set
// theirs.
extern int exitCode;
