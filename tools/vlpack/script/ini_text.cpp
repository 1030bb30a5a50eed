/*
 * Reads and edits INI text held as one string of bytes. Line and key boundaries come from the
 * shared scanner as offsets, which SpanOf turns into views of the text. IniText looks a key up by
 * scanning the text anew, while SectionIndex scans a section once and answers from a map that does
 * not follow later edits. Set changes the bytes in place and touches one key, adding its line or
 * section where missing.
 */
#include "tools/vlpack/script/ini_text.h"

#include <cstdlib>

#include "src/format/ini_scan.h"

namespace {

// Folds A to Z and leaves other bytes alone, so the result does not depend on the locale and UTF-8
// sequences stay whole.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The view points into bytes and is invalid once they change, so callers copy what they keep.
std::string_view SpanOf(const std::string& bytes, TextSpan span) {
  return std::string_view(bytes.data() + span.at, span.length);
}

// The scanner takes 32-bit offsets: a longer text is read as its first 4 GB
// less one byte, which no script comes near.
uint32_t ScanSize(const std::string& bytes) {
  return bytes.size() < UINT32_MAX ? static_cast<uint32_t>(bytes.size()) : UINT32_MAX - 1;
}

// Calls visit with one line after another until it returns false. The size is taken once before
// the loop, so a visitor that changes the text must return false right after, as the one in Set
// does.
template <typename Visit>
void ForEachLine(const std::string& bytes, Visit visit) {
  IniLine line;
  const uint32_t size = ScanSize(bytes);
  for (uint32_t at = 0; at < size; at = line.next) {
    ReadIniLine(bytes.data(), size, at, &line);
    if (!visit(line)) return;
  }
}

// Each key line of the first section of the name, in order.
template <typename Visit>
void ForEachKey(const std::string& bytes, std::string_view section, Visit visit) {
  // The scanner takes a plain function and a context pointer, so the visitor travels as the
  // context and the lambda, which captures nothing, casts it back.
  ForEachIniKey(
      bytes.data(), ScanSize(bytes), section.data(), static_cast<uint32_t>(section.size()),
      [](void* context, const char*, const IniLine* key) { (*static_cast<Visit*>(context))(*key); },
      &visit);
}

bool HasValue(const IniLine& key) { return key.equals < key.end; }

// The first line end decides for the whole text. A carriage return followed by a line feed gives
// CR LF, one followed by anything else gives CR, and text without line ends gets CR LF.
std::string LineEnd(const std::string& bytes) {
  size_t at = bytes.find_first_of("\r\n");
  if (at == std::string::npos) return "\r\n";
  if (bytes[at] == '\n') return "\n";
  return at + 1 < bytes.size() && bytes[at + 1] == '\n' ? "\r\n" : "\r";
}

}  // namespace

bool HasLoneCarriageReturns(const std::string& bytes) {
  for (size_t at = bytes.find('\r'); at != std::string::npos; at = bytes.find('\r', at + 1)) {
    // A carriage return as the very last byte counts as lone, and the size test keeps the look
    // ahead inside the text.
    if (at + 1 >= bytes.size() || bytes[at + 1] != '\n') return true;
  }
  return false;
}

std::string WithCrLfLineEnds(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 16);
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Existing CR LF pairs and single line feeds are copied as they are, so a second pass changes
    // nothing.
    if (bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n')) {
      out += "\r\n";
    } else {
      out += bytes[i];
    }
  }
  return out;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool IniText::HasSection(std::string_view section) const {
  bool found = false;
  ForEachLine(bytes_, [&](const IniLine& line) {
    // found is overwritten on each line, which is sound because the walk stops at the first match.
    found = line.kind == kIniSection && EqualNoCase(SpanOf(bytes_, line.name), section);
    return !found;
  });
  return found;
}

std::vector<IniText::Key> IniText::Keys(std::string_view section) const {
  std::vector<Key> keys;
  ForEachKey(bytes_, section, [&](const IniLine& key) {
    // As the profile functions list a section's keys: not those without
    // '=', nor the maker's notes after ';'.
    std::string_view name = SpanOf(bytes_, key.name);
    // The name may be empty, and front() must not be called on it then.
    if (!HasValue(key) || (!name.empty() && name.front() == ';')) return;
    keys.push_back({std::string(name), std::string(SpanOf(bytes_, key.value))});
  });
  return keys;
}

std::optional<std::string> IniText::Get(std::string_view section, std::string_view key) const {
  TextSpan value;
  if (!FindIniValue(bytes_.data(), ScanSize(bytes_), section.data(),
                    static_cast<uint32_t>(section.size()), key.data(),
                    static_cast<uint32_t>(key.size()), &value)) {
    return std::nullopt;
  }
  return std::string(SpanOf(bytes_, value));
}

std::string IniText::GetText(std::string_view section, std::string_view key) const {
  return Get(section, key).value_or(std::string());
}

long IniText::GetInt(std::string_view section, std::string_view key, long fallback) const {
  std::optional<std::string> value = Get(section, key);
  // The fallback stands in for a missing key alone. A value without digits, such as abc, reads as
  // 0.
  return value ? ProfileInt(*value) : fallback;
}

long ProfileInt(const std::string& value) {
  const char* text = value.c_str();
  bool negative = false;
  if (*text == '-' || *text == '+') negative = *text++ == '-';
  long result = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    // Checked before the next digit is taken in, so the result stays at or below 1000000009 and
    // fits a 32-bit long. Digits after that are dropped: 10000000000 reads as 1000000000.
    if (result > 100000000L) break;  // far beyond any count a setup uses
    result = result * 10 + (*text - '0');
  }
  return negative ? -result : result;
}

namespace {

std::string Folded(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = Lower(c);
  return folded;
}

}  // namespace

SectionIndex::SectionIndex(const IniText& ini, std::string_view section) {
  const std::string& bytes = ini.Bytes();
  ForEachKey(bytes, section, [&](const IniLine& key) {
    // The first line of a name stays; one without '=' hides the later ones.
    std::optional<std::string> value;
    if (HasValue(key)) value = std::string(SpanOf(bytes, key.value));
    // emplace does nothing when the name is already there, which is what keeps the first line.
    // Find must fold its key the same way.
    values_.emplace(Folded(SpanOf(bytes, key.name)), std::move(value));
  });
}

const std::string* SectionIndex::Find(std::string_view key) const {
  if (values_.empty()) return nullptr;
  auto found = values_.find(Folded(key));
  // A name stored without a value reads as missing. The pointer refers into the map and lasts as
  // long as this index.
  return found == values_.end() || !found->second ? nullptr : &*found->second;
}

std::string SectionIndex::Text(std::string_view key) const {
  const std::string* value = Find(key);
  return value ? *value : std::string();
}

long SectionIndex::Int(std::string_view key, long fallback) const {
  const std::string* value = Find(key);
  return value ? ProfileInt(*value) : fallback;
}

void IniText::Set(std::string_view section, std::string_view key, std::string_view value) {
  const std::string eol = LineEnd(bytes_);
  bool inSection = false, sectionFound = false, done = false;
  size_t insertAt = 0;  // after the last non-blank line of the section
  ForEachLine(bytes_, [&](const IniLine& line) {
    if (line.kind == kIniSection) {
      // The next section header ends the search, so a second section of the same name is left
      // alone.
      if (inSection) return false;
      if (!sectionFound && EqualNoCase(SpanOf(bytes_, line.name), section)) {
        inSection = sectionFound = true;
        insertAt = line.next;
      }
      return true;
    }
    // Blank lines do not move insertAt, so a new key lands directly below the last entry and the
    // blank lines before the next section stay where they are.
    if (!inSection || line.kind == kIniBlank) return true;
    if (EqualNoCase(SpanOf(bytes_, line.name), key)) {
      // A key without '=' gets one: a line added below would stay hidden.
      if (HasValue(line)) {
        // Everything after the '=' is replaced, including old quotes and blanks, while the name
        // and the line end stay. The offsets are stale after this, hence the stop below.
        bytes_.replace(line.equals + 1, line.end - line.equals - 1, value);
      } else {
        size_t nameEnd = line.name.at + line.name.length;
        bytes_.replace(nameEnd, line.end - nameEnd, "=" + std::string(value));
      }
      done = true;
      return false;
    }
    insertAt = line.next;
    return true;
  });
  if (done) return;

  std::string keyLine = std::string(key) + "=" + std::string(value) + eol;
  if (sectionFound) {
    // A section that ends the file without a line end needs one first.
    if (insertAt == bytes_.size() && !bytes_.empty() && bytes_.back() != '\n') keyLine = eol + keyLine;
    bytes_.insert(insertAt, keyLine);
    return;
  }
  // Without this the header of the new section would be joined to an unfinished last line.
  if (!bytes_.empty() && bytes_.back() != '\n') bytes_ += eol;
  bytes_ += "[" + std::string(section) + "]" + eol + keyLine;
}
