// The format, found: where the stub image ends by its own PE headers, so
// that the archive after it can be read and the image alone copied.
#include "src/format/image.h"

#include "src/format/entry.h"

uint32_t ReadPeHeaders(const uint8_t* head, uint32_t size, PeHeaders* pe) {
  uint8_t* clear = (uint8_t*)pe;
  for (uint32_t i = 0; i < sizeof *pe; ++i) clear[i] = 0;
  if (size < 64 || head[0] != 'M' || head[1] != 'Z') return kPeNoMz;
  const uint32_t at = ReadLe32(head + 0x3C);
  if (at > size - 24 || ReadLe32(head + at) != 0x00004550) return kPeNoSignature;  // "PE\0\0"
  pe->machine = ReadLe16(head + at + 4);
  pe->sections = ReadLe16(head + at + 6);
  pe->optionalSize = ReadLe16(head + at + 20);
  const uint32_t opt = at + 24;
  if (opt <= size - 2) pe->optionalMagic = ReadLe16(head + opt);
  // The CheckSum at 64 of the optional header; the data directories at 96
  // (PE32) or 112 (PE32+), led by their count; the certificate table's
  // entry is the fifth.
  if (opt + 68 <= size) pe->checkSumAt = opt + 64;
  const uint32_t directories = pe->optionalMagic == 0x20B ? 112 : 96;
  if (pe->checkSumAt && opt + directories + 40 <= size && directories + 40 <= pe->optionalSize &&
      ReadLe32(head + opt + directories - 4) > 4) {
    pe->certEntryAt = opt + directories + 4 * 8;
  }
  // Both sizes are 16 bits: the table's end cannot overflow.
  pe->tableEnd = opt + pe->optionalSize + pe->sections * 40;
  if (pe->tableEnd > size) return kPeTableOutside;
  for (uint32_t i = 0; i < pe->sections; ++i) {
    const uint8_t* section = head + opt + pe->optionalSize + i * 40;
    const uint32_t rawSize = ReadLe32(section + 16);
    const uint64_t rawEnd = (uint64_t)ReadLe32(section + 20) + rawSize;
    if (rawSize && rawEnd > pe->rawEnd) pe->rawEnd = rawEnd;
  }
  return kPeSound;
}

uint32_t StubImageLength(const uint8_t* head, uint32_t headSize, uint64_t fileSize) {
  PeHeaders pe;
  if (ReadPeHeaders(head, headSize < kImageHeadSize ? headSize : kImageHeadSize, &pe) ||
      pe.sections == 0 || pe.rawEnd <= pe.tableEnd || pe.rawEnd > fileSize ||
      pe.rawEnd > 0xFFFFFFFFu) {
    return 0;
  }
  return (uint32_t)pe.rawEnd;
}

int SignedFieldsOf(const uint8_t* head, uint32_t size, uint32_t* checkSumAt,
                   uint32_t* certEntryAt) {
  PeHeaders pe;
  const uint32_t damage = ReadPeHeaders(head, size, &pe);
  *checkSumAt = pe.checkSumAt;
  *certEntryAt = pe.certEntryAt;
  return (damage == kPeSound || damage == kPeTableOutside) && pe.checkSumAt != 0;
}
