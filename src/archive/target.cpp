// Third stage of extraction, for one file: create it, decode its stream
// into it, stamp it, or take it away again.
#include "src/archive/target.h"

#include "src/archive/codec.h"
#include "src/archive/setup_file.h"

static void* TakeMemory(void*, size_t size) { return HeapAlloc(GetProcessHeap(), 0, size); }
static void GiveMemory(void*, void* block) { HeapFree(GetProcessHeap(), 0, block); }
const ZstdMemory kDecoderMemory = {TakeMemory, GiveMemory, 0};

int CreateTarget(Job* job) {
  for (int tries = 0; job->file == INVALID_HANDLE_VALUE; ++tries) {
    if (tries > 1 || (tries && GetLastError() != ERROR_PATH_NOT_FOUND)) return 0;
    if (tries) {
      uint32_t made = CreateDirectoriesOf(job->path);
      if (made && (!job->madeFrom || made < job->madeFrom)) job->madeFrom = made;
    }
    job->file =
        CreateFileA(job->path, GENERIC_WRITE, 0, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
  }
  return 1;
}

static void WriteToFile(void* context, const uint8_t* data, uint32_t size) {
  Job* job = (Job*)context;
  DWORD done = 0;
  if (!job->failed && (!WriteFile(job->file, data, size, &done, 0) || done != size)) {
    job->failed = 1;
  }
  job->written += size;
  job->hooks->progressBytes(size);
}

// The same on the window's thread, which keeps it answering meanwhile.
static void WriteAndTick(void* context, const uint8_t* data, uint32_t size) {
  WriteToFile(context, data, size);
  ((Job*)context)->hooks->progressTick(0);
}

int DecodeTarget(Job* job, HANDLE own, void* work, int onWindowThread) {
  job->failed = 0;
  job->written = 0;
  // From the stream's start on every try: a retry decodes it again.
  SeekTo(own, job->at);
  LzhufSink decoded = {onWindowThread ? WriteAndTick : WriteToFile, job};
  uint32_t findings = DecodeStream(&job->view, ReadFromFile, own, work, &decoded);
  // The stored time is already the wanted clock time: no zone conversion.
  uint16_t date = job->view.dosDate, time = job->view.dosTime;
  ShiftSixHours(&date, &time);
  FILETIME stamp;
  if (DosDateTimeToFileTime(date, time, &stamp)) SetFileTime(job->file, 0, 0, &stamp);
  CloseHandle(job->file);
  job->file = INVALID_HANDLE_VALUE;
  if (findings || job->failed) {
    DeleteFileA(job->path);
    job->hooks->progressBytes(-(int64_t)job->written);
    return findings ? kDamaged : kCannotWrite;
  }
  // Set after closing, so a read-only file is written before it turns so.
  // A file made where none stood carries the archive attribute alone, the
  // one nearly every packed file has: a further call would change nothing.
  uint32_t attributes = MapAttributes(job->view.attributes);
  if (attributes != kFileArchive || !job->isNew) SetFileAttributesA(job->path, attributes);
  return kWritten;
}
