// Decoding here or handing on, and concluding in archive order, for the
// extraction sequence: each file written on the window's thread or handed
// to a decoding thread, taken back in order and concluded (Retry or
// Cancel, a note for a cancel, the step log).
#pragma once

#include "src/archive/extraction.h"
#include "src/archive/workers.h"

// Whether the run goes on: while it does, a file that cannot be written is
// named to the user; once one stops it, the files after it are not.
enum RunState { kRunStopped = 0, kRunGoesOn = 1 };

// The outcome of a file whose pieces were not all handed on, since a file
// before it stopped the run: it is taken away again.
const int kStopped = kDamaged + 1;

// Whether a file may go to a decoding thread, or is written here: a retry
// is, and so are the script and the licence.
enum Handing { kWriteHere = 0, kMayHandOn = 1 };

// Creates the target and decodes into it on this thread, or, for a
// payload file where there is a decoding thread, hands it on: a large
// Zstandard file as its pieces where there are threads to share them.
// Returns a WriteOutcome, or kStopped.
int WriteTarget(Extraction* x, Job* job, Handing handing);

// Where a file's write ends up (mode: an ExtractMode): a payload file that
// cannot be written is named to the user, who may retry or cancel, while
// run goes on; what it took is noted for a cancel. Returns what
// ExtractEntry returns for it.
int Conclude(Extraction* x, Job* job, int mode, int outcome, RunState run);

// The files of a block taken back, each concluded in order as a file of
// its own would be: a file that could not be written is named and may be
// written again, and the files of a damaged block not finished are named
// in the step log, taken away already. Returns kRunStopped when the run is
// to stop.
RunState ConcludeBlock(Extraction* x, PackedBlock* block, RunState run);

// Takes back the jobs handed on, in order, as far as wait says. A file
// that could not be written is told of while run goes on. Returns
// kRunStopped when the run is to stop.
RunState TakeBack(Extraction* x, TakeBackWait wait, RunState run);
