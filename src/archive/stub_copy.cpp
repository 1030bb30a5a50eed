// Last stage of setup's extraction: the uninstaller copy, and the version
// rule that decides whether an uninstaller already there stays.
#include "src/archive/stub_copy.h"

#include <stdint.h>

#include "src/archive/seal_check.h"
#include "src/archive/setup_file.h"
#include "src/base/version.h"
#include "src/format/image.h"
#include "src/platform/wide.h"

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
  // The running stub's image, as long as its own headers say; where it was
  // signed before it was packed, with that signature's tail.
  StubSignature signature;
  uint32_t image = ImageLengthOf(own);
  if (!image || !ArchiveStartOf(own, SealedLayoutOf(own), &signature)) return 1;
  HANDLE copy = OpenPath(target, GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
  if (copy == INVALID_HANDLE_VALUE) return 1;
  const uint32_t total = image + signature.tailSize;
  uint8_t buffer[4096];
  DWORD done = 0;
  uint32_t checkSumAt = 0, certEntryAt = 0, sum = 0, at = 0;
  SeekTo(own, 0);
  while (at < total) {
    // Pieces one byte short of the buffer, none across the image's end:
    // in the setup the tail lies after its record.
    uint32_t left = (at < image ? image : total) - at;
    uint32_t piece = left < sizeof buffer - 1 ? left : sizeof buffer - 1;
    if (at == image) SeekTo(own, image + kStubSignatureSize);
    if (!ReadFile(own, buffer, piece, &done, 0) || done != piece) break;
    // The two fields a signature of the setup changes are the setup's, not
    // the copy's: it gets the signed image's own, or no certificate entry
    // and its own checksum. Plain headers, which every system reads alike,
    // and within the first piece in any image the linker makes.
    if (at == 0 && SignedFieldsOf(buffer, piece, &checkSumAt, &certEntryAt)) {
      WriteLe32(buffer + checkSumAt, signature.checkSum);
      if (certEntryAt) {
        WriteLe32(buffer + certEntryAt, signature.certOffset);
        WriteLe32(buffer + certEntryAt + 4, signature.certSize);
      }
    }
    // The PE checksum: 16-bit little-endian words summed, each carry folded
    // back in. Byte by byte, since the pieces are odd; folding after each
    // byte gives the words' sum.
    for (uint32_t i = 0; i < piece; ++i) {
      sum += (uint32_t)buffer[i] << ((at + i) & 1 ? 8 : 0);
      sum = (sum & 0xFFFF) + (sum >> 16);
    }
    WriteFile(copy, buffer, piece, &done, 0);
    at += piece;
  }
  if (at == total && checkSumAt && !signature.tailSize) {
    WriteLe32(buffer, sum + total);
    SetFilePointer(copy, (LONG)checkSumAt, 0, FILE_BEGIN);
    WriteFile(copy, buffer, 4, &done, 0);
  }
  CloseHandle(copy);
  hooks->logStep("Written", target);
  return 1;
}
