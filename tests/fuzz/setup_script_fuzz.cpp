// The maker's tool's script checks on arbitrary text. The input is a setup
// script, optionally followed by the marker "\0\x01" and the payload's
// stored names separated by zero bytes. Beyond not crashing: a key set
// through IniText reads back as set and leaves every other key alone, the
// log keys are distinct and free, and the name rules agree with each
// other.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <set>
#include <string>
#include <vector>

#include "src/format/keys.h"
#include "tests/fuzz/fuzz_check.h"
#include "tools/vlpack/pack/stored_names.h"
#include "tools/vlpack/script/ini_text.h"
#include "tools/vlpack/script/script_check.h"
#include "tools/vlpack/script/unicode_text.h"

namespace {

const char* const kSections[] = {"Install", "Links", "Copymode", "Uninstall", "Files"};

// Keys of every section the tool reads, for comparing before and after.
std::vector<std::vector<IniText::Key>> Snapshot(const IniText& ini, const std::string& extra) {
  std::vector<std::vector<IniText::Key>> all;
  for (const char* section : kSections) all.push_back(ini.Keys(section));
  all.push_back(ini.Keys(extra));
  return all;
}

bool SameKeys(const std::vector<IniText::Key>& a, const std::vector<IniText::Key>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (a[i].name != b[i].name || a[i].value != b[i].value) return false;
  }
  return true;
}

// A plain word from the input's bytes: letters and digits only, so that it
// means the same as a section name, key or value.
std::string Word(const std::string& from, size_t seed, size_t length) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string word;
  for (size_t i = 0; i < length; i++) {
    unsigned char c = from.empty() ? 0 : (unsigned char)from[(seed + i * 7) % from.size()];
    word += kChars[c % (sizeof kChars - 1)];
  }
  return word;
}

void CheckSet(const IniText& original) {
  const std::string& bytes = original.Bytes();
  size_t h = bytes.size();
  // Pick the section among the known ones or a made-up one, and a key that
  // may or may not be there.
  std::string section = h % 3 ? kSections[h % 5] : Word(bytes, h, 1 + h % 6);
  std::vector<IniText::Key> keys = original.Keys(section);
  std::string key = !keys.empty() && h % 2 && !keys[h % keys.size()].name.empty() &&
                            keys[h % keys.size()].name.find_first_of("=;[\r\n\t ") == std::string::npos
                        ? keys[h % keys.size()].name
                        : Word(bytes, h / 3, 1 + h % 8);
  std::string value = Word(bytes, h / 5, h % 12);

  IniText edited = original;
  edited.Set(section, key, value);
  CHECK(edited.Get(section, key).value_or("<missing>") == value);

  // Every other key of every section reads as before.
  std::vector<std::vector<IniText::Key>> before = Snapshot(original, section);
  std::vector<std::vector<IniText::Key>> after = Snapshot(edited, section);
  for (size_t s = 0; s < before.size(); s++) {
    const bool edited_section = s == before.size() - 1 ||
                                EqualNoCase(kSections[s], section);
    if (!edited_section) {
      CHECK(SameKeys(before[s], after[s]));
      continue;
    }
    std::vector<IniText::Key> a, b;
    for (const IniText::Key& k : before[s]) if (!EqualNoCase(k.name, key)) a.push_back(k);
    for (const IniText::Key& k : after[s]) if (!EqualNoCase(k.name, key)) b.push_back(k);
    CHECK(SameKeys(a, b));
  }
}

void CheckLogKeys(const IniText& script, size_t count) {
  std::vector<uint64_t> keys = PayloadLogKeys(script, count);
  CHECK(keys.size() == count);
  std::set<uint64_t> seen;
  const CopyModes modes(script);
  for (uint64_t index : keys) {
    if (index == kNoLogKey) continue;
    const std::string key = FamilyKey("file", index);
    CHECK(!key.empty());
    CHECK(FamilyKeyIndex("file", key) == index);
    CHECK(seen.insert(index).second);
    // Setup's probe skips keys with a value: the key must be free.
    std::string value = script.GetText("Uninstall", key);
    CHECK(value.empty());
    CHECK(modes.Of(index) == script.GetInt("Copymode", key, 1));
    CopyModeText(modes.Of(index));
  }
  // Once the keys run out they stay out.
  for (size_t i = 1; i < keys.size(); i++) {
    if (keys[i - 1] == kNoLogKey) CHECK(keys[i] == kNoLogKey);
  }
  // Every key name of the script reads back as the key setup forms.
  for (const char* section : kSections) {
    for (const IniText::Key& key : script.Keys(section)) {
      for (const char* stem : {"file", "link", "linkfile"}) {
        std::optional<uint64_t> index = FamilyKeyIndex(stem, key.name);
        if (index) CHECK(EqualNoCase(FamilyKey(stem, *index), key.name));
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  std::string all(reinterpret_cast<const char*>(input), size);
  std::string text = all;
  std::vector<std::string> names;
  size_t marker = all.find(std::string("\0\x01", 2));
  if (marker != std::string::npos) {
    text = all.substr(0, marker);
    std::string rest = all.substr(marker + 2);
    size_t at = 0;
    while (at <= rest.size() && names.size() < 300) {
      size_t end = rest.find('\0', at);
      if (end == std::string::npos) end = rest.size();
      names.push_back(rest.substr(at, end - at));
      at = end + 1;
    }
  }

  Diagnostics problems;
  // Read as vlpack reads a maker's script: UTF-8 comes back whole from
  // the UTF-16 setup carries, and a text refused names a place in it.
  MakerText maker = ReadMakerText(text);
  if (maker.unicode) {
    std::string back;
    CHECK(Utf8OfUtf16Le(Utf16LeWithMark(maker.text), &back) && back == maker.text);
  }
  CHECK(!maker.badLine == !maker.badColumn);
  CheckScriptBytes(text, "setup.inf", &problems);
  IniText script(text);
  CheckScript(script, "setup.inf", names, &problems);
  for (const Diagnostic& item : problems.Items()) FormatDiagnostic(item);

  CheckLogKeys(script, names.size());
  CheckSet(script);

  for (const std::string& name : names) {
    // The full rules include the safety rules.
    std::string unsafe = UnsafeNameReason(name);
    std::string bad = BadNameReason(name);
    if (!unsafe.empty()) CHECK(bad == unsafe);
    CHECK(ComparableName(ComparableName(name)) == ComparableName(name));
    CHECK(FoldCase(name).size() == name.size());
    IsUnicodeText(name);
  }
  return 0;
}
