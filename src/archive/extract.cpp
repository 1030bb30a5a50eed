// The extraction sequence: for each entry, read its head at the archive
// cursor, settle where it goes and what its copy mode says, create it (a
// packed block's files prepared in order), then decode it here or hand it
// to a decoding thread and conclude in archive order (conclude.h).
#include "src/archive/extract.h"

#include "src/archive/conclude.h"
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
#include "src/platform/wide.h"

// The one extraction of the process, handed along by pointer: the payload
// total outlives every call (the uninstall entry reports it), and so does a
// block whose files payload-file calls prepare one a call.
static Extraction extraction ZERO_FILLED;

DWORD PayloadKilobytes() { return (DWORD)((extraction.payloadBytes + 1023) >> 10); }

static void ShowExtractError(Extraction* x, const char* text) {
  x->hooks->say(0, text, "VLSetup", MB_OK | MB_ICONERROR);
}

// Movable memory, locked; 0 when it cannot be had.
static void* TakeLockedMemory(uint32_t size, HGLOBAL* handle) {
  *handle = GlobalAlloc(GMEM_MOVEABLE, size);
  void* memory = *handle ? GlobalLock(*handle) : 0;
  if (!memory && *handle) GlobalFree(*handle);
  return memory;
}

static void ReleaseLockedMemory(HGLOBAL handle) {
  GlobalUnlock(handle);
  GlobalFree(handle);
}

// A block given up while its files are being prepared (x->preparing, if
// any). Not handed on yet: the empty files made for its files prepared so
// far go again. Streamed: its decoding thread is told to stop at the first
// file not prepared.
static void AbandonBlock(Extraction* x) {
  PackedBlock* preparing = x->preparing;
  if (!preparing) return;
  x->preparing = 0;
  if (preparing->streamed) {
    // Its decoding thread writes the files prepared so far and stops at
    // the next; the block is freed once taken back.
    __atomic_store_n(&preparing->abandoned, 1, __ATOMIC_SEQ_CST);
    SetEvent(blockPrepared);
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
  FreePackedBlock(preparing);
}

// A file that stands there already: copy mode 2 asks, once every file
// before it is complete (or told of), and 3 keeps it. Returns 0 when a
// file before it stopped the run.
static int ApplyCopyMode(Extraction* x, const char* target, int copyMode, int* write) {
  if (*write != kWriteOver) return 1;
  if (copyMode == 2 && !TakeBack(x, kEveryJob, kRunGoesOn)) return 0;
  // Unowned, yet kept above the backdrop: system-modal is the topmost
  // style that both Windows and Wine give a box.
  if (copyMode == 3 ||
      (copyMode == 2 && x->hooks->say(0, "File exists.  Overwrite?", target,
                                      MB_YESNO | MB_ICONWARNING | MB_SYSTEMMODAL) != IDYES)) {
    *write = kWriteNone;
    x->hooks->logStep("Left", target);
  }
  return 1;
}

// Starts the block whose first file job has just read at the cursor: its
// table checked again, and a record for each of its files. Returns 0 when
// the block is damaged, -1 when its records cannot be had.
static int StartBlock(Extraction* x, HANDLE own, Job* job) {
  ZstdBlock block;
  if (!ReadBlockAt(own, CursorAt(), &job->view, kZstdMaxBlockFiles, &block)) return 0;
  PackedBlock* preparing = (PackedBlock*)HeapAlloc(
      GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(PackedBlock) + (block.count - 1) * sizeof(Job));
  x->preparing = preparing;
  if (!preparing) return -1;
  preparing->count = block.count;
  preparing->at = job->at;
  job->block = preparing;
  job->inBlock = kWholeBlock;
  job->pieces = 0;
  job->hooks = x->hooks;
  job->file = INVALID_HANDLE_VALUE;
  preparing->files[0].view = job->view;
  return 1;
}

// The block's last file is prepared: its job, in the slot its first file
// took, goes to a decoding thread, or is decoded here where there is none.
// Returns 0 when the run is to stop.
static int HandOnBlock(Extraction* x) {
  PackedBlock* block = x->preparing;
  x->preparing = 0;
  if (HandOn()) return 1;
  DecodeTarget(FreeSlot(), x->here, x->hereWork, kWindowThread);
  return ConcludeBlock(x, block, kRunGoesOn);
}

// Prepares job, the block's next file, whose copy mode leaves write (a
// PayloadWrite), and hands the block on as it should be. Returns 0 when
// the run is to stop.
static int PrepareBlockFile(Extraction* x, Job* job, int mode, int write) {
  // A new file is made now, with any folders it needs noted for a cancel,
  // and held open for its decoding thread while few are (kHeldOpen), else
  // closed again and opened once its bytes come. A file that stands there
  // is opened only then: until its bytes come it stays as it was, should
  // the run stop before.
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
    x->hooks->progressFile(job->path);
    Conclude(x, job, mode, kWritten, kRunGoesOn);
  } else {
    x->hooks->progressBytes(job->view.unpackedSize);
  }
  PackedBlock* block = x->preparing;
  uint32_t prepared = block->prepared + 1;
  if (block->streamed) {
    PublishPrepared(block, prepared);
    if (prepared == block->count) x->preparing = 0;
  } else if (prepared == block->count) {
    block->prepared = prepared;
    return HandOnBlock(x);
  } else {
    __atomic_store_n(&block->prepared, prepared, __ATOMIC_RELEASE);
    // Handed on now, so that its thread writes its first files while this
    // one makes the next.
    if (blockPrepared && HandOn()) block->streamed = 1;
  }
  return 1;
}

// Not cloned for the one record's address: with the record in a register
// the x86_64 image keeps its size (a file-aligned block).
__attribute__((noclone)) static int ExtractFromArchive(Extraction* x, HANDLE own, char* target,
                                                       int mode, const char* script) {
  // Headers that make no sense were refused by the seal check already.
  if (mode == kFirstEntry && !ResetCursor(own, SealedMethodsOf(own), SealedLayoutOf(own))) {
    return 0;
  }
  uint8_t head[kEntryHeadMax];
  // A further file of a block takes the block's next record; the block's
  // first file, as a file of its own, the next slot.
  Job* job = x->preparing ? &x->preparing->files[x->preparing->prepared] : FreeSlot();
  int found = ReadHeadAt(own, CursorAt(), head, &job->view);
  // A block's further files follow its first, and only there; blocks hold
  // payload files alone.
  if (found == kHeadRead && ((job->view.method == kMethodInBlock) != (x->preparing != 0) ||
                             (StartsBlock(job->view.method) && mode != kPayloadFile))) {
    found = kHeadDamaged;
  }
  // The end of the archive goes silently.
  if (found == kHeadDamaged) ShowExtractError(x, "File Error!");
  if (found != kHeadRead) {
    AbandonBlock(x);
    return 0;
  }
  // Taken before the log or the target is touched, so a refusal leaves no
  // log key and no empty file. The same memory of some 170 KB serves an
  // entry of any size, and while payload files are handed on, the same
  // serves them all.
  HGLOBAL handle = 0;
  if (!x->hereWork) {
    x->hereWork = TakeLockedMemory(TargetWorkSize(), &handle);
    if (!x->hereWork) {
      ShowExtractError(x, "Can't get memory!");
      AbandonBlock(x);
      return 0;
    }
    PrepareDecodeWork(x->hereWork, &kDecoderMemory);
  }
  x->here = own;
  job->at = CursorAt() + job->view.entrySize - job->view.streamSize;
  int started = StartsBlock(job->view.method) ? StartBlock(x, own, job) : 1;
  if (started <= 0) ShowExtractError(x, started ? "Can't get memory!" : "File Error!");
  if (x->preparing && started > 0) {
    job = &x->preparing->files[x->preparing->prepared];
    job->block = x->preparing;
    job->inBlock = x->preparing->prepared;
  }
  job->madeFrom = 0;
  job->file = INVALID_HANDLE_VALUE;
  job->hooks = x->hooks;
  int write = kWriteNew, copyMode = 1;
  int ok = started > 0 &&
           (mode != kPayloadFile ||
            (PreparePayloadFile(target, &job->view, script, x->hooks, &copyMode, &write,
                                &job->file) &&
             ApplyCopyMode(x, target, copyMode, &write)));
  job->isNew = write == kWriteNew;
  CopyText(job->path, kPathBufferSize, target);
  if (ok && job->block) {
    ok = PrepareBlockFile(x, job, mode, write);
  } else if (ok) {
    if (write) {
      x->hooks->progressFile(job->path);
      int outcome = WriteTarget(x, job, mode == kPayloadFile ? kMayHandOn : kWriteHere);
      // Every file handed on before it is complete, or told of, before it
      // is. A file stopped while its pieces were handed on is gone again.
      ok = outcome == kStopped
               ? Conclude(x, job, mode, kCannotWrite, kRunStopped)
               : Conclude(x, job, mode, outcome,
                          outcome != kCannotWrite || mode != kPayloadFile
                              ? kRunGoesOn
                              : TakeBack(x, kEveryJob, kRunGoesOn));
    } else {
      // A file left under its copy mode counts on the bar all the same.
      x->hooks->progressBytes(job->view.unpackedSize);
    }
  }
  if (ok) {
    if (mode == kPayloadFile) x->payloadBytes += job->view.unpackedSize;
    AdvanceCursor(job->view.entrySize);
  } else {
    AbandonBlock(x);
  }
  if (handle) {
    ReleaseDecodeWork(x->hereWork);
    ReleaseLockedMemory(handle);
    x->hereWork = 0;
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
                        const ArchiveHooks* hooks) {
  char own[TextRoom(kOwnPathCapacity)];
  HANDLE file = OwnPath(module, own) ? OpenSetupFile(own) : INVALID_HANDLE_VALUE;
  if (file == INVALID_HANDLE_VALUE) return 0;
  Extraction* x = &extraction;
  x->hooks = hooks;
  // The bar goes over the unpacked sizes. Blocks that do not add up are
  // refused before a file is written.
  int blocksSound;
  uint64_t total = SumEntries(file, fileNum, &blocksSound);
  if (!blocksSound) {
    ShowExtractError(x, "File Error!");
    CloseHandle(file);
    return 0;
  }
  hooks->progressRange(total);
  if (!blockPrepared) blockPrepared = CreateEventA(0, FALSE, FALSE, 0);
  x->hereWork = GlobalAlloc(GMEM_FIXED, TargetWorkSize());
  // Without memory here there are no threads either: every file is then
  // written here, taking its memory as it comes.
  if (x->hereWork) {
    PrepareDecodeWork(x->hereWork, &kDecoderMemory);
    StartWorkers(own);
  }
  hooks->holdLog(1);
  int result = 1;
  char target[TextRoom(kTextCapacity)];
  for (int done = 0; done < fileNum && result; ++done) {
    // Whatever is done by now is taken back, and told of if it failed,
    // before the next file is looked at.
    CopyText(target, kTextCapacity, dir);
    result = TakeBack(x, kDoneSoFar, kRunGoesOn) &&
             ExtractFromArchive(x, file, target, kPayloadFile, script);
  }
  AbandonBlock(x);
  // Every file is complete, or gone again, before setup goes on.
  result = TakeBack(x, kEveryJob, (RunState)result);
  hooks->holdLog(0);
  StopWorkers();
  if (x->hereWork) ReleaseDecodeWork(x->hereWork);
  GlobalFree(x->hereWork);
  x->hereWork = 0;
  CloseHandle(file);
  return result;
}

int ExtractEntry(HINSTANCE module, char* target, int mode, const char* script,
                 const ArchiveHooks* hooks) {
  char own[TextRoom(kOwnPathCapacity)];
  return OwnPath(module, own) ? ExtractEntryFrom(own, target, mode, script, hooks) : 0;
}

int ExtractEntryFrom(const char* archivePath, char* target, int mode, const char* script,
                     const ArchiveHooks* hooks) {
  HANDLE file = OpenSetupFile(archivePath);
  if (file == INVALID_HANDLE_VALUE) return 0;
  Extraction* x = &extraction;
  x->hooks = hooks;
  int result = mode == kStubCopy ? CopyStubImage(file, target, hooks)
                                 : ExtractFromArchive(x, file, target, mode, script);
  CloseHandle(file);
  return result;
}
