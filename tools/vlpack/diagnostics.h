// Problems and warnings found while packing or inspecting a setup, kept as
// data so the command line prints them and library users can read them.
#pragma once

#include <string>
#include <vector>

enum class Severity { Error, Warning };

struct Diagnostic {
  Severity severity;
  std::string file;     // the file the problem is in, as the user named it
  std::string message;  // what is wrong and what to do
};

class Diagnostics {
 public:
  void Error(const std::string& file, const std::string& message) {
    items_.push_back({Severity::Error, file, message});
    ++errors_;
  }
  void Warning(const std::string& file, const std::string& message) {
    items_.push_back({Severity::Warning, file, message});
  }
  void Append(const Diagnostics& other) {
    items_.insert(items_.end(), other.items_.begin(), other.items_.end());
    errors_ += other.errors_;
  }
  // Counted as they come: loops over thousands of entries ask after each.
  bool HasErrors() const { return errors_ > 0; }
  size_t ErrorCount() const { return errors_; }
  const std::vector<Diagnostic>& Items() const { return items_; }

 private:
  std::vector<Diagnostic> items_;
  size_t errors_ = 0;
};

// "FILE: message" or "FILE: warning: message"; the tool prefixes "vlpack: ".
std::string FormatDiagnostic(const Diagnostic& item);

// Exit codes that scripts can rely on.
const int kExitOk = 0;
const int kExitProblem = 1;  // something is wrong with the input
const int kExitUsage = 2;    // the command line itself is wrong
