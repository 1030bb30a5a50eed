// The format, told apart: which method an entry's stream is compressed
// with, by its magic and the seal's methods field.
#include "src/format/method.h"

#include "src/base/utf8.h"
#include "src/format/entry.h"
#include "src/format/seal.h"
#include "src/format/zstd_block.h"

// Turns an entry's four-byte magic into a compression method and back, letting the seal's methods
// field decide which magics count, and uses the same field to judge stored names and whether a
// reader knows all its bits.
static int SameMagic(const uint8_t* magic, const uint8_t* expected) {
  return magic[0] == expected[0] && magic[1] == expected[1] && magic[2] == expected[2] &&
         magic[3] == expected[3];
}

int EntryMethodOf(const uint8_t* magic, uint32_t sealMethods) {
  if (sealMethods == 0) return kMethodLzhuf;
  // Any nonzero field makes the magic count: under kSealUnicode alone (0x80) this one still passes
  // and the others are damage.
  if (SameMagic(magic, kEntryMagic)) return kMethodLzhuf;
  if (SameMagic(magic, kEntryMagicZstd) && (sealMethods & kSealMethodZstd)) return kMethodZstd;
  // Both bits are needed: with 0x02 but not 0x01, kEntryMagicBlock is damage.
  const int zstdBlocks = (sealMethods & kSealMethodBlocks) && (sealMethods & kSealMethodZstd);
  if (zstdBlocks && SameMagic(magic, kEntryMagicBlock)) return kMethodBlock;
  if ((sealMethods & kSealMethodLzmaBlocks) && SameMagic(magic, kEntryMagicLzmaBlock)) {
    return kMethodLzmaBlock;
  }
  // Followers of both block kinds share this magic, so the result does not tell which kind the
  // entry continues.
  if ((zstdBlocks || (sealMethods & kSealMethodLzmaBlocks)) && SameMagic(magic, kEntryMagicInBlock)) {
    return kMethodInBlock;
  }
  return kMethodDamaged;
}

const uint8_t* EntryMagicOf(int method) {
  return method == kMethodZstd        ? kEntryMagicZstd
         : method == kMethodBlock     ? kEntryMagicBlock
         : method == kMethodLzmaBlock ? kEntryMagicLzmaBlock
         : method == kMethodInBlock   ? kEntryMagicInBlock
                                      : kEntryMagic;
}

int StoredNameReads(const EntryView* view, uint32_t sealMethods) {
  if (!(view->attributes & kDosUtf8Name) || !(sealMethods & kSealUnicode)) return 1;
  return Utf8Units(view->name, view->nameLength) >= 0;
}

int SealMethodsKnown(uint32_t sealMethods) {
  // 0x81 leaves nothing after the mask and passes; 0x08 stays set and gives 0.
  return (sealMethods & ~kSealKnownMethods) == 0;
}
