#include "src/archive/extract.h"

#include "src/archive/entry.h"
#include "src/archive/lzhuf.h"
#include "src/archive/payload.h"
#include "src/shell/crt.h"

// File offset of the next entry in the program's own file. Only the
// first-entry mode sets it; every consumed entry moves it on.
static uint32_t archiveCursor;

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
  // Size 0, and any size below the fixed fields, cannot be an entry; one
  // reaching past the end of the file (below) would make the decoder read
  // what is not there.
  if (entrySize < kEntryFixedSize) {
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
  if (entrySize > fileSize - archiveCursor || !ReadExactly(own, *block, blockSize) ||
      !ParseEntryBlock(*block, blockSize, view)) {
    ReleaseBlock(*handle);
    ShowExtractError("File Error!");
    return 0;
  }
  return 1;
}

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

void RemoveEmptyDirectories(char* path, uint32_t floor) {
  for (uint32_t cut = TextLength(path); cut >= floor && cut > 0; --cut) {
    if (path[cut] != '\\') continue;
    path[cut] = 0;
    // A directory that still holds something ends the walk.
    if (!RemoveDirectoryA(path)) return;
  }
}

static void WriteToFile(void* context, const uint8_t* data, uint32_t size) {
  DWORD done;
  WriteFile((HANDLE)context, data, size, &done, 0);
}

// Decodes the entry into the target with its stored time and attributes.
static void WriteEntry(const char* target, const uint8_t* block, const EntryView* view,
                       LzhufWork* work) {
  CreateDirectoriesOf(target);
  HANDLE file = CreateFileA(target, GENERIC_WRITE, 0, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
  if (file != INVALID_HANDLE_VALUE) {
    LzhufSink sink = {WriteToFile, file};
    DecodeEntry(block, work, &sink);
    // The stored time is already the wanted clock time: no zone conversion.
    uint16_t date = view->dosDate, time = view->dosTime;
    ShiftSixHours(&date, &time);
    FILETIME stamp;
    if (DosDateTimeToFileTime(date, time, &stamp)) SetFileTime(file, 0, 0, &stamp);
    CloseHandle(file);
  }
  // Set after closing, so a read-only file is written before it turns so.
  SetFileAttributesA(target, MapAttributes(view->attributes));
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
  int write = 1;
  int ok = mode != kPayloadFile || PreparePayloadFile(target, &view, script, &write);
  if (ok && write) WriteEntry(target, block, &view, work);
  ReleaseBlock(workHandle);
  ReleaseBlock(handle);
  if (!ok) return 0;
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
