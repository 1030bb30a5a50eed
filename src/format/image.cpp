// The format, found: where the stub image ends by its own PE headers, so
// that the archive after it can be read and the image alone copied.
#include "src/format/image.h"

#include "src/format/entry.h"

uint32_t StubImageLength(const uint8_t* head, uint32_t headSize, uint64_t fileSize) {
  if (headSize > kImageHeadSize) headSize = kImageHeadSize;
  if (headSize < 64 || head[0] != 'M' || head[1] != 'Z') return 0;
  const uint32_t pe = ReadLe32(head + 0x3C);
  if (pe > headSize - 24 || ReadLe32(head + pe) != 0x00004550) return 0;  // "PE\0\0"
  const uint32_t sections = ReadLe16(head + pe + 6);
  // Both sizes are 16 bits: the table's end cannot overflow.
  const uint32_t table = pe + 24 + ReadLe16(head + pe + 20);
  const uint32_t tableEnd = table + sections * 40;
  if (sections == 0 || tableEnd > headSize) return 0;
  uint64_t end = 0;
  for (uint32_t i = 0; i < sections; ++i) {
    const uint8_t* section = head + table + i * 40;
    const uint32_t rawSize = ReadLe32(section + 16);
    const uint64_t rawEnd = (uint64_t)ReadLe32(section + 20) + rawSize;
    if (rawSize && rawEnd > end) end = rawEnd;
  }
  if (end <= tableEnd || end > fileSize || end > 0xFFFFFFFFu) return 0;
  return (uint32_t)end;
}

int SignedFieldsOf(const uint8_t* head, uint32_t size, uint32_t* checkSumAt,
                   uint32_t* certEntryAt) {
  if (size < 92 || head[0] != 'M' || head[1] != 'Z') return 0;
  const uint32_t pe = ReadLe32(head + 0x3C);
  // The optional header's CheckSum at 64, within head.
  if (pe > size - 92 || ReadLe32(head + pe) != 0x00004550) return 0;  // "PE\0\0"
  // The data directories at 96 (PE32) or 112 (PE32+), led by their count;
  // the certificate table's entry is the fifth.
  const uint32_t opt = pe + 24;
  const uint32_t directories = opt + (ReadLe16(head + opt) == 0x20B ? 112 : 96);
  *checkSumAt = opt + 64;
  *certEntryAt = directories <= size - 40 && ReadLe32(head + directories - 4) > 4
                     ? directories + 4 * 8
                     : 0;
  return 1;
}
