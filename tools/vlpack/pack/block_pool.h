// Blocks compressed on a few threads while the build reads the next
// files: the one place the build runs work side by side.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "src/format/method.h"
#include "tools/vlpack/codec/lzma_codec.h"
#include "tools/vlpack/codec/zstd_codec.h"

// One block on its way: its files' bytes read in, its stream made on a
// worker thread, then written in payload order by the thread that reads.
struct PendingBlock {
  size_t first = 0, count = 0;    // payload files
  int method = kMethodBlock;      // or kMethodLzmaBlock
  std::vector<uint8_t> in;        // their bytes, back to back
  std::vector<BlockFile> files;   // each file's part of in
  std::vector<uint8_t> stream;    // the block's stream, once done
  std::string error;
  bool done = false;
};

// Compresses blocks on a few threads, in the order they come; the caller
// takes them back in the same order, so the setup is the same bytes
// whatever the number of threads. At most threads + 1 blocks are held at
// once: the product is never in memory whole.
class BlockPool {
 public:
  BlockPool(unsigned threads, int level) : level_(level) {
    for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
  }
  ~BlockPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  size_t Capacity() const { return workers_.size() + 1; }
  size_t InFlight() const { return queue_.size(); }

  void Submit(std::unique_ptr<PendingBlock> job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      waiting_.push_back(job.get());
      queue_.push_back(std::move(job));
    }
    wake_.notify_all();
  }

  // The oldest block, once compressed; tick is called now and then while
  // it waits (for the progress bar), from this thread.
  std::unique_ptr<PendingBlock> TakeOldest(const std::function<void()>& tick) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!queue_.front()->done) {
      done_.wait_for(lock, std::chrono::milliseconds(100));
      lock.unlock();
      tick();
      lock.lock();
    }
    std::unique_ptr<PendingBlock> job = std::move(queue_.front());
    queue_.pop_front();
    return job;
  }

  // Input bytes the library has taken so far, over all blocks.
  std::atomic<uint64_t> compressed{0};

 private:
  void Work() {
    for (;;) {
      PendingBlock* job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return stop_ || !waiting_.empty(); });
        if (stop_) return;
        job = waiting_.front();
        waiting_.pop_front();
      }
      try {
        const auto taken = [this](size_t n) { compressed += n; };
        job->stream = job->method == kMethodLzmaBlock ? LzmaEncodeBlock(job->files, taken)
                                                  : ZstdEncodeBlock(job->files, level_, taken);
      } catch (const std::bad_alloc&) {
        job->error = "out of memory while compressing its block";
      } catch (const std::exception& e) {
        job->error = e.what();
      }
      job->in = std::vector<uint8_t>();  // the input is not needed any more
      {
        std::lock_guard<std::mutex> lock(mutex_);
        job->done = true;
      }
      done_.notify_all();
    }
  }

  const int level_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::deque<std::unique_ptr<PendingBlock>> queue_;  // in payload order, done or not
  std::deque<PendingBlock*> waiting_;                // not yet taken by a worker
  bool stop_ = false;
  std::vector<std::thread> workers_;
};
