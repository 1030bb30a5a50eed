// Zstandard entries: how their stream is laid out, and the check of each
// frame's header that comes before the library sees a byte of it.
// Platform-free and free of the library: the stub runs these checks on its
// own before it hands a frame to the decoder, so that a hostile frame is
// refused as damage before anything is allocated for it.
//
// A Zstandard entry's stream, after the entry's unpacked-size field:
//
//   unpacked size up to one piece (at most kZstdMaxPiece bytes): one frame
//   that decodes to the whole file.
//
//   larger: a piece table, then the frames of the pieces, each independent
//   of the others, so that setup can decode them on several threads and
//   write each at its offset. The table is a skippable frame, so the stream
//   is also a plain run of frames that any decoder reads whole:
//      0  4  kZstdPieceTableMagic
//      4  4  frame size: 8 + 4 x count, the bytes after this field
//      8  4  piece size P: each piece but the last unpacks to P bytes,
//            kZstdMinPiece to kZstdMaxPiece (the tool writes kZstdPiece)
//     12  4  count: (unpacked size - 1) / P + 1, at least 2
//     16 4xcount  packed size of each piece's frame, in order
//   then the frames, back to back: they fill the rest of the stream
//   exactly. Piece i unpacks to the bytes from i x P on.
//
// Every frame must carry its content size (equal to what its piece or
// entry unpacks to) and a content checksum, name no dictionary, and ask
// for a window of at most kZstdMaxWindow bytes. Numbers little-endian.
#pragma once

#include <stdint.h>

const uint32_t kZstdFrameMagic = 0xFD2FB528;
// One of the sixteen skippable-frame magics, taken for the piece table.
const uint32_t kZstdPieceTableMagic = 0x184D2A5A;
const uint32_t kZstdPieceTableHead = 16;  // magic, frame size, piece size, count

// The largest window setup allocates for a frame: per decoding thread.
const uint32_t kZstdMaxWindow = 8u << 20;
// Files up to one piece stay one frame. 4 MB: a piece decodes into a
// buffer of its own size on each of up to four threads (16 MB in all), and
// a file of 16 MB already keeps four threads busy. Independence costs
// ratio: 24 MB of a large x86-64 library at level 19 packed to 6.0 MB in
// 4 MB pieces, 5.7 MB as one frame with an 8 MB window (pieces of 8 MB
// cost 3.4% instead of 5.2%, of 2 MB 8.7%), and 9.2 MB with LZHUF.
const uint32_t kZstdPiece = 4u << 20;
// What a reader accepts as the piece size: the table stays within 16 KB,
// and no piece needs more than the largest window.
const uint32_t kZstdMinPiece = 1u << 20;
const uint32_t kZstdMaxPiece = kZstdMaxWindow;

// The largest piece table: 4,096 pieces of 1 MB make 4 GB.
const uint32_t kZstdMaxTable = kZstdPieceTableHead + 4 * 4096;

// The most a frame header takes: magic, descriptor, window descriptor,
// a 4-byte dictionary ID and an 8-byte content size.
const uint32_t kZstdMaxFrameHeader = 18;

// Whether a stream of streamSize bytes can unpack to unpackedSize bytes: a
// block of at most 128 KB takes at least four bytes (its header and one
// repeated byte), so no stream byte yields more than 32 KB.
inline int ZstdUnpackedSizeFits(uint32_t unpackedSize, uint32_t streamSize) {
  return unpackedSize == 0 || (unpackedSize - 1) / 32768 <= streamSize;
}

// Why a Zstandard stream or frame is damaged; 0 when it is sound.
enum ZstdDamage {
  kZstdSound = 0,
  kZstdHeaderCut = 1,         // ends inside the frame header
  kZstdNotAFrame = 2,         // no frame magic where a frame must start
  kZstdReservedBit = 3,       // the descriptor's reserved bit is set
  kZstdDictionary = 4,        // the header names a dictionary
  kZstdNoChecksum = 5,        // no content checksum
  kZstdNoContentSize = 6,     // no content size
  kZstdContentSize = 7,       // a content size other than the piece's
  kZstdWindowTooLarge = 8,    // a window over kZstdMaxWindow
  kZstdNoLayout = 9,          // starts with neither a frame nor a piece table
  kZstdOneFrameTooLarge = 10, // one frame for more than kZstdMaxPiece bytes
  kZstdTableCut = 11,         // the piece table runs past the stream
  kZstdPieceSize = 12,        // a piece size outside the accepted range
  kZstdPieceCount = 13,       // a count that does not fit the unpacked size
  kZstdPieceSizes = 14,       // packed sizes that do not fill the stream
  kZstdDamageKinds = 15,      // the number of kinds above, 0 included
};

// What a sound frame header says.
struct ZstdFrameHeader {
  uint32_t headerSize;   // bytes before the first block
  uint32_t windowSize;   // at most kZstdMaxWindow
  uint32_t contentSize;  // equal to the expected size
};

// Checks the frame header at the start of data (size bytes available:
// kZstdMaxFrameHeader, or the whole frame when it is shorter) for a frame
// that must unpack to expectedSize bytes. Returns kZstdSound and fills
// *header, or why the frame is refused.
uint32_t CheckZstdFrameHeader(const uint8_t* data, uint32_t size, uint32_t expectedSize,
                              ZstdFrameHeader* header);

// How an entry's stream is cut into frames.
struct ZstdLayout {
  uint32_t pieceSize;  // unpacked bytes of each piece but the last
  uint32_t count;      // frames; 1 for a stream of one frame
  uint32_t tableSize;  // bytes of the piece table before the first frame; 0: none
};

// Reads the layout of a stream of streamSize bytes that unpacks to
// unpackedSize bytes from its first bytes, head (headSize of them:
// kZstdPieceTableHead, or the whole stream when it is shorter). Returns
// kZstdSound and fills *layout, or why the stream is refused. A table's
// packed sizes still need CheckZstdPieceSizes.
uint32_t ReadZstdLayout(const uint8_t* head, uint32_t headSize, uint32_t streamSize,
                        uint32_t unpackedSize, ZstdLayout* layout);

// Checks the packed sizes of a piece table (table: its layout->tableSize
// bytes from the stream's start): each piece's frame at least a minimal
// frame, and together exactly the rest of the stream.
uint32_t CheckZstdPieceSizes(const uint8_t* table, const ZstdLayout* layout, uint32_t streamSize);

// The packed size of piece index's frame: from the table, or the whole
// stream for a stream of one frame.
uint32_t ZstdPieceFrameSize(const uint8_t* table, const ZstdLayout* layout, uint32_t streamSize,
                            uint32_t index);

// What piece index unpacks to.
uint32_t ZstdPieceUnpacked(const ZstdLayout* layout, uint32_t unpackedSize, uint32_t index);
