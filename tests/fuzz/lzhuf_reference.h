// A slow, literal LZHUF decoder kept beside the fuzz targets as their
// oracle: a 16-bit bit buffer fed one byte at a time, the tree in three
// plain tables, the ring addressed modulo its size. It shares no code with
// the production decoder, so a disagreement points at one of the two.
#pragma once

#include <stdint.h>

#include <vector>

namespace reference {

struct Result {
  std::vector<uint8_t> out;  // cut at the unpacked size
  bool overrun = false;      // a match ran past the unpacked size
  bool readPastEnd = false;  // a bit past the stream's last byte was used
};

// Decodes streamSize bytes of stream to unpackedSize bytes (the rest of
// the stream read as zero bits).
Result Decode(const uint8_t* stream, uint32_t streamSize, uint32_t unpackedSize);

}  // namespace reference
