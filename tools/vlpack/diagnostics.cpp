/*
 * Joins file, warning marker and message into one line; errors get no marker.
 */
#include "tools/vlpack/diagnostics.h"

std::string FormatDiagnostic(const Diagnostic& item) {
  std::string line = item.file.empty() ? std::string() : item.file + ": ";
  if (item.severity == Severity::Warning) line += "warning: ";
  return line + item.message;
}
