// The maker's tool reading arbitrary setups: the input is everything after
// the stub image. It goes behind a stub of bare headers into an in-memory file, and
// `vlpack list` and `vlpack check` run over it. Beyond not crashing, the
// scan must describe entries that tile the file from the stub on, decoding
// must stay within each entry's unpacked size, and every stored name that
// extraction accepts must stay inside the target folder.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "src/base/utf8.h"
#include "src/format/entry.h"
#include "src/format/lzhuf.h"
#include "tests/fuzz/fuzz_check.h"
#include "tools/vlpack/commands.h"
#include "tools/vlpack/file_io.h"
#include "tools/vlpack/pack/stored_names.h"
#include "tools/vlpack/read/archive_reader.h"

namespace {

// The stub's length: its headers end its image there, where the input goes.
const uint32_t kStubSize = 1024;

// One in-memory file for the whole run, rewritten for every input; the
// tool opens it by path like any setup.
struct MemoryFile {
  int fd = -1;
  fs::path path;
  MemoryFile() {
    fd = memfd_create("setup.exe", 0);
    CHECK(fd >= 0);
    path = "/proc/self/fd/" + std::to_string(fd);
  }
  void Store(const uint8_t* data, size_t size) {
    // Headers a reader takes for a PE image of one section, whose raw
    // data (zeros) runs from 512 to the end; tests/fuzz/make-seeds packs
    // its seeds behind the same.
    static const std::vector<uint8_t> stub = [] {
      std::vector<uint8_t> image(kStubSize, 0);
      const uint8_t header[] = {'P', 'E', 0, 0, 0x4C, 0x01, 1, 0};  // i386, one section
      image[0] = 'M';
      image[1] = 'Z';
      image[0x3C] = 0x40;
      memcpy(&image[0x40], header, sizeof header);
      image[0x54] = 224;   // optional header size
      image[0x58] = 0x0B;  // PE32
      image[0x59] = 0x01;
      image[0xB4] = 16;    // data directories
      WriteLe32(&image[0x138 + 16], kStubSize - 512);  // the section's raw size
      WriteLe32(&image[0x138 + 20], 512);              // and where it starts
      return image;
    }();
    CHECK(ftruncate(fd, 0) == 0);
    CHECK(pwrite(fd, stub.data(), stub.size(), 0) == (ssize_t)stub.size());
    if (size) CHECK(pwrite(fd, data, size, kStubSize) == (ssize_t)size);
  }
};

// A name that extraction would accept must not leave the folder: relative,
// without a root, and never climbing above its start.
void CheckNameStaysInside(const std::string& name) {
  if (!UnsafeNameReason(name).empty()) return;
  fs::path path = PathOfStoredName(name);
  CHECK(path.is_relative());
  CHECK(!path.has_root_name() && !path.has_root_directory());
  int depth = 0;
  for (const fs::path& part : path) {
    if (part == "..") depth--;
    else if (part != "." && !part.empty()) depth++;
    CHECK(depth >= 0);
  }
  CHECK(name.find('\0') == std::string::npos);
}

void CheckScan(SetupReader* reader, const ArchiveScan& scan) {
  // The archive starts where the headers end the image, or, where the
  // input is zeros up to it and an entry then, at the earlier layout's
  // padded length.
  CHECK(scan.imageLength == kStubSize || scan.imageLength == 39936 || !scan.stubOk);
  uint64_t at = scan.imageLength;
  for (const ArchiveEntry& entry : scan.entries) {
    CHECK(entry.offset == at);
    CHECK(entry.entrySize >= kEntryFixedSize + entry.name.size());
    CHECK(entry.streamSize == entry.entrySize - kEntryFixedSize - entry.name.size());
    at += entry.entrySize;
    CHECK(at <= scan.fileSize);
    CheckNameStaysInside(entry.name);
    // A name flagged UTF-8 that the scan let pass decodes.
    if ((entry.attributes & kDosUtf8Name) && !scan.problems.HasErrors()) {
      CHECK(Utf8Units(reinterpret_cast<const uint8_t*>(entry.name.data()),
                      static_cast<uint32_t>(entry.name.size())) >= 0);
    }
  }
  // A scan without errors accounts for every byte.
  if (!scan.problems.HasErrors()) CHECK(at == scan.fileSize);

  std::vector<uint8_t> out;
  for (const ArchiveEntry& entry : scan.entries) {
    uint32_t flags = 0;
    std::string error;
    CHECK(reader->Decode(entry, &out, &flags, &error));
    CHECK(out.size() <= entry.unpackedSize);
    if (flags == 0) CHECK(out.size() == entry.unpackedSize);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  static MemoryFile file;
  file.Store(input, size);

  {
    SetupReader reader;
    std::string error;
    CHECK(reader.Open(file.path, &error));
    ArchiveScan scan = reader.Scan("setup.exe");
    CHECK(scan.fileSize == kStubSize + size);
    CheckScan(&reader, scan);
  }

  std::ostringstream report;
  Diagnostics listProblems, checkProblems;
  int listed = ListSetup(file.path, report, &listProblems);
  CHECK(listed == (listProblems.HasErrors() ? kExitProblem : kExitOk));
  int checked = CheckSetup(file.path, report, ShowProgress::kNo, &checkProblems);
  CHECK(checked == (checkProblems.HasErrors() ? kExitProblem : kExitOk));

  // The input read as the start of a file: the stub's own header walk.
  PeImageEnd(input, size);
  return 0;
}
