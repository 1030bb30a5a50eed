// The state of extraction: what it is asked to do, what it answers, and
// one record that its steps hand along (src/archive/extract.cpp,
// src/archive/conclude.cpp).
#pragma once

#include <stdint.h>
#include <windows.h>

#include "src/archive/hooks.h"
#include "src/archive/target.h"
#include "src/format/zstd_frame.h"

// What ExtractEntry is asked to do.
enum ExtractMode {
  kFirstEntry = 0,   // reset the archive cursor and write the first entry
  kNextEntry = 1,    // write the entry at the archive cursor
  kPayloadFile = 6,  // into a directory, logged, under its copy mode
  kStubCopy = 7,     // copy the stub image alone to make the uninstaller
};

// ExtractEntry's answer for a script or licence that could not be created.
const int kEntryUnwritten = 2;

struct Extraction {
  // What the caller of the extraction at hand handed in.
  const ArchiveHooks* hooks;
  // The setup file and decoder memory of the window's thread, for the
  // entry at hand and for any file written again there.
  HANDLE here;
  void* hereWork;
  // The block whose files are being prepared, in order, on the window's
  // thread; handed on once its first file is where there are decoding
  // threads (streamed), else once its last file is. It outlives a call:
  // payload-file calls of ExtractEntry prepare a block's files one a call.
  PackedBlock* preparing;
  // What the pieces of a file taken back so far wrote, and the worst of
  // their outcomes (WriteOutcome grows worse with its value).
  uint32_t piecesWritten;
  int piecesOutcome;
  // Bytes of the payload files handled so far; a payload may pass 4 GB.
  uint64_t payloadBytes;
  // The piece table of the large file at hand; read and used on the
  // window's thread alone.
  uint8_t pieceTable[kZstdMaxTable];
};

// A block's record goes once the block is concluded or given up.
inline void FreePackedBlock(PackedBlock* block) { HeapFree(GetProcessHeap(), 0, block); }
