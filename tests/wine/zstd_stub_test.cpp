// The stub's build of libzstd (its decompression part, freestanding, with
// the size options) and of the LZMA SDK's decoder against the libraries
// as the maker's tool builds them: every frame and block of the corpus
// that the native build made and decoded (tests/differential/zstd_corpus.h)
// goes through ZstdDecodeFrom, or the block decoder of its method, as the
// stub compiles it. This program links the stub's builds alone: the two
// builds define the same symbols.
#include <gtest/gtest.h>

#include <cstdlib>

#include "src/format/codec.h"
#include "tests/differential/zstd_corpus.h"

namespace {

void Write(void* context, const uint8_t* data, uint32_t size) {
  CorpusBytes* out = static_cast<CorpusBytes*>(context);
  out->insert(out->end(), data, data + size);
}

void* Take(void*, size_t size) { return std::malloc(size); }
void Give(void*, void* block) { std::free(block); }

std::string Difference(const CorpusBytes& got, const CorpusBytes& want) {
  const size_t common = std::min(got.size(), want.size());
  const size_t at = std::mismatch(got.begin(), got.begin() + common, want.begin()).first - got.begin();
  return std::to_string(got.size()) + " bytes against " + std::to_string(want.size()) +
         ", the first difference at " + std::to_string(at);
}

// The same damage, but that the library may find a damaged frame's data
// wrong as it decodes or only by its checksum: where it notices is no
// part of the format, and differs between 32- and 64-bit builds.
bool SameDamage(uint32_t got, uint32_t want) {
  const auto refused = [](uint32_t damage) {
    return damage == kZstdCorrupt || damage == kZstdChecksumWrong;
  };
  return got == want || (refused(got) && refused(want));
}

}  // namespace

TEST(ZstdStub, DecodesAsTheLibraryBuiltNormallyDoes) {
  ZstdCorpus corpus;
  ASSERT_TRUE(ReadZstdCorpus(VL_ZSTD_CORPUS, &corpus))
      << VL_ZSTD_CORPUS << " is missing or damaged: the native build writes it";
  // One decoder for all, as each of setup's decoding threads keeps one
  // from entry to entry, and its read buffer of setup's size.
  ZstdSlot slot = {};
  slot.memory = {Take, Give, nullptr};
  CorpusBytes buffer(kStreamChunk);
  for (const ZstdCorpusCase& c : corpus.cases) {
    const CorpusBytes stream = ZstdCorpusStream(corpus, c);
    MemoryStream in = {&stream, 0};
    CorpusBytes out;
    const ByteSource source = {ReadMemoryStream, &in, buffer.data(), uint32_t(buffer.size())};
    const ByteSink sink = {Write, &out};
    const uint32_t result = ZstdDecodeFrom(&source, uint32_t(stream.size()), c.expected, &slot, &sink);
    if (c.checkVerdict != kZstdSound) {
      EXPECT_EQ(result, c.checkVerdict) << c.label << ": our checks refuse it first";
    } else if (c.decoded != kZstdCorpusRefused) {
      EXPECT_EQ(result, 0u) << c.label << ": the native library decodes it";
      const CorpusBytes& want = corpus.blobs[c.decoded];
      EXPECT_TRUE(out == want) << c.label << ": " << Difference(out, want);
    } else {
      EXPECT_NE(result, 0u) << c.label << ": the native library refuses it";
    }
  }
  ZstdRelease(&slot);
}

// Each block case, of both methods, through the same driver the native
// build ran: the same damage (SameDamage), and the same files ended sound
// with the same bytes.
TEST(ZstdStub, DecodesBlocksAsTheLibraryBuiltNormallyDoes) {
  ZstdCorpus corpus;
  ASSERT_TRUE(ReadZstdCorpus(VL_ZSTD_CORPUS, &corpus))
      << VL_ZSTD_CORPUS << " is missing or damaged: the native build writes it";
  ASSERT_FALSE(corpus.blocks.empty());
  ZstdSlot slot = {};
  slot.memory = {Take, Give, nullptr};
  LzmaSlot lzma = {};
  lzma.memory = {Take, Give, nullptr};
  CorpusBytes buffer(kStreamChunk);
  bool lzmaSeen = false;
  for (const ZstdCorpusBlockCase& c : corpus.blocks) {
    lzmaSeen = lzmaSeen || c.method == kMethodLzmaBlock;
    const ZstdCorpusBlockResult got = DecodeZstdCorpusBlock(
        ZstdCorpusStream(corpus, c), c.sizes, c.entriesAfter, c.method, {&slot, &lzma}, &buffer);
    EXPECT_TRUE(got.inOrder) << c.label << ": the files came out of order";
    EXPECT_TRUE(SameDamage(got.damage, c.damage))
        << c.label << ": damage " << got.damage << " against " << c.damage;
    EXPECT_EQ(got.soundFiles, c.soundFiles) << c.label << ": files ended sound";
    const CorpusBytes& blob = corpus.blobs[c.decoded];
    const CorpusBytes want(blob.begin(), blob.begin() + c.decodedSize);
    EXPECT_TRUE(got.bytes == want) << c.label << ": " << Difference(got.bytes, want);
  }
  EXPECT_TRUE(lzmaSeen) << "the corpus holds no LZMA block";
  ZstdRelease(&slot);
  LzmaRelease(&lzma);
}
