// LZMA blocks for the maker's tool, with the LZMA SDK's encoder: a block's
// stream as src/format/lzma_decode.h lays it out. Read back with the
// decoder setup runs, through ZstdDecoder::DecodeBlock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "tools/vlpack/codec/zstd_codec.h"

// An LZMA block's stream: the table with each file's check, then the
// files' bytes back to back as one LZMA stream (8 MB dictionary, or the
// block's size where that is smaller). files: at most kZstdMaxBlockFiles
// of them and kZstdMaxBlock bytes in all. progress, when given, is told of
// the input bytes as the encoder takes them. Throws std::runtime_error
// when the encoder fails, std::bad_alloc when its memory cannot be had.
std::vector<uint8_t> LzmaEncodeBlock(const std::vector<BlockFile>& files,
                                     const std::function<void(size_t)>& progress = nullptr);
