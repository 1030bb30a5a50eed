// Packing a setup program: the stub image, then the setup script (with
// FileNum set), the licence and the payload files as archive entries. The
// command line's `vlpack build` and the Windows tests both use this.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "src/format/method.h"
#include "tools/vlpack/codec/lzhuf_encode.h"
#include "tools/vlpack/codec/zstd_codec.h"
#include "tools/vlpack/diagnostics.h"
#include "tools/vlpack/file_io.h"

struct BuildOptions {
  // Product folder mode: a folder holding setup.inf, License.txt and files/.
  // Leave empty to name the script, licence and files one by one below.
  fs::path productDir;

  fs::path stub;     // empty: FindDefaultStub()
  fs::path script;   // the setup script (ignored in product folder mode)
  // Packed instead of the script file's bytes (in both modes); the script
  // file then only names it in messages and need not exist.
  std::optional<std::string> scriptText;
  fs::path license;  // the licence text (ignored in product folder mode)
  fs::path output;   // required, except in product folder mode (DIR/Setup.exe)
  fs::path root;     // stored names are relative to it; empty: current folder
  std::vector<fs::path> files;  // payload in this order; folders add their files

  // How entries are compressed: kMethodLzhuf (mode applies), kMethodZstd
  // (each file its own stream) or kMethodBlock (payload files packed
  // together in Zstandard blocks of up to blockSize bytes; the script, the
  // licence and any file larger than a block stay per-file Zstandard
  // entries). zstdLevel applies to both Zstandard methods.
  int method = kMethodLzhuf;
  int zstdLevel = kZstdDefaultLevel;
  uint32_t blockSize = kZstdDefaultBlockSize;
  // The method is the default, not the maker's choice: with a stub that
  // does not decode it, the best method the stub decodes is taken instead,
  // with a warning. A method chosen is refused for such a stub.
  bool methodByDefault = false;
  // Threads that compress blocks; 0: one for each core. The setup is the
  // same bytes whatever the number.
  unsigned threads = 0;
  // When set, the method of each entry by its stored name (the script's
  // and the licence's are kScriptStoredName and kLicenseStoredName),
  // instead of method: a setup may mix them.
  std::function<int(const std::string& storedName)> methodOf;
  // When set, the maker's signing command (kSignedFileMark names the file
  // it signs in place): the stub image is signed before it is packed, then
  // the setup (tools/vlpack/pack/signing.h).
  std::string signCommand;
  // When set (SOURCE_DATE_EPOCH), no stored time is later than this, in
  // seconds since 1970 UTC: a later one is stored as this.
  std::optional<int64_t> latestTime;
  LzhufEncodeMode mode = LzhufEncodeMode::Default;
  bool progress = false;  // a progress bar on stderr for inputs over a few MB
  // Called with each problem as soon as the checks before writing are done
  // (so warnings come before the work), then with any found while writing.
  std::function<void(const Diagnostic&)> report;
};

struct BuildResult {
  Diagnostics diagnostics;  // errors (then nothing was written) and warnings
  fs::path output;
  size_t files = 0;       // payload files packed
  uint64_t bytesIn = 0;   // script, licence and payload, unpacked
  uint64_t bytesOut = 0;  // the setup program, stub included
  uint64_t stubBytes = 0;  // the stub image's part of it
  double seconds = 0;
};

// Checks everything first and writes the output only when nothing is wrong;
// the output appears whole or not at all. Returns false on any error.
bool BuildSetup(const BuildOptions& options, BuildResult* result);

// The same; *error gets the error lines ("FILE: message", one a line).
bool BuildSetup(const BuildOptions& options, std::string* error);

// Where the stub is looked for when none is given, in order, all relative
// to the folder the running tool is in.
std::vector<fs::path> DefaultStubPlaces();

// The first of DefaultStubPlaces that is a file; empty when none is.
fs::path FindDefaultStub();

// DefaultStubPlaces as one line for messages: "A, B, C".
std::string DefaultStubPlacesText();

// Every stub shipped with the tool (both architectures, in a build tree or
// an installed one), which `check` compares a setup's stub part with.
std::vector<fs::path> ShippedStubPlaces();

// Names inside a product folder.
extern const char* const kProductScript;   // "setup.inf"
extern const char* const kProductLicense;  // "License.txt"
extern const char* const kProductFiles;    // "files"
extern const char* const kProductOutput;   // "Setup.exe"
