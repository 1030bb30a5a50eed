// The setup script as text: reads keys the way the platform's private-profile
// functions do, by the grammar setup's own scanner keeps
// (src/format/ini_scan.h), and edits single keys while leaving every other
// byte alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class IniText {
 public:
  IniText() = default;
  explicit IniText(std::string bytes) : bytes_(std::move(bytes)) {}

  const std::string& Bytes() const { return bytes_; }

  bool HasSection(std::string_view section) const;

  // The value of the key in the first section of that name, as a profile read
  // returns it: blanks around it removed, and one pair of enclosing quotes.
  // Section and key names compare without regard to case. Nothing when the
  // section or the key is missing.
  std::optional<std::string> Get(std::string_view section, std::string_view key) const;

  // Text value, or the empty text for a missing key.
  std::string GetText(std::string_view section, std::string_view key) const;

  // Integer value read like GetPrivateProfileIntA: an optional sign and the
  // leading decimal digits; fallback when the key is missing.
  long GetInt(std::string_view section, std::string_view key, long fallback) const;

  // The keys of the first section of that name, in file order, with values
  // as Get returns them, as the profile functions list them: without the
  // lines that have no '=' and the notes that start with ';'.
  struct Key {
    std::string name;
    std::string value;
  };
  std::vector<Key> Keys(std::string_view section) const;

  // Sets a value as a profile write does: an existing key keeps its line and
  // its spelling and gets the new value (and its '=' where it had none); a missing key is added after the
  // last entry of its section; a missing section is added at the end. Line
  // ends follow the file's own (CRLF when it has none yet).
  void Set(std::string_view section, std::string_view key, std::string_view value);

 private:
  std::string bytes_;
};

// The keys of one section for many lookups: each read above walks the whole
// file, which a loop over thousands of numbered keys cannot afford.
class SectionIndex {
 public:
  SectionIndex(const IniText& ini, std::string_view section);

  // The value as IniText::Get gives it (the first key of the name, in any
  // case), or nullptr when the key is missing.
  const std::string* Find(std::string_view key) const;
  // Text value, or the empty text for a missing key.
  std::string Text(std::string_view key) const;
  // Integer value as IniText::GetInt reads it.
  long Int(std::string_view key, long fallback) const;

 private:
  // By folded name; nothing for a key without '='.
  std::unordered_map<std::string, std::optional<std::string>> values_;
};

// A value read like GetPrivateProfileIntA: an optional sign and the leading
// decimal digits.
long ProfileInt(const std::string& value);

// True when some line ends in a carriage return alone (old Mac text).
bool HasLoneCarriageReturns(const std::string& bytes);

// The text with every lone carriage return made CR LF.
std::string WithCrLfLineEnds(const std::string& bytes);

// ASCII-only case-insensitive comparison, as the profile functions compare
// section and key names in the system code page's Latin range.
bool EqualNoCase(std::string_view a, std::string_view b);
