// The decoding threads of extraction: payload files are handed on in
// archive order, decoded side by side, and taken back in the same order,
// so that whatever the user is told comes in that order too.
#pragma once

#include <stdint.h>

#include "src/archive/hooks.h"
#include "src/archive/target.h"

// Starts decoding threads, one per processor up to a few, each with its own
// handle on the setup file at path and its own decoder memory. Returns how
// many run; with none, the caller decodes every file itself.
uint32_t StartWorkers(const char* path);

// How many decoding threads run.
uint32_t WorkerCount();

// Forgets the threads: once setup's files are written they wait out the
// process, as does what they took.
void StopWorkers();

// The slot for the next job. At most all but one slot are on their way
// when it is asked for, since TakeBackNext frees one first.
Job* FreeSlot();

// Hands the job in FreeSlot() on to a decoding thread. Returns 0, handing
// nothing on, when there is none.
int HandOn();

// What taking jobs back waits for: only while every slot is in use (the
// jobs done so far), or until every job handed on is back.
enum TakeBackWait { kDoneSoFar = 0, kEveryJob = 1 };

// The oldest job handed on, taken back once it is done, or 0: when none is
// on its way, or when it is not done yet and (for kDoneSoFar) a slot is
// still free. Waiting, it keeps the windows answering through tick. The
// newest spare jobs are never waited for (a block still being prepared).
Job* TakeBackNext(TakeBackWait wait, void (*tick)(TickWhen when), uint32_t spare);
