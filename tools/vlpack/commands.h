// The tool's subcommands apart from build: each takes its inputs, writes
// its report to out, collects problems for the caller to print, and
// returns the exit code.
#pragma once

#include <ostream>

#include "tools/vlpack/codec/lzhuf_encode.h"
#include "tools/vlpack/diagnostics.h"
#include "tools/vlpack/file_io.h"

// Whether a command draws its progress bar (the command line asks for one
// where the error output is a terminal).
enum class ShowProgress { kNo, kYes };
// Whether extract replaces files already there (--force).
enum class Replace { kNo, kYes };

// One row per entry: index, stored name, sizes, ratio, stored stamp,
// attributes, copy mode; then a total line.
int ListSetup(const fs::path& setup, std::ostream& out, Diagnostics* problems);

// Writes every entry under its stored name below dir, with its installed
// time and its attributes (the script and the licence under Uninstal.inf
// and License.txt when they carry no name). Refuses, writing nothing, when
// a stored name could land outside dir, two entries share one, or (unless
// replace) a file is there already. A damaged entry writes nothing.
int ExtractSetup(const fs::path& setup, const fs::path& dir, Replace replace,
                 ShowProgress progress, Diagnostics* problems);

// Decodes every entry and reports whatever would make the setup fail or
// misbehave, the stub part included.
int CheckSetup(const fs::path& setup, std::ostream& out, ShowProgress progress,
               Diagnostics* problems);

// Standalone LZHUF files: the unpacked size (4 bytes, little-endian), then
// the stream.
int EncodeFile(const fs::path& in, const fs::path& out, LzhufEncodeMode mode,
               ShowProgress progress, Diagnostics* problems);
int DecodeFile(const fs::path& in, const fs::path& out, ShowProgress progress,
               Diagnostics* problems);
