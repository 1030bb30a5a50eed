#include "src/archive/extract.h"

#include "src/archive/entry.h"
#include "src/archive/lzhuf.h"
#include "src/archive/payload.h"
#include "src/archive/placed.h"
#include "src/shell/crt.h"
#include "src/shell/progress.h"
#include "src/shell/state.h"

// File offset of the next entry in the program's own file. Only the
// first-entry mode sets it; every consumed entry moves it on.
static uint32_t archiveCursor;
// Bytes of the payload files handled so far; a payload may pass 4 GB.
static uint64_t payloadBytes;

static void ShowExtractError(const char* text) {
  MessageBoxA(0, text, "VLSetup", MB_OK | MB_ICONERROR);
}

static int ReadExactly(HANDLE file, void* buffer, uint32_t size) {
  DWORD done = 0;
  return ReadFile(file, buffer, size, &done, 0) && done == size;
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

// Reads the entry at the cursor into a movable block. Returns 0 at the end
// of the archive (silently) and on refusal (after telling the user).
static int ReadEntryBlock(HANDLE own, HGLOBAL* handle, uint8_t** block, EntryView* view) {
  DWORD fileSize = SetFilePointer(own, 0, 0, FILE_END);
  if (fileSize == INVALID_SET_FILE_POINTER || archiveCursor >= fileSize) return 0;

  uint8_t head[8];
  SetFilePointer(own, (LONG)archiveCursor, 0, FILE_BEGIN);
  if (!ReadExactly(own, head, sizeof head)) {
    ShowExtractError("File Error!");
    return 0;
  }
  uint32_t entrySize = ReadLe32(head + kEntrySizeOffset);
  // Size 0, and any size below the fixed fields, cannot be an entry.
  if (entrySize < kEntryFixedSize) {
    ShowExtractError("File Error!");
    return 0;
  }
  // An entry reaching past the end of the file is a damaged or cut off
  // setup, told as such before any memory is asked for.
  if (entrySize > fileSize - archiveCursor) {
    ShowExtractError("File Error!");
    return 0;
  }
  uint32_t blockSize = entrySize - kBlockStart;
  *block = (uint8_t*)TakeBlock(blockSize, handle);
  if (!*block) {
    ShowExtractError("Can't get memory!");
    return 0;
  }
  SetFilePointer(own, (LONG)(archiveCursor + kBlockStart), 0, FILE_BEGIN);
  if (!ReadExactly(own, *block, blockSize) || !ParseEntryBlock(*block, blockSize, view) ||
      !UnpackedSizeFits(view->unpackedSize, view->streamSize)) {
    ReleaseBlock(*handle);
    ShowExtractError("File Error!");
    return 0;
  }
  return 1;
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

enum WriteOutcome { kWritten, kCannotWrite, kDamaged };

// Decodes the entry into the target with its stored time and attributes.
// A file that cannot be written whole, or whose stream the decoder found
// damaged, is removed again and never gets the stored attributes.
static int WriteEntry(const char* target, const uint8_t* block, const EntryView* view,
                      LzhufWork* work) {
  ProgressFile(target);
  HANDLE file = CreateFileA(target, GENERIC_WRITE, 0, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
  if (file == INVALID_HANDLE_VALUE) return kCannotWrite;
  FileSink sink = {file, 0};
  LzhufSink decoded = {WriteToFile, &sink};
  uint32_t findings = DecodeEntry(block, work, &decoded);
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
  return MessageBoxA(0, message, "VLSetup", MB_RETRYCANCEL | MB_ICONERROR) == IDRETRY;
}

// Writes the entry. A payload file that cannot be written is named to the
// user, who may retry or cancel; what it took is noted for a cancel.
static int PlaceEntry(const char* target, int mode, int fileIsNew, const uint8_t* block,
                      const EntryView* view, LzhufWork* work) {
  uint32_t madeFrom = CreateDirectoriesOf(target);
  int outcome;
  while ((outcome = WriteEntry(target, block, view, work)) == kCannotWrite &&
         mode == kPayloadFile && AskRetry(target)) {
    // The user may have made the folder since.
    uint32_t made = CreateDirectoriesOf(target);
    if (made && (!madeFrom || made < madeFrom)) madeFrom = made;
  }
  if (mode == kPayloadFile) {
    NotePlaced(target, madeFrom, outcome == kWritten && fileIsNew);
    if (outcome == kCannotWrite) CancelPlacement();
  }
  if (outcome == kDamaged) ShowExtractError("File Error!");
  // The script and the licence go on unwritten, as they always have.
  return outcome == kWritten || (outcome == kCannotWrite && mode != kPayloadFile);
}

static int ExtractFromArchive(HANDLE own, char* target, int mode, const char* script) {
  if (mode == kFirstEntry) archiveCursor = kStubImageSize;
  HGLOBAL handle;
  uint8_t* block;
  EntryView view;
  if (!ReadEntryBlock(own, &handle, &block, &view)) return 0;
  // Taken before the log or the target is touched, so a refusal leaves no
  // log key and no empty file.
  HGLOBAL workHandle;
  LzhufWork* work = (LzhufWork*)TakeBlock(kLzhufWorkSize, &workHandle);
  if (!work) {
    ReleaseBlock(handle);
    ShowExtractError("Can't get memory!");
    return 0;
  }
  int write = kWriteNew;
  int ok = mode != kPayloadFile || PreparePayloadFile(target, &view, script, &write);
  if (ok && write) ok = PlaceEntry(target, mode, write == kWriteNew, block, &view, work);
  ReleaseBlock(workHandle);
  ReleaseBlock(handle);
  if (!ok) return 0;
  if (mode == kPayloadFile) payloadBytes += view.unpackedSize;
  archiveCursor += view.entrySize;
  return 1;
}

int ExtractEntry(HINSTANCE module, char* target, int mode, const char* script) {
  char own[kOwnPathCapacity];
  DWORD n = GetModuleFileNameA(module, own, kOwnPathCapacity);
  if (n == 0 || n >= kOwnPathCapacity) return 0;
  return ExtractEntryFrom(own, target, mode, script);
}

int ExtractEntryFrom(const char* archivePath, char* target, int mode, const char* script) {
  HANDLE file = CreateFileA(archivePath, GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
  if (file == INVALID_HANDLE_VALUE) return 0;
  int result = mode == kStubCopy ? CopyStubImage(file, target)
                                 : ExtractFromArchive(file, target, mode, script);
  CloseHandle(file);
  return result;
}
