// The format, found: where the stub image ends by its own PE headers, so
// that the archive after it can be read and the image alone copied.
#include "src/archive/image.h"

#include "src/archive/entry.h"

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
