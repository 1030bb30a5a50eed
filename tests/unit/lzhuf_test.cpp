#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/format/entry.h"
#include "src/format/lzhuf.h"
#include "tools/vlpack/codec/lzhuf_encode.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadVector(const std::string& name) {
  std::ifstream file(std::string(LZHUF_VECTORS_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(file) << name;
  return Bytes(std::istreambuf_iterator<char>(file), {});
}

// Collects what the decoder hands out, and the size of every write.
struct Collected {
  Bytes data;
  std::vector<uint32_t> writes;
};

void Collect(void* context, const uint8_t* data, uint32_t size) {
  Collected* c = static_cast<Collected*>(context);
  c->data.insert(c->data.end(), data, data + size);
  c->writes.push_back(size);
}

// Copies bytes to the very end of a readable page that is followed by an
// inaccessible one, so any read past them faults.
class GuardedCopy {
 public:
  explicit GuardedCopy(const Bytes& bytes) {
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    size_ = (bytes.size() + page - 1) / page * page + page;
    base_ = static_cast<uint8_t*>(
        mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    EXPECT_NE(base_, MAP_FAILED);
    EXPECT_EQ(mprotect(base_ + size_ - page, page, PROT_NONE), 0);
    data_ = base_ + size_ - page - bytes.size();
    std::copy(bytes.begin(), bytes.end(), data_);
  }
  ~GuardedCopy() { munmap(base_, size_); }
  const uint8_t* data() const { return data_; }

 private:
  uint8_t* base_;
  uint8_t* data_;
  size_t size_;
};

struct Decoded {
  uint32_t result;
  Collected out;
};

// Decodes a stream placed right before a guard page.
Decoded Decode(const Bytes& stream, uint32_t unpackedSize) {
  GuardedCopy guarded(stream);
  Bytes work(kLzhufWorkSize);
  Decoded d;
  ByteSink sink = {Collect, &d.out};
  d.result = LzhufDecode(guarded.data(), (uint32_t)stream.size(), unpackedSize,
                         reinterpret_cast<LzhufWork*>(work.data()), &sink);
  return d;
}

// The write sizes the decoder must produce for n bytes: full blocks of
// 4,095, then one final write of the rest, which may be empty.
std::vector<uint32_t> ExpectedWrites(size_t n) {
  std::vector<uint32_t> writes(n / 4095, 4095);
  writes.push_back((uint32_t)(n % 4095));
  return writes;
}

const char* const kVectors[] = {"empty.bin", "one.bin",  "spaces.txt", "run.bin",    "4094.bin",
                                "4095.bin",  "4096.bin", "gpl3.txt",   "text1m.txt", "pe1m.bin"};

TEST(LzhufDecode, ReferenceVectorsDecodeExactly) {
  for (const char* name : kVectors) {
    SCOPED_TRACE(name);
    Bytes expected = ReadVector(name);
    Bytes file = ReadVector(std::string(name) + ".lzh");
    ASSERT_GE(file.size(), 4u);
    Decoded d = Decode(Bytes(file.begin() + 4, file.end()), ReadLe32(file.data()));
    EXPECT_EQ(d.result, 0u);
    EXPECT_TRUE(d.out.data == expected);
    EXPECT_EQ(d.out.writes, ExpectedWrites(expected.size()));
  }
}

TEST(LzhufDecode, WritesFullBlocksOf4095ThenTheRest) {
  struct Case {
    const char* name;
    std::vector<uint32_t> writes;
  };
  const Case cases[] = {
      {"empty.bin", {0}},  // the empty final write still happens
      {"4094.bin", {4094}},
      {"4095.bin", {4095, 0}},
      {"4096.bin", {4095, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = ReadVector(std::string(c.name) + ".lzh");
    Decoded d = Decode(Bytes(file.begin() + 4, file.end()), ReadLe32(file.data()));
    EXPECT_EQ(d.out.writes, c.writes);
  }
}

// An entry body as the archive stores it, from its size field on.
Bytes MakeEntryBody(const std::string& name, const Bytes& original, const Bytes& stream) {
  const uint32_t base = kEntryBodyStart, n = (uint32_t)name.size();
  Bytes body(kEntryFixedSize - base + n + stream.size());
  WriteLe32(body.data(), (uint32_t)(kEntryFixedSize + n + stream.size()));
  WriteLe16(&body[kDosDateOffset - base], 0x5A21);
  WriteLe16(&body[kDosTimeOffset - base], 0x6000);
  body[kAttributeOffset - base] = 0x20;
  body[kNameLengthOffset - base] = (uint8_t)n;
  std::copy(name.begin(), name.end(), &body[kNameOffset - base]);
  WriteLe32(&body[kNameOffset + n - base], (uint32_t)original.size());
  std::copy(stream.begin(), stream.end(), body.begin() + (kEntryFixedSize + n - base));
  return body;
}

Decoded DecodeBody(const Bytes& body) {
  GuardedCopy guarded(body);
  Bytes work(kLzhufWorkSize);
  Decoded d;
  ByteSink sink = {Collect, &d.out};
  d.result = DecodeEntry(guarded.data(), reinterpret_cast<LzhufWork*>(work.data()), &sink);
  return d;
}

TEST(LzhufDecode, DecodeEntryFindsSizeAndStreamAfterTheName) {
  Bytes original = ReadVector("gpl3.txt");
  Bytes file = ReadVector("gpl3.txt.lzh");
  Bytes stream(file.begin() + 4, file.end());
  for (std::string name : {std::string(), std::string("docs\\COPYING.txt"), std::string(255, 'x')}) {
    SCOPED_TRACE(name.size());
    Decoded d = DecodeBody(MakeEntryBody(name, original, stream));
    EXPECT_EQ(d.result, 0u);
    EXPECT_TRUE(d.out.data == original);
  }
}

TEST(LzhufDecode, DecodeEntryRefusesAnEntryTooShortForItsFields) {
  // Entry sizes below 18 + n leave no room for the unpacked size: nothing
  // is read past the body and nothing is written.
  Bytes body = MakeEntryBody("name", Bytes(10, 'a'), Bytes());
  for (uint32_t entrySize : {0u, 4u, 13u, 17u, 21u}) {
    SCOPED_TRACE(entrySize);
    Bytes shortBody(body.begin(), body.begin() + (entrySize > 4 ? entrySize - 4 : 4));
    WriteLe32(shortBody.data(), entrySize);
    Decoded d = DecodeBody(shortBody);
    EXPECT_EQ(d.result, kLzhufReadPastEnd);
    EXPECT_TRUE(d.out.writes.empty());
  }
}

TEST(LzhufDecode, TruncatedStreamsStayInsideAndSayTheyRanOut) {
  // Every cut of a real stream: the decoder reads zeros past the end (the
  // guard page faults otherwise), still stops at the unpacked size, and
  // reports that the code needed bits that were not there.
  Bytes original = ReadVector("gpl3.txt");
  Bytes file = ReadVector("gpl3.txt.lzh");
  Bytes stream(file.begin() + 4, file.end());
  for (size_t cut = 0; cut < stream.size(); cut += 97) {
    SCOPED_TRACE(cut);
    Decoded d = Decode(Bytes(stream.begin(), stream.begin() + cut), (uint32_t)original.size());
    EXPECT_EQ(d.out.data.size(), original.size());
    EXPECT_TRUE(d.result & kLzhufReadPastEnd);
  }
}

TEST(LzhufDecode, StreamEndingOnTheLastByteIsNotReadPastTheEnd) {
  // The reader's look-ahead fetch past the last byte is not a fault.
  Bytes data(1000);
  for (size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)(i * 7 + i / 13);
  Bytes stream = LzhufEncode(data.data(), data.size());
  Decoded d = Decode(stream, (uint32_t)data.size());
  EXPECT_EQ(d.result, 0u);
  EXPECT_TRUE(d.out.data == data);
}

TEST(LzhufDecode, MatchRunningPastTheUnpackedSizeIsCut) {
  // 'a' then one match of 60 copies: the stream holds 61 bytes.
  Bytes data(61, 'a');
  Bytes stream = LzhufEncode(data.data(), data.size());
  struct Case {
    uint32_t unpackedSize;
    uint32_t result;
  };
  const Case cases[] = {{61, 0}, {1, 0}, {2, kLzhufOverrun}, {30, kLzhufOverrun}, {60, kLzhufOverrun}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unpackedSize);
    Decoded d = Decode(stream, c.unpackedSize);
    EXPECT_EQ(d.result, c.result);
    EXPECT_EQ(d.out.data, Bytes(c.unpackedSize, 'a'));
  }
}

TEST(LzhufDecode, GarbageNeverEscapesTheBlockOrTheSize) {
  std::mt19937 rng(20240601);
  for (int round = 0; round < 300; round++) {
    Bytes stream(rng() % 3000);
    for (uint8_t& b : stream) b = (uint8_t)rng();
    uint32_t unpackedSize = rng() % 70000;
    Decoded d = Decode(stream, unpackedSize);
    ASSERT_EQ(d.out.data.size(), unpackedSize) << round;
    ASSERT_EQ(d.out.writes, ExpectedWrites(unpackedSize)) << round;
  }
}

// Inputs that stress the encoder's window and the decoder's copies.
std::vector<std::pair<std::string, Bytes>> RoundTripInputs() {
  std::mt19937 rng(7);
  std::vector<std::pair<std::string, Bytes>> inputs;
  auto random = [&](size_t n) {
    Bytes b(n);
    for (uint8_t& x : b) x = (uint8_t)rng();
    return b;
  };
  for (size_t n : {1, 2, 3, 59, 60, 61, 4094, 4095, 4096, 4097, 70000}) {
    inputs.push_back({"random " + std::to_string(n), random(n)});
  }
  Bytes all(256 * 3);
  for (size_t i = 0; i < all.size(); i++) all[i] = (uint8_t)i;
  inputs.push_back({"all byte values", all});
  inputs.push_back({"run of zeros", Bytes(100000, 0)});
  inputs.push_back({"run of spaces", Bytes(9000, ' ')});  // longer than the initial spaces
  Bytes lead(50, ' ');
  lead.insert(lead.end(), {'a', ' ', ' ', 'b'});
  inputs.push_back({"leading spaces", lead});
  // A block repeated at exactly the ring size, then just beyond it.
  for (size_t period : {4095, 4096, 4097}) {
    Bytes block = random(period), b;
    for (int i = 0; i < 4; i++) b.insert(b.end(), block.begin(), block.end());
    inputs.push_back({"period " + std::to_string(period), b});
  }
  // Short periods: overlapping matches of every distance below 8.
  Bytes periods;
  for (int p = 1; p <= 9; p++) {
    for (int i = 0; i < 300; i++) periods.push_back((uint8_t)('a' + i % p));
  }
  inputs.push_back({"short periods", periods});
  // Fibonacci-skewed byte counts: the deepest adaptive codes, many rebuilds.
  Bytes skewed;
  uint32_t f[2] = {1, 1};
  for (int s = 0; s < 24; s++) {
    skewed.insert(skewed.end(), f[s & 1] + 0u, (uint8_t)(s * 11));
    f[s & 1] = f[0] + f[1];
  }
  std::shuffle(skewed.begin(), skewed.end(), rng);
  inputs.push_back({"skewed", skewed});
  Bytes text = ReadVector("gpl3.txt");
  Bytes pe = ReadVector("pe1m.bin");
  Bytes mixed(text.begin(), text.end());
  mixed.insert(mixed.end(), pe.begin(), pe.begin() + 50000);
  mixed.insert(mixed.end(), text.begin(), text.end());
  inputs.push_back({"text, binary, text", mixed});
  return inputs;
}

TEST(LzhufEncode, RoundTripsThroughTheDecoder) {
  for (auto mode : {LzhufEncodeMode::Default, LzhufEncodeMode::Best}) {
    for (const auto& [name, data] : RoundTripInputs()) {
      SCOPED_TRACE(name + (mode == LzhufEncodeMode::Best ? " (best)" : ""));
      Bytes stream = LzhufEncode(data.data(), data.size(), mode);
      Decoded d = Decode(stream, (uint32_t)data.size());
      EXPECT_EQ(d.result, 0u);
      EXPECT_TRUE(d.out.data == data);
    }
  }
}

TEST(LzhufEncode, EmptyInputGivesEmptyStreamAndFileHasSizePrefix) {
  EXPECT_TRUE(LzhufEncode(nullptr, 0).empty());
  Bytes data = ReadVector("spaces.txt");
  Bytes stream = LzhufEncode(data.data(), data.size());
  Bytes file = LzhufEncodeFile(data.data(), data.size());
  ASSERT_EQ(file.size(), stream.size() + 4);
  EXPECT_EQ(ReadLe32(file.data()), data.size());
  EXPECT_TRUE(std::equal(stream.begin(), stream.end(), file.begin() + 4));
}

TEST(LzhufEncode, NoLargerThanTheReferenceEncoder) {
  for (const char* name : {"text1m.txt", "pe1m.bin"}) {
    SCOPED_TRACE(name);
    Bytes data = ReadVector(name);
    size_t reference = ReadVector(std::string(name) + ".lzh").size() - 4;
    Bytes normal = LzhufEncode(data.data(), data.size());
    Bytes best = LzhufEncode(data.data(), data.size(), LzhufEncodeMode::Best);
    EXPECT_LE(normal.size(), reference);
    EXPECT_LE(best.size(), reference * 97 / 100);
    for (const Bytes* stream : {&normal, &best}) {
      Decoded d = Decode(*stream, (uint32_t)data.size());
      EXPECT_EQ(d.result, 0u);
      EXPECT_TRUE(d.out.data == data);
    }
  }
}



// The stream read in chunks: the source hands out `step` bytes a call at
// most, however much room the decoder offers.
struct ChunkSource {
  const Bytes* stream;
  size_t at = 0;
  uint32_t step;
};

uint32_t ReadChunk(void* context, uint8_t* buffer, uint32_t size) {
  ChunkSource* source = static_cast<ChunkSource*>(context);
  uint32_t n = size;
  if (n > source->stream->size() - source->at) n = (uint32_t)(source->stream->size() - source->at);
  std::copy(source->stream->begin() + source->at, source->stream->begin() + source->at + n, buffer);
  source->at += n;
  return n;
}

Decoded DecodeInChunks(const Bytes& stream, uint32_t unpackedSize, uint32_t capacity) {
  Bytes buffer(capacity), work(kLzhufWorkSize);
  ChunkSource chunks{&stream, 0, capacity};
  ByteSource source = {ReadChunk, &chunks, buffer.data(), capacity};
  Decoded d;
  ByteSink sink = {Collect, &d.out};
  d.result = LzhufDecodeFrom(&source, (uint32_t)stream.size(), unpackedSize,
                             reinterpret_cast<LzhufWork*>(work.data()), &sink);
  return d;
}

TEST(LzhufDecode, StreamReadInPiecesDecodesAsInMemory) {
  for (const char* name : {"one.bin", "run.bin", "4096.bin", "gpl3.txt", "pe1m.bin"}) {
    const Bytes original = ReadVector(name);
    const Bytes file = ReadVector(std::string(name) + ".lzh");
    const Bytes stream(file.begin() + 4, file.end());
    for (uint32_t capacity : {16u, 17u, 4099u, 65536u}) {
      SCOPED_TRACE(std::string(name) + " in chunks of " + std::to_string(capacity));
      Decoded d = DecodeInChunks(stream, (uint32_t)original.size(), capacity);
      EXPECT_EQ(d.result, 0u);
      EXPECT_EQ(d.out.data, original);
    }
    // Cut short, or with a byte the code never reaches.
    Bytes cut(stream.begin(), stream.end() - 1), longer = stream;
    longer.push_back(0);
    EXPECT_TRUE(DecodeInChunks(cut, (uint32_t)original.size(), 17).result & kLzhufReadPastEnd) << name;
    EXPECT_EQ(DecodeInChunks(longer, (uint32_t)original.size(), 17).result, kLzhufSpareBytes) << name;
  }
}

TEST(LzhufEncode, StreamInOddPiecesMatchesTheWholeInput) {
  // Three megabytes cross the encoder's window several times.
  Bytes input;
  for (const char* name : {"pe1m.bin", "text1m.txt", "pe1m.bin"}) {
    Bytes part = ReadVector(name);
    input.insert(input.end(), part.begin(), part.end());
  }
  for (LzhufEncodeMode mode : {LzhufEncodeMode::Default, LzhufEncodeMode::Best}) {
    const Bytes whole = LzhufEncode(input.data(), input.size(), mode);
    std::mt19937 random(11);
    size_t at = 0;
    LzhufReader read = [&](uint8_t* buffer, size_t room) {
      size_t n = std::min<size_t>({room, input.size() - at, 1 + random() % 70000});
      std::copy(input.begin() + at, input.begin() + at + n, buffer);
      at += n;
      return n;
    };
    Bytes pieces;
    LzhufWriter write = [&](const uint8_t* data, size_t size) { pieces.insert(pieces.end(), data, data + size); };
    EXPECT_EQ(LzhufEncodeStream(read, write, mode), input.size());
    EXPECT_EQ(pieces, whole);
  }
}

}  // namespace

TEST(LzhufDecode, UnpackedSizeBeyondWhatAStreamCanHoldIsCaught) {
  // The densest stream there is, one byte value repeated: well inside the
  // bound that setup holds every entry to before it writes anything.
  Bytes data(1 << 20, 'z');
  Bytes stream = LzhufEncode(data.data(), data.size());
  EXPECT_TRUE(UnpackedSizeFits((uint32_t)data.size(), (uint32_t)stream.size()));
  EXPECT_LT(data.size() / stream.size(), 64u);
  for (uint32_t s : {0u, 1u, 1000u, 0x3FFFFFEu}) {
    EXPECT_TRUE(UnpackedSizeFits(s * 64 + 64, s)) << s;
    EXPECT_FALSE(UnpackedSizeFits(s * 64 + 65, s)) << s;
  }
  EXPECT_TRUE(UnpackedSizeFits(0, 0));
  EXPECT_TRUE(UnpackedSizeFits(0xFFFFFFFF, 0x4000000));
}
