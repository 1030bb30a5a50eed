// The extraction sequence: for each entry, read its head at the archive
// cursor, settle where it goes and what its copy mode says, create it,
// decode it here or hand it to a decoding thread, and conclude (Retry or
// Cancel, a note for a cancel, the step log) in archive order.
#include "src/archive/extract.h"

#include "src/archive/payload.h"
#include "src/archive/placed.h"
#include "src/archive/seal_check.h"
#include "src/archive/setup_file.h"
#include "src/archive/stub_copy.h"
#include "src/archive/target.h"
#include "src/archive/workers.h"
#include "src/base/crt.h"
#include "src/base/limits.h"
#include "src/format/codec.h"
#include "src/format/zstd_block.h"
#include "src/format/zstd_frame.h"
#include "src/platform/wide.h"

// What the caller of the extraction at hand handed in.
static const ArchiveHooks* hooks;
// Bytes of the payload files handled so far; a payload may pass 4 GB.
static uint64_t payloadBytes;
// The setup file and decoder memory of the window's thread, for the entry
// at hand and for any file written again there.
static HANDLE here;
static void* hereWork;

DWORD PayloadKilobytes() { return (DWORD)((payloadBytes + 1023) >> 10); }

static void ShowExtractError(const char* text) {
  hooks->say(0, text, "VLSetup", MB_OK | MB_ICONERROR);
}

// A movable memory block, locked; 0 when it cannot be had.
static void* TakeBlock(uint32_t size, HGLOBAL* handle) {
  *handle = GlobalAlloc(GMEM_MOVEABLE, size);
  void* memory = *handle ? GlobalLock(*handle) : 0;
  if (!memory && *handle) GlobalFree(*handle);
  return memory;
}

static void ReleaseBlock(HGLOBAL handle) {
  GlobalUnlock(handle);
  GlobalFree(handle);
}

// The outcome of a file whose pieces were not all handed on, since a file
// before it stopped the run: it is taken away again.
const int kStopped = kDamaged + 1;

// The piece table of the large file at hand; read and used on the window's
// thread alone.
static uint8_t pieceTable[kZstdMaxTable] ZERO_FILLED;
// What the pieces of a file taken back so far wrote, and the worst of their
// outcomes (WriteOutcome grows worse with its value).
static uint32_t piecesWritten;
static int piecesOutcome;

static int TakeBack(int all, int report);

// Ends the file of the pieces taken back so far (job: its fields) as
// outcome says, with the bytes they wrote, and starts the count afresh.
static int FinishPieces(Job* job, int outcome) {
  job->written = piecesWritten;
  piecesWritten = 0;
  piecesOutcome = kWritten;
  return FinishTarget(job, outcome);
}

// A piece taken back: its file keeps its bytes and outcome, and the last
// piece ends the file. Returns 1 when it did, the file's outcome in job.
static int TakeBackPiece(Job* job) {
  if (job->outcome > piecesOutcome) piecesOutcome = job->outcome;
  piecesWritten += job->written;
  if (job->piece + 1 < job->pieces) return 0;
  job->outcome = FinishPieces(job, piecesOutcome);
  return 1;
}

// Whether the job's Zstandard stream is a sound table of pieces, read into
// pieceTable. One that is not goes on whole: the decoder tells of its
// damage in its turn.
static int ReadPieceTable(Job* job, ZstdLayout* layout) {
  SeekTo(here, job->at);
  ByteSource source = {ReadFromFile, here, pieceTable, sizeof pieceTable};
  uint32_t got;
  return !ZstdReadTable(&source, job->view.streamSize, job->view.unpackedSize, layout, &got) &&
         layout->tableSize;
}

// Hands a large Zstandard file on as its pieces, in order, each decoded on
// whichever thread is free and written at its offset, so that one large
// file keeps every thread busy; the last piece taken back ends the file.
// Returns kWritten once every piece is on its way, or kStopped.
static int HandOnPieces(Job* job, const ZstdLayout* layout) {
  const Job file = *job;
  uint64_t frameAt = job->at + layout->tableSize;
  for (uint32_t i = 0; i < layout->count; ++i) {
    // Every slot in use: the oldest are taken back first, and told of.
    if (i && !TakeBack(0, 1)) {
      // Those on their way are waited for; none of them ends the file.
      TakeBack(1, 0);
      Job cut = file;
      FinishPieces(&cut, kCannotWrite);
      return kStopped;
    }
    Job* piece = FreeSlot();
    *piece = file;
    piece->piece = i;
    piece->pieces = layout->count;
    piece->frameAt = frameAt;
    piece->frameSize = ZstdPieceFrameSize(pieceTable, layout, job->view.streamSize, i);
    piece->pieceSize = ZstdPieceUnpacked(layout, job->view.unpackedSize, i);
    piece->writeAt = i * layout->pieceSize;
    frameAt += piece->frameSize;
    HandOn();
  }
  return kWritten;
}

// Creates the target and decodes into it on this thread, or, for a
// payload file where there is a decoding thread, hands it on: a large
// Zstandard file as its pieces where there are threads to share them.
static int WriteHere(Job* job, int handOn) {
  job->pieces = 0;
  job->block = 0;
  if (!CreateTarget(job)) return kCannotWrite;
  ZstdLayout layout;
  if (handOn && job->view.method == kMethodZstd && WorkerCount() > 1 &&
      ReadPieceTable(job, &layout)) {
    return HandOnPieces(job, &layout);
  }
  if (handOn && HandOn()) return kWritten;
  return DecodeTarget(job, here, hereWork, 1);
}

// A file of a block written again: the block decoded once more on this
// thread, that file alone written.
static int RewriteBlockFile(Job* file) {
  if (!CreateTarget(file)) return kCannotWrite;
  return DecodeTarget(file, here, hereWork, 1);
}

static int AskRetry(const char* target) {
  char message[TextRoom(kMessageCapacity)];
  wsprintfA(message,
            "Setup cannot write the file\n%s\n"
            "It may be in use or read-only, or the disk may be full.",
            target);
  return hooks->say(0, message, "VLSetup", MB_RETRYCANCEL | MB_ICONERROR) == IDRETRY;
}

// Where a file's write ends up: a payload file that cannot be written is
// named to the user, who may retry or cancel, unless go says that a file
// before it stopped the run; what it took is noted for a cancel.
static int Conclude(Job* job, int mode, int outcome, int go) {
  if (mode == kPayloadFile) {
    // The decision for each payload file: written, or not, and why. A
    // retry writes here.
    while (go && outcome == kCannotWrite && AskRetry(job->path)) {
      outcome = job->block ? RewriteBlockFile(job) : WriteHere(job, 0);
    }
    NotePlaced(job->path, job->madeFrom, outcome == kWritten && job->isNew);
    if (go && outcome == kCannotWrite) CancelPlacement();
  }
  if (outcome == kWritten) hooks->logStep("Written", job->path);
  if (outcome == kDamaged) ShowExtractError("File Error!");
  // The script and the licence go on unwritten, as they always have; the
  // caller may look for another folder for them.
  if (!go || outcome == kWritten) return go;
  return outcome == kCannotWrite && mode != kPayloadFile ? kEntryUnwritten : 0;
}

// The block whose files are being prepared, in order, on the window's
// thread; handed on once its first file is where there are decoding
// threads (streamed), else once its last file is.
static BlockJob* preparing;

static void FreeBlock(BlockJob* block) { HeapFree(GetProcessHeap(), 0, block); }

// The files of a block taken back, each concluded in order as a file of
// its own would be: a file that could not be written is named and may be
// written again, and the files of a damaged block not finished are named
// in the step log, taken away already. Returns 0 when the run is to stop.
static int ConcludeBlock(BlockJob* block, int report) {
  // Files past prepared belong to a block given up: never begun.
  for (uint32_t i = 0; i < block->prepared; ++i) {
    Job* file = &block->files[i];
    if (file->keep || file->outcome == kWritten) continue;
    if (file->outcome == kDamaged) hooks->logStep("Damaged", file->path);
    if (report) report = Conclude(file, kPayloadFile, file->outcome, 1);
  }
  FreeBlock(block);
  return report;
}

// A block given up while its files are being prepared. Not handed on yet:
// the empty files made for its files prepared so far go again. Streamed:
// its decoding thread is told to stop at the first file not prepared.
static void AbandonBlock() {
  if (!preparing) return;
  if (preparing->streamed) {
    // Its decoding thread writes the files prepared so far and stops at
    // the next; the block is freed once taken back.
    __atomic_store_n(&preparing->abandoned, 1, __ATOMIC_SEQ_CST);
    SetEvent(blockPrepared);
    preparing = 0;
    return;
  }
  for (uint32_t i = 0; i < preparing->prepared; ++i) {
    Job* file = &preparing->files[i];
    if (file->file != INVALID_HANDLE_VALUE) {
      FinishTarget(file, kCannotWrite);
    } else if (!file->keep && file->isNew) {
      DeletePath(file->path);
    }
  }
  FreeBlock(preparing);
  preparing = 0;
}

// Starts the block whose first file job has just read at the cursor: its
// table checked again, and a record for each of its files. Returns 0 when
// the block is damaged, -1 when its records cannot be had.
static int StartBlock(HANDLE own, Job* job) {
  ZstdBlock block;
  if (!ReadBlockAt(own, CursorAt(), &job->view, kZstdMaxBlockFiles, &block)) return 0;
  preparing = (BlockJob*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY,
                                   sizeof(BlockJob) + (block.count - 1) * sizeof(Job));
  if (!preparing) return -1;
  preparing->count = block.count;
  preparing->at = job->at;
  job->block = preparing;
  job->inBlock = kWholeBlock;
  job->pieces = 0;
  job->hooks = hooks;
  job->file = INVALID_HANDLE_VALUE;
  preparing->files[0].view = job->view;
  return 1;
}

// The block's last file is prepared: its job, in the slot its first file
// took, goes to a decoding thread, or is decoded here where there is none.
// Returns 0 when the run is to stop.
static int HandOnBlock() {
  BlockJob* block = preparing;
  preparing = 0;
  if (HandOn()) return 1;
  DecodeTarget(FreeSlot(), here, hereWork, 1);
  return ConcludeBlock(block, 1);
}

// Takes back the jobs handed on, in order, as far as they are done; with
// all set, waits for every one, else only while every slot is in use. A
// file that could not be written is told of, unless report is clear or an
// earlier one stopped the run. Returns 0 when the run is to stop.
static int TakeBack(int all, int report) {
  // A streamed block waits for the window's thread: never waited for here.
  uint32_t spare = preparing && preparing->streamed ? 1 : 0;
  for (Job* job; (job = TakeBackNext(all, hooks->progressTick, spare)) != 0;) {
    if (job->pieces && !TakeBackPiece(job)) continue;
    if (job->block) {
      report = ConcludeBlock(job->block, report);
      continue;
    }
    if (report && job->outcome != kWritten) report = Conclude(job, kPayloadFile, job->outcome, 1);
  }
  if (all) hooks->progressTick(1);
  return report;
}

// A file that stands there already: copy mode 2 asks, once every file
// before it is complete (or told of), and 3 keeps it. Returns 0 when a
// file before it stopped the run.
static int ApplyCopyMode(const char* target, int copyMode, int* write) {
  if (*write != kWriteOver) return 1;
  if (copyMode == 2 && !TakeBack(1, 1)) return 0;
  // Unowned, yet kept above the backdrop: system-modal is the topmost
  // style that both Windows and Wine give a box.
  if (copyMode == 3 ||
      (copyMode == 2 && hooks->say(0, "File exists.  Overwrite?", target,
                                   MB_YESNO | MB_ICONWARNING | MB_SYSTEMMODAL) != IDYES)) {
    *write = kWriteNone;
    hooks->logStep("Left", target);
  }
  return 1;
}

static int ExtractFromArchive(HANDLE own, char* target, int mode, const char* script) {
  // Headers that make no sense were refused by the seal check already.
  if (mode == kFirstEntry && !ResetCursor(own, SealedMethodsOf(own), SealedLayoutOf(own))) {
    return 0;
  }
  uint8_t head[kEntryHeadMax];
  // A further file of a block takes the block's next record; the block's
  // first file, as a file of its own, the next slot.
  Job* job = preparing ? &preparing->files[preparing->prepared] : FreeSlot();
  int found = ReadHeadAt(own, CursorAt(), head, &job->view);
  // A block's further files follow its first, and only there; blocks hold
  // payload files alone.
  if (found == kHeadRead && ((job->view.method == kMethodInBlock) != (preparing != 0) ||
                             (StartsBlock(job->view.method) && mode != kPayloadFile))) {
    found = kHeadDamaged;
  }
  // The end of the archive goes silently.
  if (found == kHeadDamaged) ShowExtractError("File Error!");
  if (found != kHeadRead) {
    AbandonBlock();
    return 0;
  }
  // Taken before the log or the target is touched, so a refusal leaves no
  // log key and no empty file. The same block of some 170 KB serves an
  // entry of any size, and while payload files are handed on, one block
  // serves them all.
  HGLOBAL handle = 0;
  if (!hereWork) {
    hereWork = TakeBlock(TargetWorkSize(), &handle);
    if (!hereWork) {
      ShowExtractError("Can't get memory!");
      AbandonBlock();
      return 0;
    }
    PrepareDecodeWork(hereWork, &kDecoderMemory);
  }
  here = own;
  job->at = CursorAt() + job->view.entrySize - job->view.streamSize;
  int started = StartsBlock(job->view.method) ? StartBlock(own, job) : 1;
  if (started <= 0) ShowExtractError(started ? "Can't get memory!" : "File Error!");
  if (preparing && started > 0) {
    job = &preparing->files[preparing->prepared];
    job->block = preparing;
    job->inBlock = preparing->prepared;
  }
  job->madeFrom = 0;
  job->file = INVALID_HANDLE_VALUE;
  job->hooks = hooks;
  int write = kWriteNew, copyMode = 1;
  int ok = started > 0 &&
           (mode != kPayloadFile ||
            (PreparePayloadFile(target, &job->view, script, hooks, &copyMode, &write, &job->file) &&
             ApplyCopyMode(target, copyMode, &write)));
  job->isNew = write == kWriteNew;
  CopyText(job->path, kPathBufferSize, target);
  if (ok && job->block) {
    // A new file is made now, with any folders it needs noted for a
    // cancel, and held open for its decoding thread while few are
    // (kHeldOpen), else closed again and opened once its bytes come. A
    // file that stands there is opened only then: until its bytes come it
    // stays as it was, should the run stop before.
    job->keep = !write;
    if (write) {
      if (write == kWriteNew) CreateTarget(job);
      if (job->file != INVALID_HANDLE_VALUE && heldOpen < kHeldOpen) {
        job->held = 1;
        __atomic_fetch_add(&heldOpen, 1, __ATOMIC_RELAXED);
      } else if (job->file != INVALID_HANDLE_VALUE) {
        CloseHandle(job->file);
        job->file = INVALID_HANDLE_VALUE;
      }
      hooks->progressFile(job->path);
      Conclude(job, mode, kWritten, 1);
    } else {
      hooks->progressBytes(job->view.unpackedSize);
    }
    BlockJob* block = preparing;
    uint32_t prepared = block->prepared + 1;
    if (block->streamed) {
      PublishPrepared(block, prepared);
      if (prepared == block->count) preparing = 0;
    } else if (prepared == block->count) {
      block->prepared = prepared;
      ok = HandOnBlock();
    } else {
      __atomic_store_n(&block->prepared, prepared, __ATOMIC_RELEASE);
      // Handed on now, so that its thread writes its first files while
      // this one makes the next.
      if (blockPrepared && HandOn()) block->streamed = 1;
    }
  } else if (ok) {
    if (write) {
      hooks->progressFile(job->path);
      int outcome = WriteHere(job, mode == kPayloadFile);
      // Every file handed on before it is complete, or told of, before it
      // is. A file stopped while its pieces were handed on is gone again.
      ok = outcome == kStopped
               ? Conclude(job, mode, kCannotWrite, 0)
               : Conclude(job, mode, outcome,
                          outcome != kCannotWrite || mode != kPayloadFile || TakeBack(1, 1));
    } else {
      // A file left under its copy mode counts on the bar all the same.
      hooks->progressBytes(job->view.unpackedSize);
    }
  }
  if (ok) {
    if (mode == kPayloadFile) payloadBytes += job->view.unpackedSize;
    AdvanceCursor(job->view.entrySize);
  } else {
    AbandonBlock();
  }
  if (handle) {
    ReleaseDecodeWork(hereWork);
    ReleaseBlock(handle);
    hereWork = 0;
  }
  return ok;
}

uint64_t PayloadTotal(HINSTANCE module, int fileNum) {
  char own[TextRoom(kOwnPathCapacity)];
  HANDLE file = OwnPath(module, own) ? OpenSetupFile(own) : INVALID_HANDLE_VALUE;
  if (file == INVALID_HANDLE_VALUE) return 0;
  uint64_t total = SumEntries(file, fileNum, 0);
  CloseHandle(file);
  return total;
}

int ExtractPayloadFiles(HINSTANCE module, const char* dir, int fileNum, const char* script,
                        const ArchiveHooks* handedIn) {
  char own[TextRoom(kOwnPathCapacity)];
  HANDLE file = OwnPath(module, own) ? OpenSetupFile(own) : INVALID_HANDLE_VALUE;
  if (file == INVALID_HANDLE_VALUE) return 0;
  hooks = handedIn;
  // The bar goes over the unpacked sizes. Blocks that do not add up are
  // refused before a file is written.
  int blocksSound;
  uint64_t total = SumEntries(file, fileNum, &blocksSound);
  if (!blocksSound) {
    ShowExtractError("File Error!");
    CloseHandle(file);
    return 0;
  }
  hooks->progressRange(total);
  if (!blockPrepared) blockPrepared = CreateEventA(0, FALSE, FALSE, 0);
  hereWork = GlobalAlloc(GMEM_FIXED, TargetWorkSize());
  // Without memory here there are no threads either: every file is then
  // written here, taking its memory as it comes.
  if (hereWork) {
    PrepareDecodeWork(hereWork, &kDecoderMemory);
    StartWorkers(own);
  }
  hooks->holdLog(1);
  int result = 1;
  char target[TextRoom(kTextCapacity)];
  for (int done = 0; done < fileNum && result; ++done) {
    // Whatever is done by now is taken back, and told of if it failed,
    // before the next file is looked at.
    CopyText(target, kTextCapacity, dir);
    result = TakeBack(0, 1) && ExtractFromArchive(file, target, kPayloadFile, script);
  }
  AbandonBlock();
  // Every file is complete, or gone again, before setup goes on.
  result = TakeBack(1, result);
  hooks->holdLog(0);
  StopWorkers();
  if (hereWork) ReleaseDecodeWork(hereWork);
  GlobalFree(hereWork);
  hereWork = 0;
  CloseHandle(file);
  return result;
}

int ExtractEntry(HINSTANCE module, char* target, int mode, const char* script,
                 const ArchiveHooks* handedIn) {
  char own[TextRoom(kOwnPathCapacity)];
  return OwnPath(module, own) ? ExtractEntryFrom(own, target, mode, script, handedIn) : 0;
}

int ExtractEntryFrom(const char* archivePath, char* target, int mode, const char* script,
                     const ArchiveHooks* handedIn) {
  HANDLE file = OpenSetupFile(archivePath);
  if (file == INVALID_HANDLE_VALUE) return 0;
  hooks = handedIn;
  int result = mode == kStubCopy ? CopyStubImage(file, target, hooks)
                                 : ExtractFromArchive(file, target, mode, script);
  CloseHandle(file);
  return result;
}
