// The stub's decoder on arbitrary entries: any entry size, name length,
// unpacked size and stream. The input is an entry from its date field on;
// the size field is put in front so that the block is exactly as long as it
// says, the way ExtractEntry reads it, in an allocation of exactly that size
// so that AddressSanitizer sees any read past it. The output must match the
// literal decoder in lzhuf_reference.h byte for byte, flag for flag, and
// leave in 4,095-byte writes.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "src/format/entry.h"
#include "src/format/lzhuf.h"
#include "tests/fuzz/lzhuf_reference.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

// Unpacked sizes beyond what the stream could plausibly yield are folded
// below that: past its stream the decoder runs on zero bits to the last
// byte, so a larger size only costs time (both decoders' time grows with
// it, and it was most of the target's). A real stream yields two or three
// bytes a byte, and a few kilobytes of zero bits reach well into that tail.
const uint32_t kZeroTail = 1024;
const uint32_t kBytesPerStreamByte = 4;
const uint32_t kMaxUnpacked = 1u << 20;
const uint32_t kWriteBlock = 4095;

struct Collected {
  std::vector<uint8_t> data;
  std::vector<uint32_t> writes;
};

void Collect(void* context, const uint8_t* data, uint32_t size) {
  Collected* c = static_cast<Collected*>(context);
  c->data.insert(c->data.end(), data, data + size);
  c->writes.push_back(size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
  if (inputSize > (1u << 24)) return 0;
  const uint32_t blockSize = (uint32_t)inputSize + 4;
  std::unique_ptr<uint8_t[]> block(new uint8_t[blockSize]);
  WriteLe32(block.get(), blockSize + kEntryBlockStart);
  if (inputSize) memcpy(block.get() + 4, input, inputSize);

  // Field offsets within the block, which starts at the entry-size field.
  const uint32_t nameLengthAt = kNameLengthOffset - kEntryBlockStart;
  const bool fits = blockSize >= kEntryFixedSize - kEntryBlockStart &&
                    blockSize + kEntryBlockStart >= kEntryFixedSize + block[nameLengthAt];
  if (fits) {
    const uint32_t n = block[nameLengthAt];
    uint8_t* unpacked = block.get() + kNameOffset - kEntryBlockStart + n;
    uint64_t streamSize = blockSize + kEntryBlockStart - kEntryFixedSize - n;
    uint64_t limit = kZeroTail + kBytesPerStreamByte * streamSize;
    if (limit > kMaxUnpacked) limit = kMaxUnpacked;
    uint32_t size = ReadLe32(unpacked);
    if (size > limit) WriteLe32(unpacked, (uint32_t)(size % (limit + 1)));
  }
  const std::vector<uint8_t> before(block.get(), block.get() + blockSize);

  EntryView view;
  const int parsed = ParseEntryBlock(block.get(), blockSize, &view);
  CHECK(parsed == (int)fits);
  if (parsed) {
    const uint8_t* end = block.get() + blockSize;
    CHECK(view.entrySize == blockSize + kEntryBlockStart);
    CHECK(view.nameLength == block[nameLengthAt]);
    CHECK(view.name == block.get() + kNameOffset - kEntryBlockStart);
    CHECK(view.name + view.nameLength + 4 == view.stream);
    CHECK(view.stream + view.streamSize == end);
    CHECK(view.unpackedSize <= kMaxUnpacked);
  }
  // The size field must agree with the block that was read.
  EntryView other;
  CHECK(!ParseEntryBlock(block.get(), blockSize - 1, &other));

  // Setup reads only an entry's head from its file and parses that with
  // the whole block's size: the same fields, nothing read past the head
  // (a copy of its own, so that an overread shows).
  const uint32_t headSize = std::min<uint32_t>(blockSize, kEntryFixedSize - kEntryBlockStart + 255);
  std::unique_ptr<uint8_t[]> head(new uint8_t[headSize]);
  memcpy(head.get(), block.get(), headSize);
  EntryView fromHead;
  CHECK(ParseEntryBlock(head.get(), blockSize, &fromHead) == parsed);
  if (parsed) {
    CHECK(fromHead.entrySize == view.entrySize && fromHead.unpackedSize == view.unpackedSize &&
          fromHead.streamSize == view.streamSize && fromHead.nameLength == view.nameLength &&
          fromHead.dosDate == view.dosDate && fromHead.dosTime == view.dosTime &&
          fromHead.attributes == view.attributes);
    CHECK(memcmp(fromHead.name, view.name, view.nameLength) == 0);
  }

  // Work memory full of rubbish: the decoder must set up all it reads.
  std::unique_ptr<uint8_t[]> work(new uint8_t[kLzhufWorkSize]);
  memset(work.get(), inputSize ? input[inputSize - 1] ^ 0xA5 : 0xA5, kLzhufWorkSize);
  Collected got;
  ByteSink sink = {Collect, &got};
  const uint32_t flags = DecodeEntry(block.get(), reinterpret_cast<LzhufWork*>(work.get()), &sink);

  CHECK(memcmp(before.data(), block.get(), blockSize) == 0);
  if (!parsed) {
    CHECK(got.writes.empty());
    return 0;
  }
  reference::Result want = reference::Decode(view.stream, view.streamSize, view.unpackedSize);
  CHECK(got.data.size() == view.unpackedSize);
  CHECK(got.data == want.out);
  CHECK(((flags & kLzhufOverrun) != 0) == want.overrun);
  CHECK(((flags & kLzhufReadPastEnd) != 0) == want.readPastEnd);
  CHECK((flags & ~(kLzhufOverrun | kLzhufReadPastEnd)) == 0);
  // Full blocks, then one final write of the rest, which may be empty.
  CHECK(!got.writes.empty());
  for (size_t i = 0; i + 1 < got.writes.size(); i++) CHECK(got.writes[i] == kWriteBlock);
  CHECK(got.writes.back() < kWriteBlock);
  return 0;
}
