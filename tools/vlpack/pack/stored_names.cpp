/*
 * Judges the names that entries carry: each check returns the reason as a phrase, or an empty
 * string when the name passes. The strict check runs the path-safety check first and adds length,
 * character and folder rules, so its later steps can rely on what the first has ruled out. Either
 * slash separates folders throughout.
 */
#include "tools/vlpack/pack/stored_names.h"

#include <vector>

namespace {

// Starts with one part and adds one per separator, so the result is never empty, and a doubled or
// trailing separator shows up as an empty part.
std::vector<std::string> SplitParts(const std::string& name) {
  std::vector<std::string> parts(1);
  for (char c : name) {
    if (c == '\\' || c == '/') parts.emplace_back();
    else parts.back() += c;
  }
  return parts;
}

bool IsDeviceName(const std::string& part) {
  // The device names apply with any extension: "nul.txt" is NUL too.
  std::string base = FoldCase(part.substr(0, part.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  static const char* const devices[] = {"con", "prn", "aux", "nul", "clock$"};
  for (const char* device : devices) {
    if (base == device) return true;
  }
  // The length test lets "com10" pass and the digit range lets "com0" pass; "COM1.txt" has been
  // cut and folded to "com1" and is caught.
  return base.size() == 4 && (base.compare(0, 3, "com") == 0 || base.compare(0, 3, "lpt") == 0) &&
         base[3] >= '1' && base[3] <= '9';
}

}  // namespace

std::string ComparableName(const std::string& name) {
  std::string result = FoldCase(name);
  for (char& c : result) {
    if (c == '/') c = '\\';
  }
  return result;
}

std::string UnsafeNameReason(const std::string& name) {
  if (name.empty()) return "the stored name is empty";
  if (name.front() == '\\' || name.front() == '/') return "it is an absolute path";
  if (name.size() >= 2 && name[1] == ':') return "it names a drive";
  for (const std::string& part : SplitParts(name)) {
    if (part == "..") return "it climbs out of the folder with \"..\"";
    if (part.empty()) return "it has an empty folder name (a doubled or trailing backslash)";
  }
  if (name.find('\0') != std::string::npos) return "it holds a zero byte";
  return std::string();
}

std::string BadNameReason(const std::string& name) {
  std::string unsafe = UnsafeNameReason(name);
  if (!unsafe.empty()) return unsafe;
  if (name.size() > 255) {
    return "it is " + std::to_string(name.size()) + " bytes long; an entry holds at most 255";
  }
  for (unsigned char c : name) {
    if (c < 32) return "it holds a control character";
    if (c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|') {
      return std::string("it holds the character ") + static_cast<char>(c) +
             ", which Windows does not allow in file names";
    }
  }
  for (const std::string& part : SplitParts(name)) {
    if (part == ".") return "it has a folder named \".\"";
    // Calling back() needs a part that is not empty, which UnsafeNameReason above has made sure
    // of.
    if (part.back() == '.' || part.back() == ' ') {
      return "\"" + part + "\" ends in a dot or blank, which Windows drops";
    }
    if (IsDeviceName(part)) return "\"" + part + "\" is a device name on Windows";
  }
  return std::string();
}
