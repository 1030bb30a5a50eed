// First stage of extraction: finding the archive in the program's own
// file, stepping from entry head to entry head, and reading a stream.
#include "src/archive/setup_file.h"

#include "src/format/image.h"
#include "src/format/seal.h"
#include "src/format/zstd_block.h"
#include "src/platform/wide.h"

// Shared with archiveMethods by the functions below: ResetCursor must run before ReadHeadAt or
// SumEntries, which rely on the methods it stores.
static uint64_t archiveCursor;
// The seal's methods field of the file the cursor is in: which methods its
// entries may use besides LZHUF.
static uint32_t archiveMethods;

int OwnPath(HINSTANCE module, char* own) {
  DWORD n = ModulePath(module, own, kOwnPathCapacity);
  // A length equal to the capacity counts as a path that was cut off.
  return n != 0 && n < kOwnPathCapacity;
}

HANDLE OpenSetupFile(const char* path) {
  return OpenPath(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
}

uint64_t SizeOf(HANDLE file) {
  DWORD high = 0;
  uint64_t size = GetFileSize(file, &high);
  return size | (uint64_t)high << 32;
}

uint32_t ImageLengthOf(HANDLE file) {
  uint8_t head[kImageHeadSize];
  DWORD got = 0;
  uint64_t size = SizeOf(file);
  // Rewinds first, so the caller's file pointer does not matter. A file shorter than head is no
  // failure here: got tells StubImageLength how many bytes are there.
  if (SetFilePointer(file, 0, 0, FILE_BEGIN) != 0 || !ReadFile(file, head, sizeof head, &got, 0)) {
    return 0;
  }
  return StubImageLength(head, got, size);
}

void SeekTo(HANDLE file, uint64_t offset) {
  // Offset 0x180000000 splits into high 1 and low 0x80000000; with a high part given, the low one
  // is not taken as a negative distance.
  LONG high = (LONG)(offset >> 32);
  SetFilePointer(file, (LONG)(uint32_t)offset, &high, FILE_BEGIN);
}

int CrcOfNext(HANDLE file, uint32_t length, uint8_t* buffer, uint32_t size, uint32_t* crc) {
  // The last piece may be short: 1200 bytes through a 512-byte buffer go as 512, 512 and 176. A
  // length of 0 succeeds and leaves *crc alone.
  for (DWORD piece, got; length; length -= piece) {
    piece = length < size ? length : size;
    if (!ReadFile(file, buffer, piece, &got, 0) || got != piece) return 0;
    *crc = Crc32(*crc, buffer, piece);
  }
  return 1;
}

uint32_t ArchiveStartOf(HANDLE file, uint32_t sealLayout, StubSignature* signature) {
  const uint32_t image = ImageLengthOf(file);
  // Cleared before any return, since CopyStubImage adds tailSize to the image length for unsigned
  // stubs too.
  signature->certOffset = signature->certSize = signature->checkSum = signature->tailSize = 0;
  if (!image || !(sealLayout & kSealLayoutStubSigned)) return image;
  uint8_t piece[512];
  DWORD got = 0;
  SeekTo(file, image);
  if (!ReadFile(file, piece, kStubSignatureSize, &got, 0) || got != kStubSignatureSize ||
      !ReadStubSignature(piece, image, signature)) {
    return 0;
  }
  // Taken before CrcOfNext reuses piece as its buffer. The file pointer already stands at the
  // tail, right after the record.
  uint32_t crc = StubSignatureHeadCrc(piece);
  return CrcOfNext(file, signature->tailSize, piece, sizeof piece, &crc) && crc == signature->crc
             ? image + kStubSignatureSize + signature->tailSize
             : 0;
}

int ResetCursor(HANDLE own, uint32_t sealMethods, uint32_t sealLayout) {
  archiveMethods = sealMethods;
  StubSignature signature;
  // A failure leaves the cursor at 0, which is no valid start, as an image length of 0 is itself
  // refused.
  return (archiveCursor = ArchiveStartOf(own, sealLayout, &signature)) != 0;
}

uint64_t CursorAt() { return archiveCursor; }

void AdvanceCursor(uint32_t entrySize) { archiveCursor += entrySize; }

// The walk's read of the setup file open as file.
static uint32_t ReadOwnAt(void* file, uint64_t at, uint8_t* buffer, uint32_t size) {
  SeekTo((HANDLE)file, at);
  return ReadFromFile(file, buffer, size);
}

int ReadHeadAt(HANDLE own, uint64_t at, uint8_t* head, EntryView* view) {
  const ArchiveRead source = {ReadOwnAt, own, SizeOf(own)};
  // Tested before any read, so that the plain end of the file is told apart from a damaged head.
  if (at >= source.end) return kHeadEnd;
  if (ReadEntryAt(&source, at, archiveMethods, head, view)) return kHeadDamaged;
  // The flag of a UTF-8 name holds only under a seal that names Unicode
  // text (src/format/method.h).
  if (!(archiveMethods & kSealUnicode)) view->attributes &= (uint8_t)~kDosUtf8Name;
  return kHeadRead;
}

int ReadBlockAt(HANDLE own, uint64_t at, const EntryView* view, uint32_t after,
                ZstdBlock* block) {
  uint8_t table[kZstdBlockTableHead];
  DWORD got = 0;
  // The stream is the entry's last part: an entry at 1000 of 300 bytes with a 250-byte stream has
  // it at 1050.
  SeekTo(own, at + view->entrySize - view->streamSize);
  // Never reads past the stream into the next entry; after a failed read, got is 0 and the table
  // counts as empty.
  ReadFile(own, table, view->streamSize < sizeof table ? view->streamSize : sizeof table, &got, 0);
  return !ReadBlockTableOf(view->method, table, got, view->streamSize, view->unpackedSize, after,
                           block);
}

uint64_t SumEntries(HANDLE own, int count, int* blocksSound) {
  const ArchiveRead source = {ReadOwnAt, own, SizeOf(own)};
  ArchiveWalk walk;
  WalkedEntry entry;
  uint64_t total = 0;
  int sound = 1;
  StartWalk(&walk, &source, archiveCursor, archiveMethods, count > 0 ? (uint32_t)count : 0);
  while (sound && WalkNext(&walk, &entry) &&
         (entry.damage == kEntrySound || entry.damage == kEntryNameNotUtf8)) {
    // An entry with an undecodable name or a bad block is still added, then ends the loop through
    // sound. A damaged head ends it with sound still 1.
    total += entry.view.unpackedSize;
    sound = entry.damage == kEntrySound && entry.blockDamage == kZstdBlockSound;
  }
  if (blocksSound) *blocksSound = sound;
  return total;
}

uint32_t ReadFromFile(void* file, uint8_t* buffer, uint32_t size) {
  DWORD done = 0;
  // A failed read and the end of the file both give 0, so the caller sees only a short count.
  ReadFile((HANDLE)file, buffer, size, &done, 0);
  return done;
}
