// Before anything is extracted: the archive after the stub image, checked
// against the length and CRC that the maker's tool sealed into the image.
#include "src/archive/seal_check.h"

#include "src/archive/entry.h"
#include "src/archive/seal.h"
#include "src/archive/setup_file.h"
#include "src/shell/crt.h"

// The record as the stub carries it: unfilled here, filled in the file by
// the maker's tool. volatile, so that every field is read from the loaded
// image and never taken from this initializer. Among the read-only data:
// a section of its own would cost the image a file-aligned block. Its
// decodes field stays 0: this stub reads LZHUF alone.
extern "C" volatile const uint8_t vlSealRecord[kSealRecordSize]
    __attribute__((section(".rdata"))) = {
    'V', 'L', 'S', 'E', 'A', 'L', 0x1A, 0x01};

// Large reads keep the pass over a big archive short; zero-filled storage
// costs the image nothing.
static uint8_t readBuffer[1 << 16] ZERO_FILLED;

int ArchiveMatches(const char* path, uint32_t length, uint32_t crc) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, 0);
  if (file == INVALID_HANDLE_VALUE) return 0;
  // 64 bits: the archive may take up to 4 GB - 1 after the stub image, and
  // a signature may follow it.
  DWORD high = 0;
  uint64_t size = GetFileSize(file, &high);
  size |= (uint64_t)high << 32;
  const uint32_t image = ImageLengthOf(file);
  int ok = image && size >= (uint64_t)image + length &&
           SetFilePointer(file, (LONG)image, 0, FILE_BEGIN) == image;
  uint32_t sum = 0;
  for (uint32_t left = length; ok && left;) {
    DWORD piece = left < sizeof readBuffer ? left : sizeof readBuffer, done = 0;
    ok = ReadFile(file, readBuffer, piece, &done, 0) && done == piece;
    sum = Crc32(sum, readBuffer, piece);
    left -= piece;
  }
  CloseHandle(file);
  return ok && sum == crc;
}

int ArchiveIsIntact(const char* ownPath) {
  uint8_t record[kSealRecordSize];
  for (uint32_t i = 0; i < kSealRecordSize; ++i) record[i] = vlSealRecord[i];
  uint32_t length = ReadLe32(record + kSealLengthOffset);
  // An unfilled record checks the headers alone: setup must still find
  // where its archive starts.
  return ArchiveMatches(ownPath, length, length ? ReadLe32(record + kSealArchiveCrcOffset) : 0);
}
