// A packed setup opened for inspection: its entries, and its script decoded
// from the first entry.
#pragma once

#include <string>

#include "tools/vlpack/read/archive_reader.h"
#include "tools/vlpack/script/ini_text.h"

struct SetupView {
  std::string label;  // the setup as named in messages
  SetupReader reader;
  ArchiveScan scan;
  IniText script;
  bool haveScript = false;  // decoded whole
  long fileNum = 0;  // [Install] FileNum of the packed script
};

// Opens and scans the setup and decodes its script. Problems go to
// problems; false when the file cannot be read at all.
bool OpenSetup(const fs::path& path, SetupView* view, Diagnostics* problems);

// Verifies the stub part and the archive as a whole: with a filled seal,
// the stub image against its image CRC and the archive against its CRC;
// else (a setup built before seals, or a stub without one) the stub image
// against the stubs shipped beside the tool, unless kSealedOnly. Reads the
// whole archive.
enum class StubCheck { kAgainstShipped, kSealedOnly };
void VerifyStubAndSeal(SetupView* view, Diagnostics* problems,
                       StubCheck stubCheck = StubCheck::kAgainstShipped);

// MS-DOS attribute letters: R H S V D A, "-" for none.
std::string AttributeLetters(uint8_t attributes);
