// Decoding here or handing on, and concluding in archive order: each file
// written on the window's thread or handed to a decoding thread (a large
// Zstandard file as its pieces), taken back in order, and concluded: Retry
// or Cancel, a note for a cancel, the step log.
#include "src/archive/conclude.h"

#include "src/archive/placed.h"
#include "src/archive/setup_file.h"
#include "src/base/limits.h"
#include "src/format/zstd_decode.h"
#include "src/platform/wide.h"

// Ends the file of the pieces taken back so far (job: its fields) as
// outcome says, with the bytes they wrote, and starts the count afresh.
static int FinishPieces(Extraction* x, Job* job, int outcome) {
  job->written = x->piecesWritten;
  x->piecesWritten = 0;
  x->piecesOutcome = kWritten;
  return FinishTarget(job, outcome);
}

// A piece taken back: its file keeps its bytes and outcome, and the last
// piece ends the file. Returns 1 when it did, the file's outcome in job.
static int TakeBackPiece(Extraction* x, Job* job) {
  if (job->outcome > x->piecesOutcome) x->piecesOutcome = job->outcome;
  x->piecesWritten += job->written;
  if (job->piece + 1 < job->pieces) return 0;
  job->outcome = FinishPieces(x, job, x->piecesOutcome);
  return 1;
}

// Whether the job's Zstandard stream is a sound table of pieces, read into
// x->pieceTable. One that is not goes on whole: the decoder tells of its
// damage in its turn.
static int ReadPieceTable(Extraction* x, Job* job, ZstdLayout* layout) {
  SeekTo(x->here, job->at);
  ByteSource source = {ReadFromFile, x->here, x->pieceTable, sizeof x->pieceTable};
  uint32_t got;
  return !ZstdReadTable(&source, job->view.streamSize, job->view.unpackedSize, layout, &got) &&
         layout->tableSize;
}

// Hands a large Zstandard file on as its pieces, in order, each decoded on
// whichever thread is free and written at its offset, so that one large
// file keeps every thread busy; the last piece taken back ends the file.
// Returns kWritten once every piece is on its way, or kStopped.
static int HandOnPieces(Extraction* x, Job* job, const ZstdLayout* layout) {
  const Job file = *job;
  uint64_t frameAt = job->at + layout->tableSize;
  for (uint32_t i = 0; i < layout->count; ++i) {
    // Every slot in use: the oldest are taken back first, and told of.
    if (i && !TakeBack(x, kDoneSoFar, kRunGoesOn)) {
      // Those on their way are waited for; none of them ends the file.
      TakeBack(x, kEveryJob, kRunStopped);
      Job cut = file;
      FinishPieces(x, &cut, kCannotWrite);
      return kStopped;
    }
    Job* piece = FreeSlot();
    *piece = file;
    piece->piece = i;
    piece->pieces = layout->count;
    piece->frameAt = frameAt;
    piece->frameSize = ZstdPieceFrameSize(x->pieceTable, layout, job->view.streamSize, i);
    piece->pieceSize = ZstdPieceUnpacked(layout, job->view.unpackedSize, i);
    piece->writeAt = i * layout->pieceSize;
    frameAt += piece->frameSize;
    HandOn();
  }
  return kWritten;
}

int WriteTarget(Extraction* x, Job* job, Handing handing) {
  job->pieces = 0;
  job->block = 0;
  if (!CreateTarget(job)) return kCannotWrite;
  ZstdLayout layout;
  if (handing == kMayHandOn && job->view.method == kMethodZstd && WorkerCount() > 1 &&
      ReadPieceTable(x, job, &layout)) {
    return HandOnPieces(x, job, &layout);
  }
  if (handing == kMayHandOn && HandOn()) return kWritten;
  return DecodeTarget(job, x->here, x->hereWork, kWindowThread);
}

// A file of a block written again: the block decoded once more on this
// thread, that file alone written.
static int RewriteBlockFile(Extraction* x, Job* file) {
  if (!CreateTarget(file)) return kCannotWrite;
  return DecodeTarget(file, x->here, x->hereWork, kWindowThread);
}

static int AskRetry(Extraction* x, const char* target) {
  char message[TextRoom(kMessageCapacity)];
  wsprintfA(message,
            "Setup cannot write the file\n%s\n"
            "It may be in use or read-only, or the disk may be full.",
            target);
  return x->hooks->say(0, message, "VLSetup", MB_RETRYCANCEL | MB_ICONERROR) == IDRETRY;
}

int Conclude(Extraction* x, Job* job, int mode, int outcome, RunState run) {
  if (mode == kPayloadFile) {
    // The decision for each payload file: written, or not, and why. A
    // retry writes here.
    while (run && outcome == kCannotWrite && AskRetry(x, job->path)) {
      outcome = job->block ? RewriteBlockFile(x, job) : WriteTarget(x, job, kWriteHere);
    }
    NotePlaced(job->path, job->madeFrom, outcome == kWritten && job->isNew);
    if (run && outcome == kCannotWrite) CancelPlacement();
  }
  if (outcome == kWritten) x->hooks->logStep("Written", job->path);
  if (outcome == kDamaged) x->hooks->say(0, "File Error!", "VLSetup", MB_OK | MB_ICONERROR);
  // The script and the licence go on unwritten, as they always have; the
  // caller may look for another folder for them.
  if (!run || outcome == kWritten) return run;
  return outcome == kCannotWrite && mode != kPayloadFile ? kEntryUnwritten : 0;
}

RunState ConcludeBlock(Extraction* x, PackedBlock* block, RunState run) {
  // Files past prepared belong to a block given up: never begun.
  for (uint32_t i = 0; i < block->prepared; ++i) {
    Job* file = &block->files[i];
    if (file->keep || file->outcome == kWritten) continue;
    if (file->outcome == kDamaged) x->hooks->logStep("Damaged", file->path);
    if (run) run = (RunState)Conclude(x, file, kPayloadFile, file->outcome, kRunGoesOn);
  }
  FreePackedBlock(block);
  return run;
}

RunState TakeBack(Extraction* x, TakeBackWait wait, RunState run) {
  // A streamed block waits for the window's thread: never waited for here.
  uint32_t spare = x->preparing && x->preparing->streamed ? 1 : 0;
  for (Job* job; (job = TakeBackNext(wait, x->hooks->progressTick, spare)) != 0;) {
    if (job->pieces && !TakeBackPiece(x, job)) continue;
    if (job->block) {
      run = ConcludeBlock(x, job->block, run);
      continue;
    }
    if (run && job->outcome != kWritten) {
      run = (RunState)Conclude(x, job, kPayloadFile, job->outcome, kRunGoesOn);
    }
  }
  if (wait == kEveryJob) x->hooks->progressTick(kTickNow);
  return run;
}
