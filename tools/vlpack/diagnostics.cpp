#include "tools/vlpack/diagnostics.h"

bool Diagnostics::HasErrors() const { return ErrorCount() > 0; }

size_t Diagnostics::ErrorCount() const {
  size_t count = 0;
  for (const Diagnostic& item : items_) {
    if (item.severity == Severity::Error) ++count;
  }
  return count;
}

std::string FormatDiagnostic(const Diagnostic& item) {
  std::string line = item.file.empty() ? std::string() : item.file + ": ";
  if (item.severity == Severity::Warning) line += "warning: ";
  return line + item.message;
}
