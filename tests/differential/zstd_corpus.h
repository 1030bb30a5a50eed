// The corpus that the stub's build of libzstd is held to: frames made and
// decoded natively by the library as the maker's tool builds it
// (tests/differential/zstd_corpus.cpp), decoded again under Wine by
// ZstdDecodeFrom over the stub's build (tests/wine/zstd_stub_test.cpp).
//
// A damaged frame is kept as an edit of the sound frame it came from, so
// the file stays the size of its sound frames and inputs. One file,
// numbers little-endian:
//   "VLZSTDC1"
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
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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

struct ZstdCorpus {
  std::vector<CorpusBytes> blobs;
  std::vector<ZstdCorpusCase> cases;
};

// The bytes of a case: its sound frame, cut, flipped and extended.
inline CorpusBytes ZstdCorpusStream(const ZstdCorpus& corpus, const ZstdCorpusCase& c) {
  const CorpusBytes& frame = corpus.blobs[c.frame];
  CorpusBytes out(frame.begin(), frame.begin() + c.keep);
  if (c.flipMask) out[c.flipAt] ^= c.flipMask;
  out.insert(out.end(), c.appended.begin(), c.appended.end());
  return out;
}

namespace zstd_corpus_io {

const char kMagic[8] = {'V', 'L', 'Z', 'S', 'T', 'D', 'C', '1'};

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

}  // namespace zstd_corpus_io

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
  return in.pos == data.size();
}
