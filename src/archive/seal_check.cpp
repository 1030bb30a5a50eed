// Before anything is extracted: the archive after the stub image, checked
// against the length and CRC that the maker's tool sealed into the image.
#include "src/archive/seal_check.h"

#include "src/archive/setup_file.h"
#include "src/base/crt.h"
#include "src/format/method.h"
#include "src/format/seal.h"
#include "src/platform/wide.h"

// The record as the stub carries it: unfilled here, filled in the file by
// the maker's tool. volatile, so that every field is read from the loaded
// image and never taken from this initializer. Among the read-only data:
// a section of its own would cost the image a file-aligned block. Its
// decodes field names the methods this stub reads besides LZHUF, and that
// it reads a setup that carries its signature, for the tool to see.
extern "C" volatile const uint8_t vlSealRecord[kSealRecordSize]
    __attribute__((section(".rdata"))) = {
    'V', 'L', 'S', 'E', 'A', 'L', 0x1A, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    (uint8_t)kSealKnownMethods, (uint8_t)(kSealReadsStubSigned >> 8)};

// Large reads keep the pass over a big archive short; zero-filled storage
// costs the image nothing.
static uint8_t readBuffer[1 << 16] ZERO_FILLED;

int ArchiveMatches(const char* path, uint32_t length, uint32_t crc, uint32_t layout) {
  HANDLE file = OpenPath(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
  if (file == INVALID_HANDLE_VALUE) return 0;
  // 64 bits: the archive may take up to 4 GB - 1 after the stub image, and
  // a signature may follow it.
  const uint64_t size = SizeOf(file);
  StubSignature signature;
  const uint32_t start = ArchiveStartOf(file, layout, &signature);
  int ok = start && size >= (uint64_t)start + length &&
           SetFilePointer(file, (LONG)start, 0, FILE_BEGIN) == start;
  uint32_t sum = 0;
  ok = ok && CrcOfNext(file, length, readBuffer, sizeof readBuffer, &sum);
  CloseHandle(file);
  return ok && sum == crc;
}

// The field at offset of the seal record in the stub image of file; 0
// without a record.
static uint32_t SealedFieldOf(HANDLE file, uint32_t offset) {
  const uint32_t image = ImageLengthOf(file);
  // The marker is taken from this stub's own record: a second copy of it
  // in the image would make the record impossible for the tool to find.
  uint8_t marker[sizeof kSealMarker];
  for (uint32_t i = 0; i < sizeof marker; ++i) marker[i] = vlSealRecord[i];
  // Read in chunks that overlap by a record, so that one across a cut is
  // found whole.
  uint32_t kept = 0;
  SeekTo(file, 0);
  for (uint32_t at = 0; at < image;) {
    DWORD want = image - at, got = 0;
    if (want > sizeof readBuffer - kept) want = sizeof readBuffer - kept;
    if (!ReadFile(file, readBuffer + kept, want, &got, 0) || got != want) return 0;
    at += got;
    const uint32_t size = kept + got;
    for (uint32_t i = 0; i + kSealRecordSize <= size; ++i) {
      uint32_t same = 0;
      while (same < sizeof marker && readBuffer[i + same] == marker[same]) ++same;
      if (same == sizeof marker) return ReadLe32(readBuffer + i + offset);
    }
    kept = size < kSealRecordSize ? size : kSealRecordSize - 1;
    MemCopy(readBuffer, readBuffer + size - kept, kept);
  }
  return 0;
}

uint32_t SealedMethodsOf(HANDLE file) { return SealedFieldOf(file, kSealMethodsOffset); }

uint32_t SealedLayoutOf(HANDLE file) { return SealedFieldOf(file, kSealLayoutOffset); }

int CarriesUnicode() {
  // The bit lies in the field's first byte.
  return (vlSealRecord[kSealMethodsOffset] & kSealUnicode) != 0;
}

int ArchiveIsIntact(const char* ownPath) {
  uint8_t record[kSealRecordSize];
  for (uint32_t i = 0; i < kSealRecordSize; ++i) record[i] = vlSealRecord[i];
  uint32_t length = ReadLe32(record + kSealLengthOffset);
  // An archive of a method this stub does not know is refused whole; one
  // of other methods seals its CRC inverted.
  uint32_t methods = ReadLe32(record + kSealMethodsOffset);
  uint32_t crc = SealedArchiveCrc(ReadLe32(record + kSealArchiveCrcOffset), methods);
  // An unfilled record checks the headers alone: setup must still find
  // where its archive starts.
  // A layout this stub does not know would put the archive elsewhere.
  uint32_t layout = ReadLe32(record + kSealLayoutOffset);
  return SealMethodsKnown(methods) && !(layout & ~kSealKnownLayout) &&
         ArchiveMatches(ownPath, length, length ? crc : 0, layout);
}
