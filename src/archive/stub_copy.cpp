// Last stage of setup's extraction: the uninstaller copy, and the version
// rule that decides whether an uninstaller already there stays.
#include "src/archive/stub_copy.h"

#include <stdint.h>

#include "src/archive/setup_file.h"
#include "src/archive/version.h"

// A version resource starts with its header and the key "VS_VERSION_INFO"
// in UTF-16, aligned: the fixed part follows at this offset, led by its
// signature, then its structure version and the file version, high part
// first.
static const uint32_t kFixedInfoOffset = 40;
static const uint32_t kFixedInfoRead = 16;
static const DWORD kFixedSignature = 0xFEEF04BD;

static const uint64_t kStubVersion =
    (uint64_t)(VL_STUB_VERSION_MAJOR << 16 | VL_STUB_VERSION_MINOR) << 32 |
    (VL_STUB_VERSION_PATCH << 16 | VL_STUB_VERSION_BUILD);

int IsNewerThanStub(const char* path) {
  // Mapped as data: nothing of the file runs, and any architecture's image
  // will do.
  HMODULE module = LoadLibraryExA(path, 0, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) return 0;
  int newer = 0;
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(VS_VERSION_INFO), RT_VERSION);
  const uint8_t* data = found ? (const uint8_t*)LockResource(LoadResource(module, found)) : 0;
  if (data && SizeofResource(module, found) >= kFixedInfoOffset + kFixedInfoRead) {
    // Resource data is aligned to four bytes.
    const DWORD* fixed = (const DWORD*)(data + kFixedInfoOffset);
    newer = fixed[0] == kFixedSignature && ((uint64_t)fixed[2] << 32 | fixed[3]) > kStubVersion;
  }
  FreeLibrary(module);
  return newer;
}

int CopyStubImage(HANDLE own, const char* target, const ArchiveHooks* hooks) {
  // Every product shares the one uninstaller: a newer one stays, since it
  // reads the logs this stub writes and this stub may not read its own.
  if (IsNewerThanStub(target)) return 1;
  // The running stub's image, as long as its own headers say.
  uint32_t left = ImageLengthOf(own);
  if (!left) return 1;
  HANDLE copy = CreateFileA(target, GENERIC_WRITE, 0, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
  if (copy == INVALID_HANDLE_VALUE) return 1;
  SetFilePointer(own, 0, 0, FILE_BEGIN);
  // Pieces one byte short of the buffer.
  uint8_t buffer[4096];
  while (left) {
    uint32_t piece = left < sizeof buffer - 1 ? left : sizeof buffer - 1;
    DWORD done = 0;
    if (!ReadFile(own, buffer, piece, &done, 0) || done != piece) break;
    WriteFile(copy, buffer, piece, &done, 0);
    left -= piece;
  }
  CloseHandle(copy);
  hooks->logStep("Written", target);
  return 1;
}
