#include "src/archive/extract.h"

#include "src/archive/entry.h"
#include "src/archive/lzhuf.h"
#include "src/archive/payload.h"
#include "src/archive/placed.h"
#include "src/shell/crt.h"
#include "src/shell/progress.h"
#include "src/shell/state.h"
#include "src/shell/unattended.h"

// File offset of the next entry in the program's own file. Only the
// first-entry mode sets it; every consumed entry moves it on. 64 bits: a
// setup may pass 4 GB.
static uint64_t archiveCursor;
// Bytes of the payload files handled so far; a payload may pass 4 GB.
static uint64_t payloadBytes;

// The stream is read in pieces of this size, taken with the decoder's
// working memory: large enough that reading costs little beside decoding.
const uint32_t kStreamPiece = 1 << 16;

// An entry up to its stream: magic, fixed fields, the longest name and the
// unpacked size.
const uint32_t kEntryHeadMax = kEntryFixedSize + 255;

static void ShowExtractError(const char* text) {
  Say(0, text, "VLSetup", MB_OK | MB_ICONERROR);
}

// Offsets past 2 GB need the high part; none of them lies past the end.
static void SeekTo(HANDLE file, uint64_t offset) {
  LONG high = (LONG)(offset >> 32);
  SetFilePointer(file, (LONG)(uint32_t)offset, &high, FILE_BEGIN);
}

// A movable memory block, locked; 0 when it cannot be had.
static void* TakeBlock(uint32_t size, HGLOBAL* handle) {
  *handle = GlobalAlloc(GMEM_MOVEABLE, size);
  void* memory = *handle ? GlobalLock(*handle) : 0;
  if (!memory && *handle) GlobalFree(*handle);
  return memory;
}

static void ReleaseBlock(HGLOBAL handle) {
  GlobalUnlock(handle);
  GlobalFree(handle);
}

enum HeadFound { kHeadEnd, kHeadDamaged, kHeadRead };

// Reads the fields of the entry at offset at into head (kEntryHeadMax
// bytes), which view then points into; the stream stays in the file.
static int ReadHeadAt(HANDLE own, uint64_t at, uint8_t* head, EntryView* view) {
  DWORD high = 0, got = 0;
  uint64_t fileSize = GetFileSize(own, &high);
  fileSize |= (uint64_t)high << 32;
  if (at >= fileSize) return kHeadEnd;
  SeekTo(own, at);
  // Near the end of the file fewer bytes come, but never fewer than the
  // entry's fields when the entry lies within the file.
  ReadFile(own, head, kEntryHeadMax, &got, 0);
  uint32_t entrySize;
  // A header cut short, size 0 and any size below the fixed fields cannot
  // be an entry; one reaching past the end of the file is a damaged or cut
  // off setup.
  if (got < kBlockStart + 4 || (entrySize = ReadLe32(head + kEntrySizeOffset)) < kEntryFixedSize ||
      entrySize > fileSize - at || !ParseEntryBlock(head + kBlockStart, entrySize - kBlockStart, view) ||
      !UnpackedSizeFits(view->unpackedSize, view->streamSize)) {
    return kHeadDamaged;
  }
  return kHeadRead;
}

// The entry at the cursor. Returns 0 at the end of the archive (silently)
// and on refusal (after telling the user).
static int ReadEntryHead(HANDLE own, uint8_t* head, EntryView* view) {
  int found = ReadHeadAt(own, archiveCursor, head, view);
  if (found == kHeadDamaged) ShowExtractError("File Error!");
  return found == kHeadRead;
}

static int OwnPath(HINSTANCE module, char* own) {
  DWORD n = GetModuleFileNameA(module, own, kOwnPathCapacity);
  return n != 0 && n < kOwnPathCapacity;
}

static HANDLE OpenArchive(const char* path) {
  return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
}

uint64_t PayloadTotal(HINSTANCE module, int fileNum) {
  char own[kOwnPathCapacity];
  HANDLE file = OwnPath(module, own) ? OpenArchive(own) : INVALID_HANDLE_VALUE;
  if (file == INVALID_HANDLE_VALUE) return 0;
  uint64_t total = 0, at = archiveCursor;
  uint8_t head[kEntryHeadMax];
  EntryView view;
  for (int i = 0; i < fileNum && ReadHeadAt(file, at, head, &view) == kHeadRead; ++i) {
    total += view.unpackedSize;
    at += view.entrySize;
  }
  CloseHandle(file);
  return total;
}

DWORD PayloadKilobytes() { return (DWORD)((payloadBytes + 1023) >> 10); }

uint64_t PayloadBytes() { return payloadBytes; }

uint32_t CreateDirectoriesOf(const char* path) {
  char partial[kPathBufferSize];
  uint32_t made = 0;
  for (uint32_t i = 0; path[i] && i + 1 < sizeof partial; ++i) {
    if (i > 0 && path[i] == '\\') {
      partial[i] = 0;
      if (CreateDirectoryA(partial, 0) && !made) made = i;
    }
    partial[i] = path[i];
  }
  return made;
}

void RemoveEmptyDirectories(const char* path, uint32_t floor) {
  char dir[kPathBufferSize];
  if (!CopyText(dir, sizeof dir, path)) return;
  for (uint32_t cut = TextLength(dir); cut-- > floor;) {
    if (dir[cut] != '\\') continue;
    dir[cut] = 0;
    // A directory that still holds something ends the walk.
    if (!RemoveDirectoryA(dir)) return;
  }
}

// Counts a failed write, after which the rest of the file is not tried.
struct FileSink {
  HANDLE file;
  int failed;
};

static void WriteToFile(void* context, const uint8_t* data, uint32_t size) {
  FileSink* sink = (FileSink*)context;
  DWORD done = 0;
  if (!sink->failed && (!WriteFile(sink->file, data, size, &done, 0) || done != size)) {
    sink->failed = 1;
  }
  ProgressBytes(size);
}

static uint32_t ReadFromFile(void* context, uint8_t* buffer, uint32_t size) {
  DWORD done = 0;
  ReadFile((HANDLE)context, buffer, size, &done, 0);
  return done;
}

// Where an entry's stream lies in the program's file, and the memory that
// decodes it: the decoder's working block followed by kStreamPiece bytes
// for the stream.
struct EntryStream {
  HANDLE own;
  uint64_t at;
  LzhufWork* work;
};

enum WriteOutcome { kWritten, kCannotWrite, kDamaged };

// Decodes the entry into the target with its stored time and attributes,
// reading its stream from the file piece by piece, so no entry is ever held
// whole. A file that cannot be written whole, or whose stream the decoder
// found damaged, is removed again and never gets the stored attributes.
static int WriteEntry(const char* target, const EntryStream* stream, const EntryView* view) {
  ProgressFile(target);
  HANDLE file = CreateFileA(target, GENERIC_WRITE, 0, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
  if (file == INVALID_HANDLE_VALUE) return kCannotWrite;
  FileSink sink = {file, 0};
  LzhufSink decoded = {WriteToFile, &sink};
  // From the stream's start on every try: a retry decodes it again.
  SeekTo(stream->own, stream->at);
  LzhufSource source = {ReadFromFile, stream->own, (uint8_t*)stream->work + kLzhufWorkSize,
                        kStreamPiece};
  // Spare bytes after the code are let pass, as when whole entries were
  // decoded in memory; the seal covers damage of that kind.
  uint32_t findings = LzhufDecodeFrom(&source, view->streamSize, view->unpackedSize,
                                      stream->work, &decoded) &
                      (kLzhufReadPastEnd | kLzhufOverrun);
  // The stored time is already the wanted clock time: no zone conversion.
  uint16_t date = view->dosDate, time = view->dosTime;
  ShiftSixHours(&date, &time);
  FILETIME stamp;
  if (DosDateTimeToFileTime(date, time, &stamp)) SetFileTime(file, 0, 0, &stamp);
  CloseHandle(file);
  if (findings || sink.failed) {
    DeleteFileA(target);
    return findings ? kDamaged : kCannotWrite;
  }
  // Set after closing, so a read-only file is written before it turns so.
  SetFileAttributesA(target, MapAttributes(view->attributes));
  return kWritten;
}

static int AskRetry(const char* target) {
  char message[kMessageCapacity];
  wsprintfA(message,
            "Setup cannot write the file\n%s\n"
            "It may be in use or read-only, or the disk may be full.",
            target);
  return Say(0, message, "VLSetup", MB_RETRYCANCEL | MB_ICONERROR) == IDRETRY;
}

// Writes the entry. A payload file that cannot be written is named to the
// user, who may retry or cancel; what it took is noted for a cancel.
static int PlaceEntry(const char* target, int mode, int fileIsNew, const EntryStream* stream,
                      const EntryView* view) {
  uint32_t madeFrom = CreateDirectoriesOf(target);
  int outcome;
  while ((outcome = WriteEntry(target, stream, view)) == kCannotWrite &&
         mode == kPayloadFile && AskRetry(target)) {
    // The user may have made the folder since.
    uint32_t made = CreateDirectoriesOf(target);
    if (made && (!madeFrom || made < madeFrom)) madeFrom = made;
  }
  if (mode == kPayloadFile) {
    NotePlaced(target, madeFrom, outcome == kWritten && fileIsNew);
    if (outcome == kCannotWrite) CancelPlacement();
  }
  if (outcome == kWritten) LogStep("Written", target);
  if (outcome == kDamaged) ShowExtractError("File Error!");
  // The script and the licence go on unwritten, as they always have.
  return outcome == kWritten || (outcome == kCannotWrite && mode != kPayloadFile);
}

static int ExtractFromArchive(HANDLE own, char* target, int mode, const char* script) {
  if (mode == kFirstEntry) archiveCursor = kStubImageSize;
  uint8_t head[kEntryHeadMax];
  EntryView view;
  if (!ReadEntryHead(own, head, &view)) return 0;
  // Taken before the log or the target is touched, so a refusal leaves no
  // log key and no empty file. The same few dozen kilobytes serve an entry
  // of any size.
  HGLOBAL handle;
  EntryStream stream = {own, archiveCursor + view.entrySize - view.streamSize,
                        (LzhufWork*)TakeBlock(kLzhufWorkSize + kStreamPiece, &handle)};
  if (!stream.work) {
    ShowExtractError("Can't get memory!");
    return 0;
  }
  int write = kWriteNew;
  int ok = mode != kPayloadFile || PreparePayloadFile(target, &view, script, &write);
  if (ok && write) ok = PlaceEntry(target, mode, write == kWriteNew, &stream, &view);
  ReleaseBlock(handle);
  if (!ok) return 0;
  if (mode == kPayloadFile) payloadBytes += view.unpackedSize;
  archiveCursor += view.entrySize;
  return 1;
}

int ExtractEntry(HINSTANCE module, char* target, int mode, const char* script) {
  char own[kOwnPathCapacity];
  return OwnPath(module, own) && ExtractEntryFrom(own, target, mode, script);
}

int ExtractEntryFrom(const char* archivePath, char* target, int mode, const char* script) {
  HANDLE file = OpenArchive(archivePath);
  if (file == INVALID_HANDLE_VALUE) return 0;
  int result = mode == kStubCopy ? CopyStubImage(file, target)
                                 : ExtractFromArchive(file, target, mode, script);
  CloseHandle(file);
  return result;
}
