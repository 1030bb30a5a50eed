#include "tools/vlpack/progress.h"

#include <cstdio>
#include <iostream>

Progress::Progress(std::string label, uint64_t total)
    : enabled_(true), label_(std::move(label)), total_(total) {
  Draw();
}

Progress::~Progress() { Finish(); }

void Progress::Add(uint64_t done) {
  if (!enabled_) return;
  done_ += done;
  Draw();
}

void Progress::Draw() {
  int percent = total_ ? static_cast<int>(done_ * 100 / total_) : 100;
  if (percent > 100) percent = 100;
  if (percent == shown_) return;
  shown_ = percent;
  const int width = 30;
  char bar[width + 1];
  for (int i = 0; i < width; ++i) bar[i] = i < percent * width / 100 ? '#' : '.';
  bar[width] = 0;
  char shown[16];
  std::snprintf(shown, sizeof shown, "%3d%%", percent);
  // Through std::cerr, which reaches a console as wide text (the label
  // names a file).
  std::cerr << "\rvlpack: " << label_ << " [" << bar << "] " << shown << std::flush;
}

void Progress::Finish() {
  if (!enabled_) return;
  enabled_ = false;
  // Blank the line so the next message starts clean.
  std::cerr << '\r' << std::string(label_.size() + 50, ' ') << '\r' << std::flush;
}
