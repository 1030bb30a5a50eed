// How an entry tells how its stream is compressed. Platform-free: the
// stub, the maker's tool and the tests share it.
//
// Two marks decide together. The seal record's methods field
// (src/format/seal.h) names the methods besides LZHUF that the archive
// uses; each entry's magic names its own: "VL1\0" LZHUF, "VLZ\0" Zstandard
// (src/format/entry.h), "VLB\0" the first file of a Zstandard block
// (src/format/zstd_block.h), "VLL\0" that of an LZMA block
// (src/format/lzma_decode.h), and "VLC\0" each further file of either. A
// field of 0 is the earlier layout: every entry is LZHUF and its magic is
// not read, as setups have always been read, so an old setup can never be
// taken for another method. With a field set, each magic must be one of
// these, of LZHUF or of a method the field names. The
// field also inverts the sealed archive CRC, so a stub that knows no
// methods refuses such a setup as damaged before it writes anything.
#pragma once

#include <stdint.h>

#include "src/format/entry.h"

// The method of an entry starting with magic (its first four bytes) in an
// archive whose seal record holds sealMethods.
int EntryMethodOf(const uint8_t* magic, uint32_t sealMethods);

// The magic an entry of method starts with (kMethodLzhuf for any other):
// what EntryMethodOf reads back under a seal that names the method.
const uint8_t* EntryMagicOf(int method);

// Whether the stored name of view reads as its entry says: in an archive
// whose seal names Unicode text, a name flagged UTF-8 (kDosUtf8Name) must
// be UTF-8. Elsewhere the bit means nothing (no earlier setup gives it a
// meaning) and every name is the code page's bytes, as ever.
int StoredNameReads(const EntryView* view, uint32_t sealMethods);

// Whether a reader that knows the methods of kSealKnownMethods can read an
// archive whose seal holds sealMethods: 0 when a bit is set that it does
// not know (a later method).
int SealMethodsKnown(uint32_t sealMethods);
