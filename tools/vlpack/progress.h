// A one-line progress bar on the terminal for long runs; silent when the
// tool's error output is not a terminal or the work is small.
#pragma once

#include <cstdint>
#include <string>

// Inputs above this size get a bar (when the caller has a terminal).
const uint64_t kProgressThreshold = 4u << 20;

// What each file counts for on the bar besides its bytes: opening,
// creating and naming a file take about as long as a kilobyte of data, and
// a product of thousands of small files should show its bar too.
const uint64_t kProgressPerFile = 1024;

class Progress {
 public:
  // A bar that shows nothing at all.
  Progress() = default;
  Progress(std::string label, uint64_t total);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Add(uint64_t done);
  void Finish();  // clears the line

 private:
  void Draw();

  bool enabled_ = false;
  std::string label_;
  uint64_t total_ = 0;
  uint64_t done_ = 0;
  int shown_ = -1;  // percentage on screen
};
