// The setup program's own file, first stage of extraction: where its
// archive starts, the cursor over its entries, their heads, and the
// stream source that reads an entry from it.
#pragma once

#include <stdint.h>
#include <windows.h>

#include "src/base/limits.h"
#include "src/format/archive_walk.h"
#include "src/format/entry.h"
#include "src/format/seal.h"

// The path of module's file into own (kOwnPathCapacity bytes); 0 when it
// does not fit.
int OwnPath(HINSTANCE module, char* own);

// The size of an open file; a setup may pass 4 GB.
uint64_t SizeOf(HANDLE file);

// The setup file at path, opened for reading (others may read it too).
HANDLE OpenSetupFile(const char* path);

// The image length of the setup program open as file, read from its own
// headers (the end of its last section's raw data): where its archive
// starts, and the length of the uninstaller copy. 0 when the headers make
// no sense; the file pointer is left anywhere.
uint32_t ImageLengthOf(HANDLE file);

// Offsets past 2 GB need the high part; none of them lies past the end.
void SeekTo(HANDLE file, uint64_t offset);

// Continues *crc over the next length bytes of file, read in pieces
// through buffer (size bytes); 0 when they cannot all be read.
int CrcOfNext(HANDLE file, uint32_t length, uint8_t* buffer, uint32_t size, uint32_t* crc);

// Where the archive of the setup program open as file starts, whose seal
// record's layout field is sealLayout (SealedLayoutOf): right after its
// stub image, or, where its stub was signed before it was packed, after
// the record of that signature and the signed image's tail (src/archive/
// seal.h), which go to *signature (all zero without them). 0 when the
// headers make no sense, or the record does or its CRC does not match: a
// damaged setup. The file pointer is left anywhere.
uint32_t ArchiveStartOf(HANDLE file, uint32_t sealLayout, StubSignature* signature);

// Puts the archive cursor on the first entry of own, whose seal record
// names sealMethods (SealedMethodsOf), the methods its entries may use,
// and sealLayout. 0 when ArchiveStartOf finds none.
int ResetCursor(HANDLE own, uint32_t sealMethods, uint32_t sealLayout);

// File offset of the next entry. Only ResetCursor sets it; every consumed
// entry moves it on. 64 bits: a setup may pass 4 GB.
uint64_t CursorAt();
void AdvanceCursor(uint32_t entrySize);

enum HeadFound { kHeadEnd, kHeadDamaged, kHeadRead };

// Reads the fields of the entry at offset at into head (kEntryHeadMax
// bytes), which view then points into, and its method; the stream stays in
// the file.
int ReadHeadAt(HANDLE own, uint64_t at, uint8_t* head, EntryView* view);

struct ZstdBlock;

// Whether the entry of view, at offset at, starts a sound Zstandard block
// with at most after entries after it: its block table read into *block.
int ReadBlockAt(HANDLE own, uint64_t at, const EntryView* view, uint32_t after,
                ZstdBlock* block);

// The unpacked sizes of the next count entries from the cursor, walked
// from their heads alone (src/format/archive_walk.h). A head that is cut
// off or damaged ends the sum, without a message: the file itself is
// refused later. Where blocksSound is given, it tells whether the blocks
// among them are whole: each block's table sound, its further files right
// after its first and within the count, their sizes adding up to the
// block's, and every name flagged UTF-8 decoding; setup refuses the
// payload before it writes a file when they are not.
uint64_t SumEntries(HANDLE own, int count, int* blocksSound);

// The stream source over an open setup file, positioned by SeekTo.
uint32_t ReadFromFile(void* file, uint8_t* buffer, uint32_t size);
