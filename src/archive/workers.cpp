// Fourth stage of extraction: the ring of jobs and the threads that decode
// them while the window's thread goes on in archive order.
#include "src/archive/workers.h"

#include "src/archive/setup_file.h"
#include "src/base/crt.h"
#include "src/format/codec.h"

const uint32_t kMaxWorkers = 4;
// Jobs handed on and not yet taken back; a power of two.
const uint32_t kSlots = 8;

struct Worker {
  HANDLE own;
  void* work;
};

static struct {
  Job jobs[kSlots];
  Worker workers[kMaxWorkers];
  uint32_t workerCount;
  // Counts of jobs handed on, taken by a thread, and taken back.
  uint32_t handed, taken, retired;
  HANDLE queued, finished;
} ring ZERO_FILLED;

static DWORD WINAPI DecodeJobs(void* param) {
  Worker* worker = (Worker*)param;
  for (;;) {
    WaitForSingleObject(ring.queued, INFINITE);
    Job* job = &ring.jobs[__atomic_fetch_add(&ring.taken, 1, __ATOMIC_RELAXED) % kSlots];
    job->outcome = DecodeTarget(job, worker->own, worker->work, kDecodingThread);
    // Released: the window's thread reads the outcome once it sees this.
    __atomic_store_n(&job->done, 1, __ATOMIC_RELEASE);
    ReleaseSemaphore(ring.finished, 1, 0);
  }
}

uint32_t StartWorkers(const char* path) {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  ring.queued = CreateSemaphoreA(0, 0, 2 * kSlots, 0);
  ring.finished = CreateSemaphoreA(0, 0, 1 << 30, 0);
  // A thread that cannot be had leaves the others.
  while (ring.queued && ring.finished && ring.workerCount < kMaxWorkers &&
         ring.workerCount < system.dwNumberOfProcessors) {
    Worker* worker = &ring.workers[ring.workerCount];
    worker->own = OpenSetupFile(path);
    worker->work = GlobalAlloc(GMEM_FIXED, TargetWorkSize());
    if (worker->work) PrepareDecodeWork(worker->work, &kDecoderMemory);
    HANDLE thread = worker->work ? CreateThread(0, 0, DecodeJobs, worker, 0, 0) : 0;
    // What a thread that cannot be had took stays taken until setup ends.
    if (!thread) break;
    CloseHandle(thread);
    ++ring.workerCount;
  }
  return ring.workerCount;
}

uint32_t WorkerCount() { return ring.workerCount; }

void StopWorkers() { ring.workerCount = 0; }

Job* FreeSlot() { return &ring.jobs[ring.handed % kSlots]; }

int HandOn() {
  if (!ring.workerCount) return 0;
  ++ring.handed;
  ReleaseSemaphore(ring.queued, 1, 0);
  return 1;
}

Job* TakeBackNext(TakeBackWait wait, void (*tick)(TickWhen when), uint32_t spare) {
  while (ring.handed - ring.retired > spare) {
    Job* job = &ring.jobs[ring.retired % kSlots];
    if (__atomic_load_n(&job->done, __ATOMIC_ACQUIRE)) {
      job->done = 0;
      ++ring.retired;
      return job;
    }
    if (wait == kDoneSoFar && ring.handed - ring.retired < kSlots) break;
    WaitForSingleObject(ring.finished, 10);
    tick(kTickWhenDue);
  }
  return 0;
}
