#include "src/archive/extract.h"

#include "src/archive/entry.h"
#include "src/archive/lzhuf.h"
#include "src/archive/payload.h"
#include "src/archive/placed.h"
#include "src/archive/seal_check.h"
#include "src/script/log.h"
#include "src/shell/crt.h"
#include "src/shell/progress.h"
#include "src/shell/state.h"
#include "src/shell/unattended.h"

// File offset of the next entry in the program's own file. Only the
// first-entry mode sets it; every consumed entry moves it on. 64 bits: a
// setup may pass 4 GB.
static uint64_t archiveCursor;
// Bytes of the payload files handled so far; a payload may pass 4 GB.
static uint64_t payloadBytes;

// The stream is read in pieces of this size, taken with the decoder's
// working memory: large enough that reading costs little beside decoding.
const uint32_t kStreamPiece = 1 << 16;

// An entry up to its stream: magic, fixed fields, the longest name and the
// unpacked size.
const uint32_t kEntryHeadMax = kEntryFixedSize + 255;

static void ShowExtractError(const char* text) {
  Say(0, text, "VLSetup", MB_OK | MB_ICONERROR);
}

// Offsets past 2 GB need the high part; none of them lies past the end.
static void SeekTo(HANDLE file, uint64_t offset) {
  LONG high = (LONG)(offset >> 32);
  SetFilePointer(file, (LONG)(uint32_t)offset, &high, FILE_BEGIN);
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

enum HeadFound { kHeadEnd, kHeadDamaged, kHeadRead };

// Reads the fields of the entry at offset at into head (kEntryHeadMax
// bytes), which view then points into; the stream stays in the file.
static int ReadHeadAt(HANDLE own, uint64_t at, uint8_t* head, EntryView* view) {
  DWORD high = 0, got = 0;
  uint64_t fileSize = GetFileSize(own, &high);
  fileSize |= (uint64_t)high << 32;
  if (at >= fileSize) return kHeadEnd;
  SeekTo(own, at);
  // Near the end of the file fewer bytes come, but never fewer than the
  // entry's fields when the entry lies within the file.
  ReadFile(own, head, kEntryHeadMax, &got, 0);
  uint32_t entrySize;
  // A header cut short, size 0 and any size below the fixed fields cannot
  // be an entry; one reaching past the end of the file is a damaged or cut
  // off setup.
  if (got < kBlockStart + 4 || (entrySize = ReadLe32(head + kEntrySizeOffset)) < kEntryFixedSize ||
      entrySize > fileSize - at || !ParseEntryBlock(head + kBlockStart, entrySize - kBlockStart, view) ||
      !UnpackedSizeFits(view->unpackedSize, view->streamSize)) {
    return kHeadDamaged;
  }
  return kHeadRead;
}

// The entry at the cursor. Returns 0 at the end of the archive (silently)
// and on refusal (after telling the user).
static int ReadEntryHead(HANDLE own, uint8_t* head, EntryView* view) {
  int found = ReadHeadAt(own, archiveCursor, head, view);
  if (found == kHeadDamaged) ShowExtractError("File Error!");
  return found == kHeadRead;
}

static int OwnPath(HINSTANCE module, char* own) {
  DWORD n = GetModuleFileNameA(module, own, kOwnPathCapacity);
  return n != 0 && n < kOwnPathCapacity;
}

static HANDLE OpenArchive(const char* path) {
  return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
}

DWORD PayloadKilobytes() { return (DWORD)((payloadBytes + 1023) >> 10); }

uint32_t CreateDirectoriesOf(const char* path) {
  char partial[kPathBufferSize];
  uint32_t made = 0;
  for (uint32_t i = 0; path[i] && i + 1 < sizeof partial; ++i) {
    if (i > 0 && path[i] == '\\') {
      partial[i] = 0;
      if (CreateDirectoryA(partial, 0) && !made) made = i;
    }
    partial[i] = path[i];
  }
  return made;
}

void RemoveEmptyDirectories(const char* path, uint32_t floor) {
  char dir[kPathBufferSize];
  if (!CopyText(dir, sizeof dir, path)) return;
  for (uint32_t cut = TextLength(dir); cut-- > floor;) {
    if (dir[cut] != '\\') continue;
    dir[cut] = 0;
    // A directory that still holds something ends the walk.
    if (!RemoveDirectoryA(dir)) return;
  }
}

// One file on its way: its target, once created, and what decoding needs
// to fill it. A payload file may be handed on to a decoding thread.
struct Job {
  EntryView view;  // its fields; the pointers are not used
  uint64_t at;     // the stream's offset in the setup file
  HANDLE file;
  uint32_t madeFrom;  // length of the first directory made for it, 0 for none
  int isNew;          // no file stood there before
  int failed;         // a write failed: the rest of the file is not tried
  uint32_t written;   // bytes on the bar
  int outcome;
  int done;  // set by the decoding thread once outcome holds
  char path[kPathBufferSize];
};

enum WriteOutcome { kWritten, kCannotWrite, kDamaged };

static void WriteToFile(void* context, const uint8_t* data, uint32_t size) {
  Job* job = (Job*)context;
  DWORD done = 0;
  if (!job->failed && (!WriteFile(job->file, data, size, &done, 0) || done != size)) {
    job->failed = 1;
  }
  job->written += size;
  ProgressBytes(size);
}

// The same on the window's thread, which keeps it answering meanwhile.
static void WriteAndTick(void* context, const uint8_t* data, uint32_t size) {
  WriteToFile(context, data, size);
  ProgressTick(0);
}

static uint32_t ReadFromFile(void* context, uint8_t* buffer, uint32_t size) {
  DWORD done = 0;
  ReadFile((HANDLE)context, buffer, size, &done, 0);
  return done;
}

// Decodes the entry into the job's open file, with its stored time and
// attributes, reading the stream from own piece by piece into the memory
// after the decoder's working block, so no entry is ever held whole. A
// file that cannot be written whole, or whose stream the decoder found
// damaged, is removed again and never gets the stored attributes.
static int Decode(Job* job, HANDLE own, LzhufWork* work, LzhufSink* decoded) {
  job->failed = 0;
  job->written = 0;
  // From the stream's start on every try: a retry decodes it again.
  SeekTo(own, job->at);
  LzhufSource source = {ReadFromFile, own, (uint8_t*)work + kLzhufWorkSize, kStreamPiece};
  // Spare bytes after the code are let pass, as when whole entries were
  // decoded in memory; the seal covers damage of that kind.
  uint32_t findings =
      LzhufDecodeFrom(&source, job->view.streamSize, job->view.unpackedSize, work, decoded) &
      (kLzhufReadPastEnd | kLzhufOverrun);
  // The stored time is already the wanted clock time: no zone conversion.
  uint16_t date = job->view.dosDate, time = job->view.dosTime;
  ShiftSixHours(&date, &time);
  FILETIME stamp;
  if (DosDateTimeToFileTime(date, time, &stamp)) SetFileTime(job->file, 0, 0, &stamp);
  CloseHandle(job->file);
  job->file = INVALID_HANDLE_VALUE;
  if (findings || job->failed) {
    DeleteFileA(job->path);
    ProgressBytes(-(int64_t)job->written);
    return findings ? kDamaged : kCannotWrite;
  }
  // Set after closing, so a read-only file is written before it turns so.
  // A file made where none stood carries the archive attribute alone, the
  // one nearly every packed file has: a further call would change nothing.
  uint32_t attributes = MapAttributes(job->view.attributes);
  if (attributes != kFileArchive || !job->isNew) SetFileAttributesA(job->path, attributes);
  return kWritten;
}

// Payload files are decoded on threads of their own, one per processor up
// to kMaxWorkers, each with its own handle on the setup file and its own
// decoder memory, while the window's thread goes on in archive order: it
// logs each file, asks its copy mode's question, creates it and hands it
// on, and takes the jobs back in the same order, so that whatever the user
// is told comes in that order too.
const uint32_t kMaxWorkers = 4;
// Jobs handed on and not yet taken back; a power of two.
const uint32_t kSlots = 8;

struct Worker {
  HANDLE own;
  LzhufWork* work;
};

static struct {
  Job jobs[kSlots];
  Worker workers[kMaxWorkers];
  uint32_t workerCount;
  // Counts of jobs handed on, taken by a thread, and taken back.
  uint32_t handed, taken, retired;
  HANDLE queued, finished;
  // The setup file and decoder memory of the window's thread, for the
  // entry at hand and for any file written again there.
  HANDLE own;
  LzhufWork* work;
} batch ZERO_FILLED;

// A decoding thread. Once setup's files are written it waits out the
// process, as does what it took.
static DWORD WINAPI DecodeJobs(void* param) {
  Worker* worker = (Worker*)param;
  for (;;) {
    WaitForSingleObject(batch.queued, INFINITE);
    Job* job = &batch.jobs[__atomic_fetch_add(&batch.taken, 1, __ATOMIC_RELAXED) % kSlots];
    LzhufSink decoded = {WriteToFile, job};
    job->outcome = Decode(job, worker->own, worker->work, &decoded);
    // Released: the window's thread reads the outcome once it sees this.
    __atomic_store_n(&job->done, 1, __ATOMIC_RELEASE);
    ReleaseSemaphore(batch.finished, 1, 0);
  }
}

// Creates the target unless that is done, making the directories on its
// path first when they are missing (which the first try finds for the
// first file of a directory alone), and decodes into it on this thread;
// the first directory made is noted for a cancel.
static int WriteHere(Job* job, int handOn) {
  for (int tries = 0; job->file == INVALID_HANDLE_VALUE; ++tries) {
    if (tries > 1 || (tries && GetLastError() != ERROR_PATH_NOT_FOUND)) return kCannotWrite;
    if (tries) {
      uint32_t made = CreateDirectoriesOf(job->path);
      if (made && (!job->madeFrom || made < job->madeFrom)) job->madeFrom = made;
    }
    job->file =
        CreateFileA(job->path, GENERIC_WRITE, 0, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
  }
  // A payload file goes to a decoding thread where there is one.
  if (handOn && batch.workerCount) {
    ++batch.handed;
    ReleaseSemaphore(batch.queued, 1, 0);
    return kWritten;
  }
  LzhufSink decoded = {WriteAndTick, job};
  return Decode(job, batch.own, batch.work, &decoded);
}

static int AskRetry(const char* target) {
  char message[kMessageCapacity];
  wsprintfA(message,
            "Setup cannot write the file\n%s\n"
            "It may be in use or read-only, or the disk may be full.",
            target);
  return Say(0, message, "VLSetup", MB_RETRYCANCEL | MB_ICONERROR) == IDRETRY;
}

static int TakeBack(int all, int report);

// Where a file's write ends up: a payload file that cannot be written is
// named to the user, who may retry or cancel, unless go says that a file
// before it stopped the run; what it took is noted for a cancel.
static int Conclude(Job* job, int mode, int outcome, int go) {
  if (mode == kPayloadFile) {
    // The decision for each payload file: written, or not, and why. A
    // retry writes here.
    while (go && outcome == kCannotWrite && AskRetry(job->path)) outcome = WriteHere(job, 0);
    NotePlaced(job->path, job->madeFrom, outcome == kWritten && job->isNew);
    if (go && outcome == kCannotWrite) CancelPlacement();
  }
  if (outcome == kWritten) LogStep("Written", job->path);
  if (outcome == kDamaged) ShowExtractError("File Error!");
  // The script and the licence go on unwritten, as they always have.
  return go && (outcome == kWritten || (outcome == kCannotWrite && mode != kPayloadFile));
}

// Takes back the jobs handed on, in order, as far as they are done; with
// all set, waits for every one, else only while every slot is in use. A
// file that could not be written is told of, unless report is clear or an
// earlier one stopped the run. Returns 0 when the run is to stop.
static int TakeBack(int all, int report) {
  while (batch.retired != batch.handed) {
    Job* job = &batch.jobs[batch.retired % kSlots];
    if (!__atomic_load_n(&job->done, __ATOMIC_ACQUIRE)) {
      if (!all && batch.handed - batch.retired < kSlots) break;
      WaitForSingleObject(batch.finished, 10);
      ProgressTick(0);
      continue;
    }
    job->done = 0;
    ++batch.retired;
    if (report && job->outcome != kWritten) report = Conclude(job, kPayloadFile, job->outcome, 1);
  }
  if (all) ProgressTick(1);
  return report;
}

int SettleWrites() { return TakeBack(1, 1); }

static int ExtractFromArchive(HANDLE own, char* target, int mode, const char* script) {
  // The archive starts where the running stub's image ends; headers that
  // make no sense were refused by the seal check already.
  if (mode == kFirstEntry && !(archiveCursor = ImageLengthOf(own))) return 0;
  uint8_t head[kEntryHeadMax];
  // A free slot: at most kSlots - 1 jobs are on their way here.
  Job* job = &batch.jobs[batch.handed % kSlots];
  if (!ReadEntryHead(own, head, &job->view)) return 0;
  // Taken before the log or the target is touched, so a refusal leaves no
  // log key and no empty file. The same few dozen kilobytes serve an entry
  // of any size, and while payload files are handed on, one block serves
  // them all.
  HGLOBAL handle = 0;
  if (!batch.work) batch.work = (LzhufWork*)TakeBlock(kLzhufWorkSize + kStreamPiece, &handle);
  if (!batch.work) {
    ShowExtractError("Can't get memory!");
    return 0;
  }
  batch.own = own;
  job->at = archiveCursor + job->view.entrySize - job->view.streamSize;
  job->madeFrom = 0;
  job->file = INVALID_HANDLE_VALUE;
  int write = kWriteNew;
  int ok = mode != kPayloadFile ||
           PreparePayloadFile(target, &job->view, script, &write, &job->file);
  job->isNew = write == kWriteNew;
  CopyText(job->path, sizeof job->path, target);
  if (ok) {
    if (write) {
      ProgressFile(job->path);
      int outcome = WriteHere(job, mode == kPayloadFile);
      // Every file handed on before it is complete, or told of, before it
      // is.
      ok = Conclude(job, mode, outcome,
                    outcome != kCannotWrite || mode != kPayloadFile || TakeBack(1, 1));
    } else {
      // A file left under its copy mode counts on the bar all the same.
      ProgressBytes(job->view.unpackedSize);
    }
  }
  if (ok) {
    if (mode == kPayloadFile) payloadBytes += job->view.unpackedSize;
    archiveCursor += job->view.entrySize;
  }
  if (handle) {
    ReleaseBlock(handle);
    batch.work = 0;
  }
  return ok;
}

// The unpacked sizes of the next fileNum entries, read from their heads
// alone. A head that is cut off or damaged ends the sum, without a
// message: the file itself is refused later.
static uint64_t SumEntries(HANDLE file, int fileNum) {
  uint64_t total = 0, at = archiveCursor;
  uint8_t head[kEntryHeadMax];
  EntryView view;
  for (int i = 0; i < fileNum && ReadHeadAt(file, at, head, &view) == kHeadRead; ++i) {
    total += view.unpackedSize;
    at += view.entrySize;
  }
  return total;
}

uint64_t PayloadTotal(HINSTANCE module, int fileNum) {
  char own[kOwnPathCapacity];
  HANDLE file = OwnPath(module, own) ? OpenArchive(own) : INVALID_HANDLE_VALUE;
  if (file == INVALID_HANDLE_VALUE) return 0;
  uint64_t total = SumEntries(file, fileNum);
  CloseHandle(file);
  return total;
}

int ExtractPayloadFiles(HINSTANCE module, const char* dir, int fileNum, const char* script) {
  char own[kOwnPathCapacity];
  HANDLE file = OwnPath(module, own) ? OpenArchive(own) : INVALID_HANDLE_VALUE;
  if (file == INVALID_HANDLE_VALUE) return 0;
  // The bar goes over the unpacked sizes.
  ProgressRange(SumEntries(file, fileNum));
  const uint32_t size = kLzhufWorkSize + kStreamPiece;
  batch.work = (LzhufWork*)GlobalAlloc(GMEM_FIXED, size);
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  batch.queued = CreateSemaphoreA(0, 0, 2 * kSlots, 0);
  batch.finished = CreateSemaphoreA(0, 0, 1 << 30, 0);
  // Without memory here there are no threads either: every file is then
  // written here, taking its memory as it comes. A thread that cannot be
  // had leaves the others.
  while (batch.work && batch.queued && batch.finished && batch.workerCount < kMaxWorkers &&
         batch.workerCount < system.dwNumberOfProcessors) {
    Worker* worker = &batch.workers[batch.workerCount];
    worker->own = OpenArchive(own);
    worker->work = (LzhufWork*)GlobalAlloc(GMEM_FIXED, size);
    HANDLE thread = worker->work ? CreateThread(0, 0, DecodeJobs, worker, 0, 0) : 0;
    // What a thread that cannot be had took stays taken until setup ends.
    if (!thread) break;
    CloseHandle(thread);
    ++batch.workerCount;
  }
  HoldLog(1);
  int result = 1;
  char target[kTextCapacity];
  for (int done = 0; done < fileNum && result; ++done) {
    // Whatever is done by now is taken back, and told of if it failed,
    // before the next file is looked at.
    CopyText(target, sizeof target, dir);
    result = TakeBack(0, 1) && ExtractFromArchive(file, target, kPayloadFile, script);
  }
  // Every file is complete, or gone again, before setup goes on.
  result = TakeBack(1, result);
  HoldLog(0);
  batch.workerCount = 0;
  GlobalFree(batch.work);
  batch.work = 0;
  CloseHandle(file);
  return result;
}

int ExtractEntry(HINSTANCE module, char* target, int mode, const char* script) {
  char own[kOwnPathCapacity];
  return OwnPath(module, own) && ExtractEntryFrom(own, target, mode, script);
}

int ExtractEntryFrom(const char* archivePath, char* target, int mode, const char* script) {
  HANDLE file = OpenArchive(archivePath);
  if (file == INVALID_HANDLE_VALUE) return 0;
  int result = mode == kStubCopy ? CopyStubImage(file, target)
                                 : ExtractFromArchive(file, target, mode, script);
  CloseHandle(file);
  return result;
}
