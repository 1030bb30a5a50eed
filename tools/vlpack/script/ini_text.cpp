#include "tools/vlpack/script/ini_text.h"

#include <cstdlib>

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (IsBlank(text.front()) || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// One line of the file, found by offsets so edits can splice it.
struct Line {
  size_t begin;    // first byte
  size_t end;      // one past the last byte before the line end
  size_t next;     // first byte of the following line
  bool isSection;  // "[name]"
  std::string_view section;  // section name, when isSection
  bool isKey;                // "name=value"
  std::string_view key;
  size_t valueBegin;  // first byte after '='
};

Line ParseLine(const std::string& bytes, size_t begin) {
  Line line{};
  line.begin = begin;
  // A line ends in LF, CR LF, or a CR alone.
  size_t end = bytes.find_first_of("\r\n", begin);
  if (end == std::string::npos) {
    end = line.next = bytes.size();
  } else {
    line.next = end + (bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n' ? 2 : 1);
  }
  line.end = end;

  std::string_view text(bytes.data() + begin, end - begin);
  std::string_view body = Trim(text);
  if (body.empty() || body.front() == ';') return line;
  if (body.front() == '[') {
    size_t close = body.find(']');
    line.isSection = true;
    line.section = Trim(body.substr(1, close == std::string_view::npos ? body.size() - 1 : close - 1));
    return line;
  }
  size_t equals = text.find('=');
  if (equals == std::string_view::npos) return line;
  line.isKey = true;
  line.key = Trim(text.substr(0, equals));
  line.valueBegin = begin + equals + 1;
  return line;
}

std::string ProfileValue(const std::string& bytes, const Line& line) {
  std::string_view value =
      Trim(std::string_view(bytes.data() + line.valueBegin, line.end - line.valueBegin));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

template <typename Visit>
void ForEachLine(const std::string& bytes, Visit visit) {
  for (size_t at = 0; at < bytes.size();) {
    Line line = ParseLine(bytes, at);
    if (!visit(line)) return;
    at = line.next;
  }
}

std::string LineEnd(const std::string& bytes) {
  size_t at = bytes.find_first_of("\r\n");
  if (at == std::string::npos) return "\r\n";
  if (bytes[at] == '\n') return "\n";
  return at + 1 < bytes.size() && bytes[at + 1] == '\n' ? "\r\n" : "\r";
}

}  // namespace

bool HasLoneCarriageReturns(const std::string& bytes) {
  for (size_t at = bytes.find('\r'); at != std::string::npos; at = bytes.find('\r', at + 1)) {
    if (at + 1 >= bytes.size() || bytes[at + 1] != '\n') return true;
  }
  return false;
}

std::string WithCrLfLineEnds(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 16);
  for (size_t i = 0; i < bytes.size(); ++i) {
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
  ForEachLine(bytes_, [&](const Line& line) {
    if (line.isSection && EqualNoCase(line.section, section)) found = true;
    return !found;
  });
  return found;
}

std::vector<IniText::Key> IniText::Keys(std::string_view section) const {
  std::vector<Key> keys;
  enum { Before, Inside, After } state = Before;
  ForEachLine(bytes_, [&](const Line& line) {
    if (line.isSection) {
      if (state == Inside) state = After;
      else if (state == Before && EqualNoCase(line.section, section)) state = Inside;
    } else if (line.isKey && state == Inside) {
      keys.push_back({std::string(line.key), ProfileValue(bytes_, line)});
    }
    return state != After;
  });
  return keys;
}

std::optional<std::string> IniText::Get(std::string_view section, std::string_view key) const {
  for (const Key& entry : Keys(section)) {
    if (EqualNoCase(entry.name, key)) return entry.value;
  }
  return std::nullopt;
}

std::string IniText::GetText(std::string_view section, std::string_view key) const {
  return Get(section, key).value_or(std::string());
}

long IniText::GetInt(std::string_view section, std::string_view key, long fallback) const {
  std::optional<std::string> value = Get(section, key);
  return value ? ProfileInt(*value) : fallback;
}

long ProfileInt(const std::string& value) {
  const char* text = value.c_str();
  bool negative = false;
  if (*text == '-' || *text == '+') negative = *text++ == '-';
  long result = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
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
  for (IniText::Key& key : ini.Keys(section)) {
    values_.emplace(Folded(key.name), std::move(key.value));  // the first one stays
  }
}

const std::string* SectionIndex::Find(std::string_view key) const {
  if (values_.empty()) return nullptr;
  auto found = values_.find(Folded(key));
  return found == values_.end() ? nullptr : &found->second;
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
  ForEachLine(bytes_, [&](const Line& line) {
    if (line.isSection) {
      if (inSection) return false;
      if (!sectionFound && EqualNoCase(line.section, section)) {
        inSection = sectionFound = true;
        insertAt = line.next;
      }
      return true;
    }
    if (!inSection) return true;
    if (line.isKey && EqualNoCase(line.key, key)) {
      bytes_.replace(line.valueBegin, line.end - line.valueBegin, value);
      done = true;
      return false;
    }
    if (line.end > line.begin && !Trim(std::string_view(bytes_.data() + line.begin,
                                                        line.end - line.begin)).empty()) {
      insertAt = line.next;
    }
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
  if (!bytes_.empty() && bytes_.back() != '\n') bytes_ += eol;
  bytes_ += "[" + std::string(section) + "]" + eol + keyLine;
}
