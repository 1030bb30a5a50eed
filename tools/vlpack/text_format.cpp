/*
 * Formats byte counts and ratios as text.
 */
#include "tools/vlpack/text_format.h"

#include <cstdio>

std::string Thousands(uint64_t value) {
  std::string digits = std::to_string(value);
  // Commas go in from the right: "1234567" becomes "1234,567", then "1,234,567".
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(i, ",");
  return digits;
}

std::string Ratio(uint64_t packed, uint64_t unpacked) {
  if (unpacked == 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * double(packed) / double(unpacked));
  return text;
}
