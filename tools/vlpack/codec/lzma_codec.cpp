/*
 * Packs several files into one LZMA block: the block table, the encoder's properties and the
 * compressed bytes, appended to a single vector in that order. The SDK pulls input, pushes output
 * and reports progress through C callbacks, each working on a struct that carries its state.
 * Results are checked after the encoder is destroyed, and failures leave as exceptions.
 */
#include "tools/vlpack/codec/lzma_codec.h"

extern "C" {
#include <LzmaEnc.h>
}

#include <algorithm>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>

#include "src/format/entry.h"
#include "src/format/lzma_decode.h"
#include "src/format/zstd_block.h"

namespace {

void* Take(void*, size_t size) { return std::malloc(size); }
void Give(void*, void* block) { std::free(block); }
ISzAlloc allocator = {Take, Give};

// The block's files read in order, as one input.
struct FilesIn {
  // The interface must stay the first member: the SDK passes back a pointer to it, which the
  // callback casts to the whole struct. StreamOut and Told rely on the same layout.
  ISeqInStream base;
  const std::vector<BlockFile>* files;
  size_t file, at;
};

SRes ReadFiles(void* self, void* buffer, size_t* size) {
  FilesIn* in = static_cast<FilesIn*>(self);
  // Skips finished and empty files, since a size of 0 would tell the encoder that the input has
  // ended. A call never crosses a file border: for files of 3 and 5 bytes, requests for 8 give 3,
  // then 5, then 0.
  while (in->file < in->files->size() && in->at == (*in->files)[in->file].size) {
    ++in->file;
    in->at = 0;
  }
  if (in->file == in->files->size()) {
    *size = 0;
    return SZ_OK;
  }
  const BlockFile& file = (*in->files)[in->file];
  const size_t n = std::min(*size, file.size - in->at);
  std::copy(file.data + in->at, file.data + in->at + n, static_cast<uint8_t*>(buffer));
  in->at += n;
  *size = n;
  return SZ_OK;
}

struct StreamOut {
  ISeqOutStream base;
  std::vector<uint8_t>* stream;
};

size_t WriteStream(void* self, const void* data, size_t size) {
  StreamOut* out = static_cast<StreamOut*>(self);
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  out->stream->insert(out->stream->end(), bytes, bytes + size);
  return size;
}

struct Told {
  ICompressProgress base;
  const std::function<void(size_t)>* progress;
  uint64_t told;
};

SRes Tell(void* self, UInt64 in, UInt64) {
  Told* told = static_cast<Told*>(self);
  // The SDK reports a running total, while progress wants increments: totals of 100 and 250 are
  // passed on as 100 and 150.
  if (*told->progress && in > told->told) (*told->progress)(size_t(in - told->told));
  told->told = in;
  return SZ_OK;
}

}  // namespace

std::vector<uint8_t> LzmaEncodeBlock(const std::vector<BlockFile>& files,
                                     const std::function<void(size_t)>& progress) {
  std::vector<uint8_t> stream = BlockTable(files, kLzmaBlockTableMagic);
  const uint32_t total = ReadLe32(stream.data() + 12);
  const size_t count = files.size();
  // xz -6's choices, with no position bits: on the bench's DLLs and Python
  // sources 0.2 % smaller than two (docs/formats.md). The dictionary is
  // what setup allows, narrowed by the encoder to a smaller block's size.
  CLzmaEncProps props;
  LzmaEncProps_Init(&props);
  props.level = 9;
  props.dictSize = kLzmaMaxDictionary;
  props.reduceSize = total;
  props.lc = 3;
  props.lp = 0;
  props.pb = 0;
  props.fb = 64;
  props.numThreads = 1;
  CLzmaEncHandle encoder = LzmaEnc_Create(&allocator);
  if (!encoder) throw std::bad_alloc();
  uint8_t properties[LZMA_PROPS_SIZE];
  SizeT propertiesSize = sizeof properties;
  SRes result = LzmaEnc_SetProps(encoder, &props);
  // propertiesSize goes in as the buffer's room and comes back as the bytes written.
  if (result == SZ_OK) result = LzmaEnc_WriteProperties(encoder, properties, &propertiesSize);
  // This must come before encoding, because WriteStream appends the compressed bytes at the
  // vector's end.
  stream.insert(stream.end(), properties, properties + propertiesSize);
  FilesIn in = {{ReadFiles}, &files, 0, 0};
  StreamOut out = {{WriteStream}, &stream};
  Told told = {{Tell}, &progress, 0};
  if (result == SZ_OK) {
    result = LzmaEnc_Encode(encoder, &out.base, &in.base, &told.base, &allocator, &allocator);
  }
  // Destroyed before any result is thrown, so that the error paths below do not leak the encoder.
  LzmaEnc_Destroy(encoder, &allocator, &allocator);
  if (result == SZ_ERROR_MEM) throw std::bad_alloc();
  if (result != SZ_OK) throw std::runtime_error("the LZMA encoder failed (" + std::to_string(result) + ")");
  // The properties start right behind the table, which holds 4 bytes per file after its head: 12
  // bytes past the head for 3 files.
  if (propertiesSize != kLzmaPropertiesSize ||
      CheckLzmaProperties(stream.data() + kZstdBlockTableHead + 4 * count)) {
    throw std::runtime_error("the LZMA encoder wrote properties setup refuses");
  }
  return stream;
}
