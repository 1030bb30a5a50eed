// Writes the corpus (tests/differential/zstd_corpus.h) that the stub's
// build of libzstd is held to under Wine: inputs of each kind and of the
// sizes where the format's limits lie, packed at several levels with and
// without what setup demands of a frame, and sound frames damaged by
// flipped bits, cuts and appended bytes. For each, what the library as
// the tool builds it decodes, and what our own checks say first. Then
// blocks of several files as the tool packs them (ZstdEncodeBlock,
// LzmaEncodeBlock), sound and damaged, each with what the decoder handed
// out natively; an LZMA block's outcome is first held to the SDK's own
// one-call decoder of its stream.
//
//   zstd_corpus OUTPUT
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
extern "C" {
#include <LzmaDec.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>

#include "src/format/zstd_frame.h"
#include "tests/differential/zstd_corpus.h"
#include "tools/vlpack/codec/lzma_codec.h"
#include "tools/vlpack/codec/zstd_codec.h"

namespace {

using Bytes = CorpusBytes;

Bytes Text(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"setup", "the", "install", "directory", "of", "a",
                                       "Windows", "program", "file", "uninstall", "and", "to"};
  std::mt19937 random(seed);
  Bytes out;
  while (out.size() < size) {
    const char* word = kWords[random() % (sizeof kWords / sizeof *kWords)];
    out.insert(out.end(), word, word + std::char_traits<char>::length(word));
    out.push_back(random() % 9 ? ' ' : '\n');
  }
  out.resize(size);
  return out;
}

Bytes Noise(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes out(size);
  for (uint8_t& byte : out) byte = uint8_t(random());
  return out;
}

// Runs of one byte, up to a few KB long.
Bytes Runs(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes out;
  while (out.size() < size) out.insert(out.end(), 1 + random() % 4096, uint8_t(random()));
  out.resize(size);
  return out;
}

// Records as a program's tables hold them: a counter, small numbers,
// addresses near one another.
Bytes Binary(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes out;
  for (uint32_t index = 0; out.size() < size; ++index) {
    for (uint32_t value : {index, uint32_t(random() % 16), uint32_t(0x401000 + 8 * (random() % 512))}) {
      zstd_corpus_io::Put(&out, value, 4);
    }
  }
  out.resize(size);
  return out;
}

// Slices of 64 KB of each kind in turn, so one frame changes kind within
// and across its blocks.
Bytes Mixed(size_t size, uint32_t seed) {
  Bytes (*const kinds[])(size_t, uint32_t) = {Text, Noise, Runs, Binary};
  Bytes out;
  for (uint32_t slice = 0; out.size() < size; ++slice) {
    const Bytes part = kinds[slice % 4](size_t(1) << 16, seed + slice);
    out.insert(out.end(), part.begin(), part.end());
  }
  out.resize(size);
  return out;
}

struct Input {
  std::string name;
  Bytes data;
};

std::vector<Input> Inputs() {
  const size_t kBlock = 128 << 10;  // the most a block holds
  return {
      {"empty", {}},
      {"one byte", {'x'}},
      {"tiny text", Text(37, 1)},
      {"text 100 KB", Text(100000, 2)},
      {"binary 64 KB", Binary(64 << 10, 3)},
      {"noise 200 KB", Noise(200000, 4)},
      {"runs 300 KB", Runs(300000, 5)},
      {"zeros 1 MB", Bytes(1 << 20, 0)},
      {"text block - 1", Text(kBlock - 1, 6)},
      {"text block", Text(kBlock, 6)},
      {"text block + 1", Text(kBlock + 1, 6)},
      {"noise block", Noise(kBlock, 7)},
      {"noise block + 1", Noise(kBlock + 1, 7)},
      {"mixed 3 MB", Mixed(3 << 20, 8)},
  };
}

Bytes Compress(const Bytes& input, int level, bool checksum, bool contentSize) {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, level);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, checksum);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, contentSize);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_dictIDFlag, 0);
  Bytes out(ZSTD_compressBound(input.size()));
  const size_t size = ZSTD_compress2(cctx, out.data(), out.size(), input.data(), input.size());
  ZSTD_freeCCtx(cctx);
  if (ZSTD_isError(size)) {
    std::fprintf(stderr, "zstd_corpus: %s\n", ZSTD_getErrorName(size));
    std::exit(1);
  }
  out.resize(size);
  return out;
}

// What our own checks say before the library sees a byte of the stream,
// in ZstdDecodeFrom's order: its layout (one frame), then the frame header.
uint32_t Checks(const Bytes& stream, uint32_t expected) {
  const uint32_t size = uint32_t(stream.size());
  ZstdLayout layout;
  uint32_t verdict =
      ReadZstdLayout(stream.data(), std::min(size, kZstdPieceTableHead), size, expected, &layout);
  if (!verdict) verdict = CheckZstdPieceSizes(stream.data(), &layout, size);
  ZstdFrameHeader header;
  if (!verdict) {
    verdict = CheckZstdFrameHeader(stream.data(), std::min(size, kZstdMaxFrameHeader), expected, &header);
  }
  return verdict;
}

class Maker {
 public:
  // An input, a frame, or bytes the library decoded: its index.
  uint32_t AddBlob(Bytes bytes) {
    corpus_.blobs.push_back(std::move(bytes));
    return uint32_t(corpus_.blobs.size() - 1);
  }

  // One case: the native library's verdict and our checks'.
  void Add(ZstdCorpusCase c, uint32_t source) {
    const Bytes stream = ZstdCorpusStream(corpus_, c);
    // A buffer of the entry's size: a frame that decodes to fewer bytes is
    // as refused as one the library reports.
    Bytes out(std::max<size_t>(c.expected, 1));
    const size_t size = ZSTD_decompress(out.data(), c.expected, stream.data(), stream.size());
    if (!ZSTD_isError(size) && size == c.expected) {
      out.resize(size);
      c.decoded = out == corpus_.blobs[source] ? source : AddBlob(std::move(out));
    }
    c.checkVerdict = Checks(stream, c.expected);
    corpus_.cases.push_back(std::move(c));
  }

  // The frame whole, then flipped, cut and extended.
  void AddWithDamage(const std::string& label, uint32_t frame, uint32_t expected, uint32_t source,
                     bool damage) {
    const uint32_t size = uint32_t(corpus_.blobs[frame].size());
    ZstdCorpusCase whole;
    whole.label = label;
    whole.expected = expected;
    whole.frame = frame;
    whole.keep = size;
    Add(whole, source);
    if (!damage) return;
    // Every bit of the descriptor and of the byte after it (the window, or
    // the content size), one of the magic, and a bit at spread offsets
    // through the blocks to the checksum's last byte.
    std::set<std::pair<uint32_t, int>> flips = {{0, 0}};
    for (int bit = 0; bit < 8; ++bit) flips.insert({{4, bit}, {5, bit}});
    const int kSpread = 12;
    for (int i = 1; i <= kSpread; ++i) flips.insert({uint32_t(uint64_t(size - 1) * i / kSpread), i % 8});
    for (const auto& [at, bit] : flips) {
      ZstdCorpusCase c = whole;
      c.label = label + ", byte " + std::to_string(at) + " bit " + std::to_string(bit) + " flipped";
      c.flipAt = at;
      c.flipMask = uint8_t(1 << bit);
      Add(c, source);
    }
    // Cut within the magic, the header, the blocks and the checksum.
    for (uint32_t keep : std::set<uint32_t>{0, 3, 4, 5, 6, size / 2, size - 4, size - 1}) {
      ZstdCorpusCase c = whole;
      c.label = label + ", cut to " + std::to_string(keep) + " bytes";
      c.keep = keep;
      Add(c, source);
    }
    const Bytes appended[] = {{0}, {0x28, 0xB5, 0x2F, 0xFD}, Noise(16, size)};
    for (const Bytes& tail : appended) {
      ZstdCorpusCase c = whole;
      c.label = label + ", " + std::to_string(tail.size()) + " bytes appended";
      c.appended = tail;
      Add(c, source);
    }
  }

  // One block case: what the decoder hands out natively. source is the
  // blob of the block's files back to back.
  void AddBlock(ZstdCorpusBlockCase c, uint32_t source) {
    const Bytes stream = ZstdCorpusStream(corpus_, c);
    const ZstdCorpusBlockResult result = DecodeZstdCorpusBlock(
        stream, c.sizes, c.entriesAfter, c.method, {&slot_, &lzma_}, &buffer_);
    if (!result.inOrder) {
      std::fprintf(stderr, "zstd_corpus: %s: the block's files came out of order\n",
                   c.label.c_str());
      std::exit(1);
    }
    if (c.method == kMethodLzmaBlock) HoldToTheSdk(c, stream, result);
    c.damage = result.damage;
    c.soundFiles = result.soundFiles;
    c.decodedSize = uint32_t(result.bytes.size());
    const Bytes& whole = corpus_.blobs[source];
    const bool prefix = result.bytes.size() <= whole.size() &&
                        std::equal(result.bytes.begin(), result.bytes.end(), whole.begin());
    c.decoded = prefix ? source : AddBlob(result.bytes);
    corpus_.blocks.push_back(std::move(c));
  }

  // An LZMA block's outcome against the SDK's one-call decoder of its
  // stream alone, the whole block its dictionary: where the table is
  // whole and the stream's fields pass, a block called sound is a sound
  // stream of the same bytes, a damaged stream is never called sound, and
  // the files ended sound are the stream's first bytes.
  void HoldToTheSdk(const ZstdCorpusBlockCase& c, const Bytes& stream,
                    const ZstdCorpusBlockResult& result) {
    const uint32_t count = uint32_t(c.sizes.size());
    const size_t table = kZstdBlockTableHead + 4 * count;
    if (c.keep != corpus_.blobs[c.frame].size() || stream.size() < table + kLzmaPropertiesSize ||
        (c.flipMask && c.flipAt < table) || CheckLzmaProperties(stream.data() + table)) {
      return;
    }
    const uint32_t total = ReadLe32(stream.data() + 12);
    Bytes out(total + !total);
    SizeT decoded = total, taken = stream.size() - table - kLzmaPropertiesSize;
    ELzmaStatus status;
    ISzAlloc allocator = {Take, Give};
    const SRes res = LzmaDecode(out.data(), &decoded, stream.data() + table + kLzmaPropertiesSize,
                                &taken, stream.data() + table, kLzmaPropertiesSize,
                                LZMA_FINISH_END, &status, &allocator);
    const bool sound = res == SZ_OK && decoded == total &&
                       taken == stream.size() - table - kLzmaPropertiesSize &&
                       (status == LZMA_STATUS_FINISHED_WITH_MARK ||
                        status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK);
    // On damage the SDK says it made nothing, yet what it decoded before
    // stands in its buffer.
    const bool agree =
        (result.damage != kZstdSound || sound) &&
        (!result.damage || result.damage > kZstdBlockDamageBase || !sound) &&
        result.bytes.size() <= total &&
        std::equal(result.bytes.begin(), result.bytes.end(), out.begin());
    if (!agree) {
      std::fprintf(stderr, "zstd_corpus: %s: the stub's decoder (damage %u) and the SDK's "
                   "(result %d, %zu bytes) disagree\n", c.label.c_str(), result.damage, int(res),
                   size_t(decoded));
      std::exit(1);
    }
  }

  // A block of files of method at a level (source: the blob of their bytes
  // back to back): the sound case, then, when damage is set, edits of its
  // table and frame, and entries whose sizes do not take the block as its
  // table says.
  void AddBlockWithDamage(const std::string& label, const std::vector<Bytes>& files,
                          uint32_t source, uint32_t method, int level, bool damage) {
    std::vector<BlockFile> parts;
    ZstdCorpusBlockCase whole;
    for (const Bytes& file : files) {
      parts.push_back({file.data(), file.size()});
      whole.sizes.push_back(uint32_t(file.size()));
    }
    const bool lzma = method == kMethodLzmaBlock;
    whole.method = method;
    whole.frame = AddBlob(lzma ? LzmaEncodeBlock(parts) : ZstdEncodeBlock(parts, level));
    const uint32_t size = uint32_t(corpus_.blobs[whole.frame].size());
    const uint32_t count = uint32_t(files.size());
    const uint32_t table = kZstdBlockTableHead + 4 * count;
    whole.label = label + (lzma ? ", LZMA" : ", level " + std::to_string(level));
    whole.keep = size;
    whole.entriesAfter = count - 1;
    AddBlock(whole, source);
    if (!damage) return;
    const auto edit = [&](const std::string& what) {
      ZstdCorpusBlockCase c = whole;
      c.label = whole.label + ", " + what;
      return c;
    };
    // Each field of the table, each file's check, the frame's descriptor
    // (an LZMA stream's dictionary past what setup takes; its literal and
    // position bits one other sound choice and one refused), and spread
    // offsets through the frame to its checksum's (or range coder's) last
    // byte.
    std::set<std::pair<uint32_t, int>> flips = {{0, 0}, {4, 2}, {8, 0}, {12, 0}, {12, 3},
                                                {table + 4, 5}};
    if (lzma) flips.insert({{table, 0}, {table, 6}});
    for (uint32_t i = 0; i < count; ++i) flips.insert({kZstdBlockTableHead + 4 * i, i % 8});
    const int kSpread = 6;
    for (int i = 1; i <= kSpread; ++i) {
      flips.insert({table + uint32_t(uint64_t(size - 1 - table) * i / kSpread), i % 8});
    }
    for (const auto& [at, bit] : flips) {
      ZstdCorpusBlockCase c =
          edit("byte " + std::to_string(at) + " bit " + std::to_string(bit) + " flipped");
      c.flipAt = at;
      c.flipMask = uint8_t(1 << bit);
      AddBlock(c, source);
    }
    // Cut within the table's head, its checks, before the frame, within
    // the frame and its checksum.
    const uint32_t middle = table + (size - table) / 2;
    for (uint32_t keep : std::set<uint32_t>{0, 12, table - 2, table, middle, size - 1}) {
      ZstdCorpusBlockCase c = edit("cut to " + std::to_string(keep) + " bytes");
      c.keep = keep;
      AddBlock(c, source);
    }
    ZstdCorpusBlockCase appended = edit("a byte appended");
    appended.appended = {0};
    AddBlock(appended, source);
    // Entries that do not agree with the table: the first file past the
    // block, the sizes short of it or past it, the right sum split
    // otherwise (a byte of the last file that has any moved to the one
    // before it), and fewer entries than the table's files.
    const uint32_t total = uint32_t(corpus_.blobs[source].size());
    std::vector<std::pair<std::string, std::vector<uint32_t>>> entries = {
        {"the first size past the block", whole.sizes}, {"the last size a byte long", whole.sizes}};
    entries[0].second[0] = total + 1;
    ++entries[1].second.back();
    const auto last = std::find_if(whole.sizes.rbegin(), whole.sizes.rend(),
                                   [](uint32_t n) { return n > 0; });
    if (last != whole.sizes.rend()) {
      const size_t at = whole.sizes.rend() - last - 1;
      entries.push_back({"the last file with bytes a byte short", whole.sizes});
      --entries.back().second[at];
      if (at > 0) {
        entries.push_back({"its last byte moved to the file before", whole.sizes});
        --entries.back().second[at];
        ++entries.back().second[at - 1];
      }
    }
    for (const auto& [what, sizes] : entries) {
      ZstdCorpusBlockCase c = edit(what);
      c.sizes = sizes;
      AddBlock(c, source);
    }
    if (count > 1) {
      ZstdCorpusBlockCase c = edit("one entry fewer than its files");
      c.entriesAfter = count - 2;
      AddBlock(c, source);
    }
  }

  const ZstdCorpus& corpus() const { return corpus_; }

  ~Maker() {
    ZstdRelease(&slot_);
    LzmaRelease(&lzma_);
  }

 private:
  static void* Take(void*, size_t size) { return std::malloc(size); }
  static void Give(void*, void* block) { std::free(block); }

  ZstdCorpus corpus_;
  // One decoder for all the blocks, and a read buffer of setup's size.
  ZstdSlot slot_ = {nullptr, nullptr, {Take, Give, nullptr}};
  LzmaSlot lzma_ = {nullptr, nullptr, 0, {Take, Give, nullptr}};
  Bytes buffer_ = Bytes(1 << 16);
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zstd_corpus OUTPUT\n");
    return 2;
  }
  Maker maker;
  for (const Input& input : Inputs()) {
    const uint32_t source = maker.AddBlob(input.data);
    const uint32_t size = uint32_t(input.data.size());
    // The tool's frame at each level; the damage at a fast and a slow
    // encoder's, whose blocks differ. A damaged frame is mostly decoded
    // whole before its checksum refuses it: the inputs of megabytes are
    // damaged at the slow encoder's alone: a third less to decode.
    for (int level : {1, 3, 19, 22}) {
      const bool damage = level == 19 || (level == 3 && size <= (1u << 20));
      maker.AddWithDamage(input.name + ", level " + std::to_string(level),
                          maker.AddBlob(Compress(input.data, level, true, true)), size, source,
                          damage);
    }
    // Frames that lack what setup demands: the library decodes them, our
    // check refuses them first.
    const struct {
      const char* name;
      bool checksum, contentSize;
    } lacking[] = {{"no checksum", false, true},
                   {"no content size", true, false},
                   {"neither", false, false}};
    for (const auto& kind : lacking) {
      maker.AddWithDamage(input.name + ", level 3, " + kind.name,
                          maker.AddBlob(Compress(input.data, 3, kind.checksum, kind.contentSize)),
                          size, source, false);
    }
  }
  // Blocks as the tool packs several files: empty files at the start, in
  // between and at the end; a block of empty files alone; and one past
  // the window, whose files the decoder hands out while the window
  // slides.
  const struct {
    const char* name;
    std::vector<Bytes> files;
    std::vector<int> levels;   // Zstandard's; LZMA's one setting is taken too
    std::vector<int> damaged;  // the levels whose block is damaged too
    bool lzmaDamaged;          // whether the LZMA block is
  } blocks[] = {
      {"one file", {Text(1000, 20)}, {1, 19}, {}, false},
      {"files and empty ones",
       {Bytes(), Text(70000, 21), Bytes(), Binary(200000, 22), {'x'}, Bytes()},
       {1, 3, 19, 22},
       {3, 19},
       true},
      {"empty files alone", {Bytes(), Bytes()}, {3}, {3}, true},
      {"a block past the window",
       {Mixed(5u << 20, 23), Bytes(), Mixed(4u << 20, 24)},
       {3, 22},
       {3},
       // Sound alone: each damaged case decodes megabytes, several times
       // slower than Zstandard does, under emulation on i686.
       false},
  };
  for (const auto& block : blocks) {
    Bytes joined;
    for (const Bytes& file : block.files) joined.insert(joined.end(), file.begin(), file.end());
    const uint32_t source = maker.AddBlob(std::move(joined));
    for (int level : block.levels) {
      const bool damage =
          std::find(block.damaged.begin(), block.damaged.end(), level) != block.damaged.end();
      maker.AddBlockWithDamage(block.name, block.files, source, kMethodBlock, level, damage);
    }
    maker.AddBlockWithDamage(block.name, block.files, source, kMethodLzmaBlock, 0,
                             block.lzmaDamaged);
  }
  // Written under another name first: an interrupted run leaves no corpus
  // that looks whole.
  const std::string output = argv[1], partial = output + ".partial";
  if (!WriteZstdCorpus(partial, maker.corpus()) || std::rename(partial.c_str(), output.c_str())) {
    std::fprintf(stderr, "zstd_corpus: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}
