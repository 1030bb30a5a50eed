#include "tools/vlpack/codec/zstd_codec.h"

#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#define XXH_NAMESPACE ZSTD_
#define XXH_STATIC_LINKING_ONLY
#include <common/xxhash.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "src/format/entry.h"
#include "tools/vlpack/file_io.h"

std::string ZstdDamageText(uint32_t damage) {
  switch (damage) {
    case kZstdHeaderCut: return "a frame's header is cut short";
    case kZstdNotAFrame: return "a piece does not start with a frame";
    case kZstdReservedBit: return "a frame's header sets its reserved bit";
    case kZstdDictionary: return "a frame names a dictionary, which setup never has";
    case kZstdNoChecksum: return "a frame carries no content checksum";
    case kZstdNoContentSize: return "a frame does not record its content size";
    case kZstdContentSize: return "a frame records a content size other than its piece's";
    case kZstdWindowTooLarge: return "a frame asks for a window over 8 MB, more than setup allows";
    case kZstdNoLayout: return "its stream starts with neither a frame nor a piece table";
    case kZstdOneFrameTooLarge:
      return "its stream is one frame for more than 8 MB, which setup takes only in pieces";
    case kZstdTableCut: return "its piece table runs past the stream";
    case kZstdPieceSize: return "its piece table gives a piece size outside 1 to 8 MB";
    case kZstdPieceCount: return "its piece table's count does not fit the unpacked size";
    case kZstdPieceSizes: return "its piece table's sizes do not fill the stream";
    case kZstdCorrupt: return "a frame's data is damaged";
    case kZstdChecksumWrong: return "a frame's content checksum does not match its bytes";
    case kZstdFrameCut: return "a frame runs past the end of its piece";
    case kZstdTrailing: return "bytes follow a frame inside its piece";
    case kZstdNoMethod: return "its magic names no compression method that the seal names";
    case kZstdNoMemory: return "the decoder's memory could not be had";
    case kLzmaProperties:
      return "its LZMA properties take more than 4 literal and position bits, which setup refuses";
    case kLzmaDictionaryTooLarge:
      return "its LZMA stream asks for a dictionary over 8 MB, more than setup allows";
  }
  if (damage > kZstdBlockDamageBase && damage < kZstdBlockDamageBase + kZstdBlockDamageKinds) {
    return ZstdBlockDamageText(damage - kZstdBlockDamageBase);
  }
  return "damage of kind " + std::to_string(damage);
}

std::string ZstdBlockDamageText(uint32_t kind) {
  switch (kind) {
    case kZstdBlockCut: return "its block table runs past the stream, or no frame follows it";
    case kZstdBlockNoTable: return "its stream does not start with a block table";
    case kZstdBlockTableSize: return "its block table's size does not fit its count of files";
    case kZstdBlockCount:
      return "its block table counts no files, more than 4,096, or more than the entries after it";
    case kZstdBlockTooLarge:
      return "its block table gives a block over 256 MB, or more than its stream can hold";
    case kZstdBlockTooSmall: return "its first file alone does not fit the block's size";
    case kZstdBlockSizes: return "its files' sizes do not add up to the block's";
    case kZstdBlockFollower:
      return "a continued entry (VLC) stands where no block continues, or a block lacks one";
    case kZstdBlockFileCheck: return "a file's bytes do not match its check in the block table";
  }
  return "block damage of kind " + std::to_string(kind);
}

bool ParseBlockSize(const std::string& text, uint32_t* size) {
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0 || digits > 10) return false;
  uint64_t value = std::stoull(text.substr(0, digits));
  const std::string unit = text.substr(digits);
  if (unit == "K" || unit == "k") {
    value <<= 10;
  } else if (unit == "M" || unit == "m") {
    value <<= 20;
  } else if (unit == "G" || unit == "g") {
    value <<= 30;
  } else if (!unit.empty()) {
    return false;
  }
  if (value < kZstdMinBlockSize || value > kZstdMaxBlock) return false;
  *size = uint32_t(value);
  return true;
}

namespace {

struct CctxFree {
  void operator()(ZSTD_CCtx* cctx) const { ZSTD_freeCCtx(cctx); }
};
using Cctx = std::unique_ptr<ZSTD_CCtx, CctxFree>;

// One piece: its bytes in, its frame out.
struct Piece {
  std::vector<uint8_t> in;
  std::vector<uint8_t> out;
  std::string error;
};

Cctx MakeCctx(int level) {
  Cctx cctx(ZSTD_createCCtx());
  if (!cctx) return cctx;
  // The frame as setup accepts it: content size and checksum, no
  // dictionary ID. The window follows from the piece's size, within it.
  ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, level);
  ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, 1);
  ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_contentSizeFlag, 1);
  ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_dictIDFlag, 0);
  return cctx;
}

void CompressPiece(ZSTD_CCtx* cctx, Piece* piece) {
  piece->out.resize(ZSTD_compressBound(piece->in.size()));
  const size_t n = ZSTD_compress2(cctx, piece->out.data(), piece->out.size(), piece->in.data(),
                                  piece->in.size());
  if (ZSTD_isError(n)) {
    piece->error = std::string("zstd: ") + ZSTD_getErrorName(n);
    return;
  }
  piece->out.resize(n);
  // What setup will check, checked on the way out.
  ZstdFrameHeader header;
  const uint32_t verdict =
      CheckZstdFrameHeader(piece->out.data(), uint32_t(std::min<size_t>(n, kZstdMaxFrameHeader)),
                           uint32_t(piece->in.size()), &header);
  if (verdict != kZstdSound) piece->error = "zstd wrote a frame setup refuses: " + ZstdDamageText(verdict);
}

// Fills buffer with up to size bytes from read; fewer only at the input's end.
size_t ReadFull(const LzhufReader& read, uint8_t* buffer, size_t size) {
  size_t got = 0;
  while (got < size) {
    size_t n = read(buffer + got, size - got);
    if (n == 0) break;
    got += n;
  }
  return got;
}

}  // namespace

bool ZstdEncodeStream(const LzhufReader& read, uint64_t expectedSize, int level,
                      const LzhufWriter& write, std::vector<uint8_t>* table, std::string* error) {
  table->clear();
  if (expectedSize > 0xFFFFFFFFu) throw std::length_error("entry too large");
  const uint32_t size = uint32_t(expectedSize);
  const uint32_t count = size <= kZstdPiece ? 1 : (size - 1) / kZstdPiece + 1;
  if (count > 1) {
    table->assign(kZstdPieceTableHead + 4 * size_t(count), 0);
    WriteLe32(table->data(), kZstdPieceTableMagic);
    WriteLe32(table->data() + 4, 8 + 4 * count);
    WriteLe32(table->data() + 8, kZstdPiece);
    WriteLe32(table->data() + 12, count);
    // Its sizes are known only at the end: zeros hold the place.
    const std::vector<uint8_t> placeholder(table->size(), 0);
    write(placeholder.data(), placeholder.size());
  }
  // Pieces are independent: a few at a time on threads of their own, the
  // frames written in order, so the output is the same on any machine.
  const unsigned workers =
      std::max(1u, std::min({4u, UsableCores(), count}));
  std::vector<Cctx> contexts;
  for (unsigned i = 0; i < workers; ++i) {
    contexts.push_back(MakeCctx(level));
    if (!contexts.back()) {
      *error = "zstd: no memory for the compressor";
      return false;
    }
  }
  std::vector<Piece> batch(workers);
  uint32_t done = 0;
  uint64_t readTotal = 0;
  while (done < count) {
    const unsigned n = std::min<uint32_t>(workers, count - done);
    for (unsigned i = 0; i < n; ++i) {
      const uint32_t index = done + i;
      const size_t want = index + 1 < count ? kZstdPiece : size - size_t(kZstdPiece) * index;
      batch[i].in.resize(want);
      const size_t got = ReadFull(read, batch[i].in.data(), want);
      readTotal += got;
      if (got < want) {
        *error = "changed while it was packed: " + std::to_string(expectedSize) + " bytes were " +
                 "expected, " + std::to_string(readTotal) + " read";
        return false;
      }
    }
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < n; ++i) threads.emplace_back(CompressPiece, contexts[i].get(), &batch[i]);
    CompressPiece(contexts[0].get(), &batch[0]);
    for (std::thread& thread : threads) thread.join();
    for (unsigned i = 0; i < n; ++i) {
      if (!batch[i].error.empty()) {
        *error = batch[i].error;
        return false;
      }
      write(batch[i].out.data(), batch[i].out.size());
      if (count > 1) {
        WriteLe32(table->data() + kZstdPieceTableHead + 4 * (done + i), uint32_t(batch[i].out.size()));
      }
    }
    done += n;
  }
  uint8_t extra;
  if (ReadFull(read, &extra, 1) != 0) {
    *error = "changed while it was packed: longer than the " + std::to_string(expectedSize) +
             " bytes it had";
    return false;
  }
  return true;
}

std::vector<uint8_t> ZstdEncode(const uint8_t* data, size_t size, int level) {
  std::vector<uint8_t> stream, table;
  std::string error;
  if (!ZstdEncodeStream(LzhufMemoryReader(data, size), size, level,
                        [&stream](const uint8_t* bytes, size_t n) {
                          stream.insert(stream.end(), bytes, bytes + n);
                        },
                        &table, &error)) {
    throw std::runtime_error(error);
  }
  std::copy(table.begin(), table.end(), stream.begin());
  return stream;
}

namespace {

// Which share of its input a pass tells progress of: a block packed
// twice tells half of each step in each pass.
enum Share { kAll, kFirstHalf, kSecondHalf };

// A block's files as one frame at level with a window of 1 << windowLog
// bytes (the library narrows it to a smaller block's size), appended to
// stream.
void CompressBlockFrame(const std::vector<BlockFile>& files, uint64_t total, int level,
                        int windowLog, Share share, const std::function<void(size_t)>& progress,
                        std::vector<uint8_t>* stream) {
  Cctx cctx = MakeCctx(level);
  if (!cctx) throw std::bad_alloc();
  ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_windowLog, windowLog);
  ZSTD_CCtx_setPledgedSrcSize(cctx.get(), total);
  const size_t tableSize = stream->size();
  stream->resize(tableSize + ZSTD_compressBound(size_t(total)));
  ZSTD_outBuffer out = {stream->data() + tableSize, stream->size() - tableSize, 0};
  // The input goes in a megabyte at a time, so that progress moves within
  // a block; the library's frame does not depend on how it is handed in.
  const size_t kStep = 1 << 20;
  for (size_t i = 0; i < files.size(); ++i) {
    for (size_t at = 0;;) {
      const size_t n = std::min(kStep, files[i].size - at);
      ZSTD_inBuffer in = {files[i].data + at, n, 0};
      at += n;
      const ZSTD_EndDirective mode =
          i + 1 == files.size() && at == files[i].size ? ZSTD_e_end : ZSTD_e_continue;
      for (;;) {
        const size_t left = ZSTD_compressStream2(cctx.get(), &out, &in, mode);
        if (ZSTD_isError(left)) throw std::runtime_error(std::string("zstd: ") + ZSTD_getErrorName(left));
        if (mode == ZSTD_e_end ? left == 0 : in.pos == in.size) break;
      }
      if (progress && n) progress(share == kAll ? n : share == kFirstHalf ? n / 2 : n - n / 2);
      if (at == files[i].size) break;
    }
  }
  stream->resize(tableSize + out.pos);
}

// Runs first here and second on a thread beside it, so that a block
// packed two ways takes about as long as one where a core is free; both
// in turn where no thread can be had. The first failure is thrown once
// both are done.
void OnTwoThreads(const std::function<void()>& first, const std::function<void()>& second) {
  std::exception_ptr failed;
  std::thread beside;
  try {
    beside = std::thread([&] {
      try {
        second();
      } catch (...) {
        failed = std::current_exception();
      }
    });
  } catch (const std::system_error&) {
    first();
    second();
    return;
  }
  try {
    first();
  } catch (...) {
    beside.join();
    throw;
  }
  beside.join();
  if (failed) std::rethrow_exception(failed);
}

// The frame's size at a quick level, for an estimate of what a window adds.
size_t QuickFrameSize(const std::vector<BlockFile>& files, uint64_t total, int level,
                      int windowLog) {
  std::vector<uint8_t> frame;
  CompressBlockFrame(files, total, level, windowLog, kAll, nullptr, &frame);
  return frame.size();
}

}  // namespace

std::vector<uint8_t> BlockTable(const std::vector<BlockFile>& files, uint32_t magic) {
  uint64_t total = 0;
  for (const BlockFile& file : files) total += file.size;
  if (files.empty() || files.size() > kZstdMaxBlockFiles || total > kZstdMaxBlock) {
    throw std::length_error("a block of " + std::to_string(files.size()) + " files, " +
                            std::to_string(total) + " bytes");
  }
  const uint32_t count = uint32_t(files.size());
  std::vector<uint8_t> stream(kZstdBlockTableHead + 4 * size_t(count));
  WriteLe32(stream.data(), magic);
  WriteLe32(stream.data() + 4, 8 + 4 * count);
  WriteLe32(stream.data() + 8, count);
  WriteLe32(stream.data() + 12, uint32_t(total));
  for (uint32_t i = 0; i < count; ++i) {
    WriteLe32(stream.data() + kZstdBlockTableHead + 4 * i,
              uint32_t(ZSTD_XXH64(files[i].data, files[i].size, 0)));
  }
  return stream;
}

std::vector<uint8_t> ZstdEncodeBlock(const std::vector<BlockFile>& files, int level,
                                     const std::function<void(size_t)>& progress) {
  std::vector<uint8_t> stream = BlockTable(files, kZstdBlockTableMagic);
  const uint64_t total = ReadLe32(stream.data() + 12);
  const size_t tableSize = stream.size();
  // The level's own window, within the widest setup allows (the highest
  // levels would take more), is taken only where it pays. Where the
  // matches it adds lie megabytes back, each one is a miss of the
  // processor's cache: such a block decodes at half the speed for a
  // percent less. A block the quick level finds much smaller with it keeps
  // it outright; any other is packed both ways and keeps the wide window
  // only for kWideWindowGain of its size.
  const int kNarrowLog = 21;
  const int wideLog = std::min<int>(ZSTD_getCParams(level, total, 0).windowLog, 23);
  static_assert(1u << 23 == kZstdMaxWindow, "the widest window setup allows");
  const double kClearGain = 0.04, kWideWindowGain = 0.02;
  const int quick = 9;
  bool weigh = wideLog > kNarrowLog && total > (uint64_t(1) << kNarrowLog);
  // At the quick level itself the look would be the weighing done twice:
  // a clear gain passes the weighing too.
  if (weigh && level > quick) {
    size_t narrow = 0, wide = 0;
    OnTwoThreads([&] { narrow = QuickFrameSize(files, total, quick, kNarrowLog); },
                 [&] { wide = QuickFrameSize(files, total, quick, wideLog); });
    weigh = double(wide) > double(narrow) * (1 - kClearGain);
  }
  if (!weigh) {
    CompressBlockFrame(files, total, level, wideLog, kAll, progress, &stream);
  } else {
    std::vector<uint8_t> narrow(stream.begin(), stream.begin() + tableSize);
    OnTwoThreads(
        [&] { CompressBlockFrame(files, total, level, wideLog, kFirstHalf, progress, &stream); },
        [&] { CompressBlockFrame(files, total, level, kNarrowLog, kSecondHalf, progress, &narrow); });
    if (double(stream.size() - tableSize) > double(narrow.size() - tableSize) * (1 - kWideWindowGain)) {
      stream.swap(narrow);
    }
  }
  ZstdFrameHeader header;
  const uint32_t verdict = CheckZstdFrameHeader(
      stream.data() + tableSize,
      uint32_t(std::min<size_t>(stream.size() - tableSize, kZstdMaxFrameHeader)), uint32_t(total),
      &header);
  if (verdict != kZstdSound) {
    throw std::runtime_error("zstd wrote a frame setup refuses: " + ZstdDamageText(verdict));
  }
  return stream;
}

struct ZstdDecoder::State {
  ZstdSlot slot{};
  LzmaSlot lzma{};
  // Also holds a block's table at its head while the frame passes behind.
  std::vector<uint8_t> in = std::vector<uint8_t>(kZstdMaxBlockTable + (1 << 16));
};

namespace {

void* Take(void*, size_t size) { return std::malloc(size); }
void Give(void*, void* block) { std::free(block); }

// The stream read in order from readAt.
struct Reading {
  const ZstdDecoder::ReadAt* readAt;
  uint64_t offset;
  bool failed;
};

uint32_t ReadInOrder(void* context, uint8_t* buffer, uint32_t size) {
  Reading* reading = static_cast<Reading*>(context);
  if (reading->failed || !(*reading->readAt)(reading->offset, buffer, size)) {
    reading->failed = true;
    return 0;
  }
  reading->offset += size;
  return size;
}

void ToSink(void* context, const uint8_t* data, uint32_t size) {
  (*static_cast<const ZstdDecoder::Sink*>(context))(data, size);
}

}  // namespace

ZstdDecoder::ZstdDecoder() : state_(new State) {
  state_->slot.memory = {Take, Give, nullptr};
  state_->lzma.memory = state_->slot.memory;
}

ZstdDecoder::~ZstdDecoder() {
  ZstdRelease(&state_->slot);
  LzmaRelease(&state_->lzma);
}

bool ZstdDecoder::Decode(const ReadAt& readAt, uint64_t offset, uint32_t streamSize,
                         uint32_t unpackedSize, const Sink& sink, uint32_t* damage) {
  Reading reading{&readAt, offset, false};
  ByteSource source{ReadInOrder, &reading, state_->in.data(), uint32_t(state_->in.size())};
  ByteSink out{ToSink, const_cast<Sink*>(&sink)};
  *damage = ZstdDecodeFrom(&source, streamSize, unpackedSize, &state_->slot, &out);
  if (*damage == kZstdNoMemory) throw std::bad_alloc();
  return !reading.failed;
}

bool ZstdDecoder::DecodeBlock(const ReadAt& readAt, uint64_t offset, uint32_t streamSize,
                              uint32_t firstUnpacked, uint32_t entriesAfter,
                              const BlockFiles* files, uint32_t* damage, uint32_t method) {
  Reading reading{&readAt, offset, false};
  ByteSource source{ReadInOrder, &reading, state_->in.data(), uint32_t(state_->in.size())};
  ZstdBlock block;
  uint32_t got = 0;
  *damage = ReadBlockTableFrom(&source, method, streamSize, firstUnpacked, entriesAfter, &block,
                               &got);
  if (!*damage) {
    *damage = method == kMethodLzmaBlock
                  ? LzmaDecodeBlockFrom(&source, &block, got, &state_->lzma, files)
                  : ZstdDecodeBlockFrom(&source, &block, got, &state_->slot, files);
  }
  if (*damage == kZstdNoMemory) throw std::bad_alloc();
  return !reading.failed;
}
