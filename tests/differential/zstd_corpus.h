// The corpus that the stub's builds of libzstd and of the LZMA SDK's
// decoder are held to: frames and blocks of both block methods made and
// decoded natively by the libraries as the maker's tool builds them
// (tests/differential/zstd_corpus.cpp), decoded again under Wine by
// ZstdDecodeFrom and DecodeZstdCorpusBlock over the stub's builds
// (tests/wine/zstd_stub_test.cpp).
//
// A damaged frame or block is kept as an edit of the sound stream it came
// from, so the file stays the size of its sound streams and inputs. One
// file, numbers little-endian (the build writes it afresh: no reader of
// another version's file is kept):
//   "VLZSTDC3"
//   u32 count, then each blob: u32 size, its bytes
//   u32 count, then each case:
//     u16 size, the label
//     u32 the unpacked size the entry states
//     u32 blob of the sound frame, u32 its bytes kept,
//     u32 offset of a byte flipped, u8 the flip's mask (0: none),
//     u8 size, bytes appended
//     u32 blob of what the native library decoded, or kZstdCorpusRefused
//     u32 what our checks say before the library sees the case: the
//         stream's layout, then the frame's header (ZstdDamage)
//   u32 count, then each block case (src/format/zstd_block.h):
//     u16 size, the label
//     u32 the block's method: kMethodBlock or kMethodLzmaBlock
//     u32 blob of the sound block's stream, u32 its bytes kept,
//     u32 offset of a byte flipped, u8 the flip's mask (0: none),
//     u8 size, bytes appended
//     u32 the entries after the block's first (entriesAfter)
//     u32 count, then u32 each: the unpacked size file index i's entry
//         states (what begin answers; the first is the first entry's)
//     u32 what the native decode returned: 0, ZstdBlockDamageOf a kind,
//         or the frame's damage
//     u32 the files ended sound, u32 the blob whose first bytes are
//         theirs back to back, u32 the number of those bytes
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "src/format/entry.h"
#include "src/format/lzma_decode.h"
#include "src/format/zstd_decode.h"

using CorpusBytes = std::vector<uint8_t>;

// A stream held in memory, handed out as a file gives it to the decoder
// (a StreamRead): whole reads up to its end.
struct MemoryStream {
  const CorpusBytes* bytes;
  size_t pos;
};

inline uint32_t ReadMemoryStream(void* context, uint8_t* buffer, uint32_t size) {
  MemoryStream* stream = static_cast<MemoryStream*>(context);
  const size_t n = std::min<size_t>(size, stream->bytes->size() - stream->pos);
  std::copy_n(stream->bytes->data() + stream->pos, n, buffer);
  stream->pos += n;
  return uint32_t(n);
}

// The native library refused the case, or decoded it to another size.
const uint32_t kZstdCorpusRefused = 0xFFFFFFFF;

struct ZstdCorpusCase {
  std::string label;
  uint32_t expected = 0;
  uint32_t frame = 0;
  uint32_t keep = 0;
  uint32_t flipAt = 0;
  uint8_t flipMask = 0;
  CorpusBytes appended;
  uint32_t decoded = kZstdCorpusRefused;
  uint32_t checkVerdict = 0;
};

// What a block's decoder handed out: the files ended sound, their bytes
// back to back, and the damage it returned.
struct ZstdCorpusBlockResult {
  uint32_t damage = 0;
  uint32_t soundFiles = 0;
  CorpusBytes bytes;
  // The callbacks came as the decoder promises: files begun in order, each
  // ended before the next, nothing after a file ended unsound.
  bool inOrder = true;
};

struct ZstdCorpusBlockCase {
  std::string label;
  uint32_t method = kMethodBlock;
  uint32_t frame = 0;  // the blob of the sound block's stream
  uint32_t keep = 0;
  uint32_t flipAt = 0;
  uint8_t flipMask = 0;
  CorpusBytes appended;
  uint32_t entriesAfter = 0;
  std::vector<uint32_t> sizes;
  // What the native decode gave: its damage and the files ended sound,
  // whose bytes are the first decodedSize of blob decoded.
  uint32_t damage = 0;
  uint32_t soundFiles = 0;
  uint32_t decoded = 0;
  uint32_t decodedSize = 0;
};

struct ZstdCorpus {
  std::vector<CorpusBytes> blobs;
  std::vector<ZstdCorpusCase> cases;
  std::vector<ZstdCorpusBlockCase> blocks;
};

// The bytes of a case (of either kind): its sound stream, cut, flipped and
// extended.
template <typename Case>
inline CorpusBytes ZstdCorpusStream(const ZstdCorpus& corpus, const Case& c) {
  const CorpusBytes& frame = corpus.blobs[c.frame];
  CorpusBytes out(frame.begin(), frame.begin() + c.keep);
  if (c.flipMask) out[c.flipAt] ^= c.flipMask;
  out.insert(out.end(), c.appended.begin(), c.appended.end());
  return out;
}

namespace zstd_corpus_io {

const char kMagic[8] = {'V', 'L', 'Z', 'S', 'T', 'D', 'C', '3'};

inline void Put(CorpusBytes* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(uint8_t(value >> (8 * i)));
}

inline void PutBytes(CorpusBytes* out, const uint8_t* data, size_t size) {
  out->insert(out->end(), data, data + size);
}

// Reads forward through a loaded file; false once a read would pass its end.
struct Reader {
  const CorpusBytes& file;
  size_t pos = 0;
  bool Get(uint32_t* value, int bytes) {
    if (file.size() - pos < size_t(bytes)) return false;
    *value = 0;
    for (int i = 0; i < bytes; ++i) *value |= uint32_t(file[pos++]) << (8 * i);
    return true;
  }
  bool GetBytes(uint32_t size, const uint8_t** data) {
    if (file.size() - pos < size) return false;
    *data = file.data() + pos;
    pos += size;
    return true;
  }
};

struct BlockRun {
  const std::vector<uint32_t>* sizes = nullptr;
  ZstdCorpusBlockResult* result = nullptr;
  CorpusBytes file;  // the open file's bytes so far
  uint32_t next = 0;  // the index the next begin must name
  bool open = false, stopped = false;
};

inline uint32_t BeginBlockFile(void* context, uint32_t index) {
  BlockRun* run = static_cast<BlockRun*>(context);
  if (run->open || run->stopped || index != run->next) run->result->inOrder = false;
  run->next = index + 1;
  run->open = true;
  run->file.clear();
  return index < run->sizes->size() ? (*run->sizes)[index] : 0;
}

inline void WriteBlockFile(void* context, const uint8_t* data, uint32_t size) {
  BlockRun* run = static_cast<BlockRun*>(context);
  if (!run->open) run->result->inOrder = false;
  PutBytes(&run->file, data, size);
}

inline void EndBlockFile(void* context, uint32_t index, int sound) {
  BlockRun* run = static_cast<BlockRun*>(context);
  if (!run->open || index + 1 != run->next) run->result->inOrder = false;
  run->open = false;
  if (!sound) {
    run->stopped = true;
    return;
  }
  ++run->result->soundFiles;
  PutBytes(&run->result->bytes, run->file.data(), run->file.size());
}

}  // namespace zstd_corpus_io

// The decoders a block case needs, one of each method.
struct CorpusSlots {
  ZstdSlot* zstd;
  LzmaSlot* lzma;
};

// Decodes a block's stream of method as setup does: its table, then its
// frame through a source whose buffer is setup's piece, the files' sizes
// as their entries state them (sizes[0] the first's). The same code runs
// over either build of the libraries.
inline ZstdCorpusBlockResult DecodeZstdCorpusBlock(const CorpusBytes& stream,
                                                   const std::vector<uint32_t>& sizes,
                                                   uint32_t entriesAfter, uint32_t method,
                                                   const CorpusSlots& slots,
                                                   CorpusBytes* buffer) {
  using namespace zstd_corpus_io;
  ZstdCorpusBlockResult result;
  BlockRun run;
  run.sizes = &sizes;
  run.result = &result;
  MemoryStream in = {&stream, 0};
  const ByteSource source = {ReadMemoryStream, &in, buffer->data(), uint32_t(buffer->size())};
  ZstdBlock block;
  uint32_t got = 0;
  const bool lzma = method == kMethodLzmaBlock;
  const uint32_t size = uint32_t(stream.size()), first = sizes.empty() ? 0 : sizes[0];
  result.damage = lzma ? LzmaReadBlockTable(&source, size, first, entriesAfter, &block, &got)
                       : ZstdReadBlockTable(&source, size, first, entriesAfter, &block, &got);
  if (!result.damage) {
    const BlockFiles files = {BeginBlockFile, WriteBlockFile, EndBlockFile, &run};
    result.damage = lzma ? LzmaDecodeBlockFrom(&source, &block, got, slots.lzma, &files)
                         : ZstdDecodeBlockFrom(&source, &block, got, slots.zstd, &files);
  }
  return result;
}

inline bool WriteZstdCorpus(const std::string& path, const ZstdCorpus& corpus) {
  using namespace zstd_corpus_io;
  CorpusBytes out(kMagic, kMagic + sizeof kMagic);
  Put(&out, uint32_t(corpus.blobs.size()), 4);
  for (const CorpusBytes& blob : corpus.blobs) {
    Put(&out, uint32_t(blob.size()), 4);
    PutBytes(&out, blob.data(), blob.size());
  }
  Put(&out, uint32_t(corpus.cases.size()), 4);
  for (const ZstdCorpusCase& c : corpus.cases) {
    Put(&out, uint32_t(c.label.size()), 2);
    PutBytes(&out, reinterpret_cast<const uint8_t*>(c.label.data()), c.label.size());
    for (uint32_t value : {c.expected, c.frame, c.keep, c.flipAt}) Put(&out, value, 4);
    Put(&out, c.flipMask, 1);
    Put(&out, uint32_t(c.appended.size()), 1);
    PutBytes(&out, c.appended.data(), c.appended.size());
    Put(&out, c.decoded, 4);
    Put(&out, c.checkVerdict, 4);
  }
  Put(&out, uint32_t(corpus.blocks.size()), 4);
  for (const ZstdCorpusBlockCase& c : corpus.blocks) {
    Put(&out, uint32_t(c.label.size()), 2);
    PutBytes(&out, reinterpret_cast<const uint8_t*>(c.label.data()), c.label.size());
    for (uint32_t value : {c.method, c.frame, c.keep, c.flipAt}) Put(&out, value, 4);
    Put(&out, c.flipMask, 1);
    Put(&out, uint32_t(c.appended.size()), 1);
    PutBytes(&out, c.appended.data(), c.appended.size());
    Put(&out, c.entriesAfter, 4);
    Put(&out, uint32_t(c.sizes.size()), 4);
    for (uint32_t size : c.sizes) Put(&out, size, 4);
    for (uint32_t value : {c.damage, c.soundFiles, c.decoded, c.decodedSize}) Put(&out, value, 4);
  }
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
  return std::fclose(file) == 0 && written;
}

// False for a file that is missing, cut short, or names a blob it lacks.
inline bool ReadZstdCorpus(const std::string& path, ZstdCorpus* corpus) {
  using namespace zstd_corpus_io;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  CorpusBytes data;
  uint8_t chunk[1 << 16];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) PutBytes(&data, chunk, n);
  std::fclose(file);
  Reader in{data};
  const uint8_t* bytes;
  uint32_t count, size;
  if (!in.GetBytes(sizeof kMagic, &bytes) || !std::equal(kMagic, kMagic + sizeof kMagic, bytes) ||
      !in.Get(&count, 4)) {
    return false;
  }
  corpus->blobs.clear();
  for (uint32_t i = 0; i < count; ++i) {
    if (!in.Get(&size, 4) || !in.GetBytes(size, &bytes)) return false;
    corpus->blobs.emplace_back(bytes, bytes + size);
  }
  if (!in.Get(&count, 4)) return false;
  corpus->cases.assign(count, ZstdCorpusCase());
  for (ZstdCorpusCase& c : corpus->cases) {
    uint32_t mask;
    if (!in.Get(&size, 2) || !in.GetBytes(size, &bytes)) return false;
    c.label.assign(reinterpret_cast<const char*>(bytes), size);
    if (!in.Get(&c.expected, 4) || !in.Get(&c.frame, 4) || !in.Get(&c.keep, 4) ||
        !in.Get(&c.flipAt, 4) || !in.Get(&mask, 1) || !in.Get(&size, 1) ||
        !in.GetBytes(size, &bytes)) {
      return false;
    }
    c.flipMask = uint8_t(mask);
    c.appended.assign(bytes, bytes + size);
    if (!in.Get(&c.decoded, 4) || !in.Get(&c.checkVerdict, 4)) return false;
    const bool known = c.frame < corpus->blobs.size() && c.keep <= corpus->blobs[c.frame].size() &&
                       (!c.flipMask || c.flipAt < c.keep) &&
                       (c.decoded == kZstdCorpusRefused || c.decoded < corpus->blobs.size());
    if (!known) return false;
  }
  if (!in.Get(&count, 4)) return false;
  corpus->blocks.assign(count, ZstdCorpusBlockCase());
  for (ZstdCorpusBlockCase& c : corpus->blocks) {
    uint32_t mask, files;
    if (!in.Get(&size, 2) || !in.GetBytes(size, &bytes)) return false;
    c.label.assign(reinterpret_cast<const char*>(bytes), size);
    if (!in.Get(&c.method, 4) || !in.Get(&c.frame, 4) || !in.Get(&c.keep, 4) ||
        !in.Get(&c.flipAt, 4) || !in.Get(&mask, 1) || !in.Get(&size, 1) ||
        !in.GetBytes(size, &bytes)) {
      return false;
    }
    c.flipMask = uint8_t(mask);
    c.appended.assign(bytes, bytes + size);
    // Each size takes 4 bytes of the file: a count past them is damage,
    // not something to allocate for.
    if (!in.Get(&c.entriesAfter, 4) || !in.Get(&files, 4) || files > (data.size() - in.pos) / 4) {
      return false;
    }
    c.sizes.assign(files, 0);
    for (uint32_t& value : c.sizes) in.Get(&value, 4);
    if (!in.Get(&c.damage, 4) || !in.Get(&c.soundFiles, 4) || !in.Get(&c.decoded, 4) ||
        !in.Get(&c.decodedSize, 4)) {
      return false;
    }
    const bool known = StartsBlock(c.method) && c.frame < corpus->blobs.size() &&
                       c.keep <= corpus->blobs[c.frame].size() &&
                       (!c.flipMask || c.flipAt < c.keep) && c.decoded < corpus->blobs.size() &&
                       c.decodedSize <= corpus->blobs[c.decoded].size();
    if (!known) return false;
  }
  return in.pos == data.size();
}
