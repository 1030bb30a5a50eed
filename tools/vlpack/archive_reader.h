// Reading a setup program's archive: the entries after the stub image, with
// every size checked against the file, and decoding one entry in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/vlpack/diagnostics.h"
#include "tools/vlpack/dos_time.h"
#include "tools/vlpack/file_io.h"

class Progress;

struct ArchiveEntry {
  uint64_t offset = 0;  // file offset of the entry's first byte
  uint32_t entrySize = 0;
  bool magicOk = true;
  DosStamp stamp;
  uint8_t attributes = 0;
  std::string name;
  uint32_t unpackedSize = 0;
  uint32_t streamSize = 0;
};

struct ArchiveScan {
  uint64_t fileSize = 0;
  // The entries that are whole, in file order; the scan stops at the first
  // one that is not.
  std::vector<ArchiveEntry> entries;
  // What is wrong with the file's layout: stub size, entry sizes, bytes
  // after the last entry. Warnings for what setup tolerates.
  Diagnostics problems;
};

class SetupReader {
 public:
  bool Open(const fs::path& path, std::string* error);

  // Walks the archive from the end of the stub image. label names the file
  // in the problems found.
  ArchiveScan Scan(const std::string& label);

  // Decodes one entry of the scan into out (cleared first). *flags gets the
  // decoder's findings (kLzhufReadPastEnd, kLzhufOverrun); false only when
  // the file cannot be read.
  bool Decode(const ArchiveEntry& entry, std::vector<uint8_t>* out, uint32_t* flags,
              std::string* error, Progress* progress = nullptr);

  // True when the entry's stream is complete without its last byte. Every
  // encoder writes only the bits it needs, so a stream that stops short of
  // its entry was damaged (most flipped bits change the code's length).
  bool StreamEndsEarly(const ArchiveEntry& entry);

 private:
  bool ReadAt(uint64_t offset, void* buffer, size_t size);

  FilePtr file_;
  uint64_t size_ = 0;
};

// End of the executable image on disk (headers and sections) of a PE file,
// or 0 when data does not start with one.
uint64_t PeImageEnd(const uint8_t* data, size_t size);

// "Demo.exe" style label of an entry for messages: "entry 3 (Demo.exe)".
std::string EntryLabel(size_t index, const ArchiveEntry& entry);

// A stream yields at most 48 bytes a byte (a 60-byte match costs at least
// ten bits), so a larger unpacked size marks a damaged entry; checking it
// first keeps a damaged size field from filling memory with zero-bit output.
bool PlausibleUnpackedSize(uint64_t unpackedSize, uint64_t streamSize);

// Text of the decoder's findings for one entry, empty when there are none.
std::string DecodeFlagsText(uint32_t flags, const char* container = "entry");
