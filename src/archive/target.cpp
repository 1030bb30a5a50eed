// Third stage of extraction, for one file: create it, decode its stream
// into it, stamp it, or take it away again.
#include "src/archive/target.h"

#include "src/archive/setup_file.h"
#include "src/format/codec.h"
#include "src/platform/wide.h"

static void* TakeMemory(void*, size_t size) { return HeapAlloc(GetProcessHeap(), 0, size); }
static void GiveMemory(void*, void* memory) { HeapFree(GetProcessHeap(), 0, memory); }
const ZstdMemory kDecoderMemory = {TakeMemory, GiveMemory, 0};

int32_t heldOpen;
HANDLE blockPrepared;

void PublishPrepared(PackedBlock* block, uint32_t prepared) {
  __atomic_store_n(&block->prepared, prepared, __ATOMIC_SEQ_CST);
  // A wake only for a thread that waits: most files are prepared before
  // their bytes come, and each wake is a round trip under Wine.
  if (__atomic_load_n(&block->waiting, __ATOMIC_SEQ_CST)) SetEvent(blockPrepared);
}

uint32_t AwaitPrepared(PackedBlock* block, uint32_t wanted) {
  for (;;) {
    uint32_t ready = __atomic_load_n(&block->prepared, __ATOMIC_ACQUIRE);
    if (ready >= wanted || __atomic_load_n(&block->abandoned, __ATOMIC_ACQUIRE)) return ready;
    // Said before the second look, so that the window's thread either sees
    // it and wakes this one, or published before that look.
    __atomic_store_n(&block->waiting, 1, __ATOMIC_SEQ_CST);
    ready = __atomic_load_n(&block->prepared, __ATOMIC_SEQ_CST);
    if (ready < wanted && !__atomic_load_n(&block->abandoned, __ATOMIC_SEQ_CST)) {
      WaitForSingleObject(blockPrepared, 100);
    }
    __atomic_store_n(&block->waiting, 0, __ATOMIC_SEQ_CST);
  }
}

int CreateTarget(Job* job) {
  for (int tries = 0; job->file == INVALID_HANDLE_VALUE; ++tries) {
    if (tries > 1 || (tries && GetLastError() != ERROR_PATH_NOT_FOUND)) return 0;
    if (tries) {
      uint32_t made = CreateDirectoriesOf(job->path);
      if (made && (!job->madeFrom || made < job->madeFrom)) job->madeFrom = made;
    }
    job->file =
        OpenPath(job->path, GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
  }
  return 1;
}

// One write of the job's bytes. A whole file is written at its file
// pointer, as the file was just made; a piece at its own offset, while
// other pieces of the file are written beside it. Only a piece pays for
// the offset: under Wine a write given one also reports its completion to
// the server, a round trip for every write.
static void Put(Job* job, const uint8_t* data, uint32_t size) {
  DWORD done = 0;
  OVERLAPPED at = {};
  at.Offset = job->writeAt + job->written;
  if (!job->failed &&
      (!WriteFile(job->file, data, size, &done, job->pieces ? &at : 0) || done != size)) {
    job->failed = 1;
  }
  job->written += size;
  job->hooks->progressBytes(size);
}

// The sink's state: the decoded bytes not yet written, and whether to
// keep the windows answering.
struct Gather {
  Job* job;
  uint8_t* held;
  uint32_t count;
  int tick;
};

// Takes the decoder's bytes as they come and writes what it holds once the
// next run would not fit beside it, or at an empty run (the end); a run of
// kWriteGather bytes or more goes straight to the file.
static void GatherBytes(void* context, const uint8_t* data, uint32_t size) {
  Gather* gather = (Gather*)context;
  if (gather->count && (!size || gather->count + size > kWriteGather)) {
    Put(gather->job, gather->held, gather->count);
    gather->count = 0;
  }
  if (size >= kWriteGather) {
    Put(gather->job, data, size);
  } else {
    __builtin_memcpy(gather->held + gather->count, data, size);
    gather->count += size;
  }
  // On the window's thread, which keeps answering meanwhile.
  if (gather->tick) gather->job->hooks->progressTick(kTickWhenDue);
}

// A block's decoding: the file at hand, if it is written, and the gathered
// bytes on their way to it.
struct BlockRun {
  PackedBlock* block;
  uint32_t only;  // the one file written, or kWholeBlock
  Job* at;        // the file whose bytes come now; 0 when they are dropped
  Gather gather;
};

// Ends a file of a block as outcome says; one that could not even be
// created only gives its bytes back to the bar.
static int EndBlockFile(Job* file, int outcome) {
  if (file->file != INVALID_HANDLE_VALUE) return FinishTarget(file, outcome);
  file->hooks->progressBytes(-(int64_t)file->written);
  return outcome;
}

static uint32_t BeginBlockFile(void* context, uint32_t index) {
  BlockRun* run = (BlockRun*)context;
  Job* file = &run->block->files[index];
  run->at = 0;
  // A file never prepared (the block was given up) takes nothing, which
  // its check refuses: the decoding stops there.
  if (AwaitPrepared(run->block, index + 1) <= index) return 0;
  if (file->keep || (run->only != kWholeBlock && index != run->only)) return file->view.unpackedSize;
  file->failed = 0;
  file->written = 0;
  file->writeAt = 0;
  file->pieces = 0;
  // Created here unless it was made when it was prepared (nothing stood
  // there): a file that cannot be had takes its bytes nowhere.
  if (!CreateTarget(file)) file->failed = 1;
  run->at = file;
  run->gather.job = file;
  return file->view.unpackedSize;
}

static void WriteBlockBytes(void* context, const uint8_t* data, uint32_t size) {
  BlockRun* run = (BlockRun*)context;
  if (run->at && size) GatherBytes(&run->gather, data, size);
}

static void EndBlockBytes(void* context, uint32_t, int sound) {
  BlockRun* run = (BlockRun*)context;
  Job* file = run->at;
  if (!file) return;
  GatherBytes(&run->gather, run->gather.held, 0);
  file->outcome = EndBlockFile(file, !sound ? kDamaged : file->failed ? kCannotWrite : kWritten);
  run->at = 0;
}

// Decodes the block of job: every file of it, or the one its index names.
static int DecodeBlock(Job* job, HANDLE own, void* work, DecodeThread thread) {
  PackedBlock* block = job->block;
  BlockRun run = {block, job->inBlock, 0, {job, (uint8_t*)work + DecodeWorkSize(), 0, thread}};
  // A file's copy mode is known once it is prepared (below).
  for (uint32_t i = 0; i < block->count; ++i) {
    if (run.only == kWholeBlock || i == run.only) block->files[i].outcome = kDamaged;
  }
  SeekTo(own, block->at);
  ByteSource source = StreamSource(work, ReadFromFile, own);
  ZstdBlock read;
  uint32_t got;
  const EntryView* first = &block->files[0].view;
  uint32_t damage = ReadBlockTableFrom(&source, first->method, first->streamSize,
                                       first->unpackedSize, block->count - 1, &read, &got);
  if (!damage && read.count != block->count) damage = ZstdBlockDamageOf(kZstdBlockCount);
  BlockFiles files = {BeginBlockFile, WriteBlockBytes, EndBlockBytes, &run};
  if (!damage) {
    damage = first->method == kMethodLzmaBlock
                 ? LzmaDecodeBlockFrom(&source, &read, got, LzmaSlotOf(work), &files)
                 : ZstdDecodeBlockFrom(&source, &read, got, (ZstdSlot*)work, &files);
  }
  // A streamed block's files are all prepared, or the rest never will be,
  // before any is looked at again: a damaged block's later files are still
  // being made by the window's thread.
  uint32_t prepared = AwaitPrepared(block, block->count);
  int worst = kWritten;
  for (uint32_t i = 0; i < prepared; ++i) {
    Job* file = &block->files[i];
    if (file->keep) file->outcome = kWritten;
    if (run.only != kWholeBlock && i != run.only) continue;
    if (damage && file->outcome == kDamaged && !file->keep) {
      // Begun and not ended: its bytes so far go; never begun: the empty
      // file made for it when it was prepared goes too, while a file that
      // stood there stays as it was.
      if (file == run.at) {
        run.gather.count = 0;
        EndBlockFile(file, kDamaged);
      } else if (file->file != INVALID_HANDLE_VALUE) {
        FinishTarget(file, kDamaged);
      } else if (file->isNew) {
        DeletePath(file->path);
      }
    }
    if (file->outcome > worst) worst = file->outcome;
  }
  return worst;
}

int DecodeTarget(Job* job, HANDLE own, void* work, DecodeThread thread) {
  if (job->block) return DecodeBlock(job, own, work, thread);
  job->failed = 0;
  job->written = 0;
  Gather gather = {job, (uint8_t*)work + DecodeWorkSize(), 0, thread};
  ByteSink decoded = {GatherBytes, &gather};
  uint32_t findings;
  if (job->pieces) {
    SeekTo(own, job->frameAt);
    findings = DecodeZstdPiece(job->frameSize, job->pieceSize, ReadFromFile, own, work, &decoded);
  } else {
    // From the stream's start on every try: a retry decodes it again.
    job->writeAt = 0;
    SeekTo(own, job->at);
    findings = DecodeStream(&job->view, ReadFromFile, own, work, &decoded);
  }
  GatherBytes(&gather, gather.held, 0);
  int outcome = findings ? kDamaged : job->failed ? kCannotWrite : kWritten;
  // A piece's file is ended once every piece is back.
  return job->pieces ? outcome : FinishTarget(job, outcome);
}

int FinishTarget(Job* job, int outcome) {
  if (job->held) {
    job->held = 0;
    __atomic_fetch_sub(&heldOpen, 1, __ATOMIC_RELAXED);
  }
  // The stored time is already the wanted clock time: no zone conversion.
  uint16_t date = job->view.dosDate, time = job->view.dosTime;
  ShiftSixHours(&date, &time);
  FILETIME stamp;
  if (DosDateTimeToFileTime(date, time, &stamp)) SetFileTime(job->file, 0, 0, &stamp);
  CloseHandle(job->file);
  job->file = INVALID_HANDLE_VALUE;
  if (outcome != kWritten) {
    DeletePath(job->path);
    job->hooks->progressBytes(-(int64_t)job->written);
    return outcome;
  }
  // Set after closing, so a read-only file is written before it turns so.
  // A file made where none stood carries the archive attribute alone, the
  // one nearly every packed file has: a further call would change nothing.
  uint32_t attributes = MapAttributes(job->view.attributes);
  if (attributes != kFileArchive || !job->isNew) SetAttributesOf(job->path, attributes);
  return kWritten;
}
