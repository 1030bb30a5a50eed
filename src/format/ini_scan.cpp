#include "src/format/ini_scan.h"

#include "src/base/crt.h"
#include "src/format/keys.h"

// What a profile read of a log path holds: 255 characters and the
// terminator, counted as setup counts its texts (src/base/crt.h).
static const uint32_t kValueLimit = 255;

// Line ends are found first, so only space, tab, VT, FF and 0x1A remain.
static int IsBlank(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r') || c == 0x1a; }

static uint8_t Fold(char c) { return (uint8_t)(c >= 'A' && c <= 'Z' ? c + 32 : c); }

static int SameFolded(const char* a, const char* b, uint32_t length) {
  while (length--) {
    if (Fold(*a++) != Fold(*b++)) return 0;
  }
  return 1;
}

static TextSpan Trimmed(const char* text, uint32_t at, uint32_t end) {
  while (at < end && IsBlank((uint8_t)text[at])) ++at;
  while (end > at && IsBlank((uint8_t)text[end - 1])) --end;
  TextSpan span = {at, end - at};
  return span;
}

void ReadIniLine(const char* text, uint32_t size, uint32_t at, IniLine* line) {
  if (at == 0 && size >= 3 && (uint8_t)text[0] == 0xEF && (uint8_t)text[1] == 0xBB &&
      (uint8_t)text[2] == 0xBF) {
    at = 3;
  }
  uint32_t end = at;
  while (end < size && text[end] != '\n' && text[end] != '\r') ++end;
  line->end = end;
  line->next = end + (end < size) + (end + 1 < size && text[end] == '\r' && text[end + 1] == '\n');
  TextSpan body = Trimmed(text, at, end);
  line->kind = body.length ? kIniKey : kIniBlank;
  if (body.length && text[body.at] == '[') {
    // The name runs to the line's last ']'; a line without one is a key.
    uint32_t close = body.at + body.length - 1;
    while (close > body.at && text[close] != ']') --close;
    if (close > body.at) {
      line->kind = kIniSection;
      line->name = Trimmed(text, body.at + 1, close);
      return;
    }
  }
  uint32_t equals = body.at;
  while (equals < end && text[equals] != '=') ++equals;
  line->equals = equals;
  line->name = Trimmed(text, body.at, equals);
  TextSpan value = Trimmed(text, equals < end ? equals + 1 : end, end);
  // One pair of matching quotes around the value is not part of it.
  char first = value.length >= 2 ? text[value.at] : 0;
  if ((first == '"' || first == '\'') && text[value.at + value.length - 1] == first) {
    ++value.at;
    value.length -= 2;
  }
  line->value = value;
}

static int IsIniName(const char* text, TextSpan span, const char* name, uint32_t length) {
  return span.length == length && SameFolded(text + span.at, name, length);
}

int ForEachIniKey(const char* text, uint32_t size, const char* section, uint32_t length,
                  IniKeyVisit visit, void* context) {
  // The text before the first header is the section "".
  int inside = length == 0;
  IniLine line;
  for (uint32_t at = 0; at < size; at = line.next) {
    ReadIniLine(text, size, at, &line);
    if (line.kind == kIniSection) {
      // Only the first section of the name counts.
      if (inside) return 0;
      inside = IsIniName(text, line.name, section, length);
    } else if (line.kind == kIniKey && inside) {
      visit(context, text, &line);
    }
  }
  return inside;
}

struct KeyFind {
  const char* key;
  uint32_t length;
  int found;  // 1 with a value, 2 without '='
  TextSpan value;
};

static void NoteFoundKey(void* context, const char* text, const IniLine* line) {
  KeyFind* find = (KeyFind*)context;
  if (find->found || !IsIniName(text, line->name, find->key, find->length)) return;
  find->found = line->equals < line->end ? 1 : 2;
  find->value = line->value;
}

int FindIniValue(const char* text, uint32_t size, const char* section, uint32_t sectionLength,
                 const char* key, uint32_t keyLength, TextSpan* value) {
  KeyFind find = {key, keyLength, 0, {0, 0}};
  ForEachIniKey(text, size, section, sectionLength, NoteFoundKey, &find);
  *value = find.value;
  return find.found == 1;
}

uint32_t CountLines(const char* text, uint32_t size) {
  uint32_t lines = 0;
  for (uint32_t i = 0; i < size; ++i) lines += text[i] == '\n' || text[i] == '\r';
  return lines;
}

// A walk over the log keys ("filea", ..., "file160", ...) of one section:
// their paths into log, or their copy modes into modes.
struct LogWalk {
  LogScan* log;
  uint8_t* modes;
  uint32_t modeCount;
  uint32_t endIndex;  // one past the highest index named
};

static void NoteLogKey(void* context, const char* text, const IniLine* line) {
  LogWalk* walk = (LogWalk*)context;
  uint32_t index = KeyIndex(text + line->name.at, line->name.length, "file");
  if (index == kNoKeyIndex) return;
  if (index >= walk->endIndex) walk->endIndex = index + 1;
  // A line without '=' is a key without a value. A later line of the same
  // key is never read.
  TextSpan value = line->value;
  if (walk->log) {
    // As a profile read of a log path gives it, cut to what its buffer
    // holds. A value never starts at 0 (its key comes first), so a slot
    // with at 0 is one not yet seen.
    value.length = CutToUnits(text + value.at, value.length, kValueLimit);
    LogScan* scan = walk->log;
    if (index < scan->slotCount && !scan->slots[index].at) scan->slots[index] = value;
    return;
  }
  if (index >= walk->modeCount || walk->modes[index]) return;
  // The number's leading digits, wrapping as a profile read's do: a sign
  // or blank makes it none of the modes 2 and 3, as "-2" is none of them
  // to a profile read either.
  uint32_t number = 0;
  for (uint32_t i = 0; i < value.length; ++i) {
    char digit = text[value.at + i];
    if (digit < '0' || digit > '9') break;
    number = number * 10 + (uint32_t)(digit - '0');
  }
  walk->modes[index] = number == 2 || number == 3 ? (uint8_t)number : 1;
}

void ScanLog(const char* text, uint32_t size, LogScan* scan) {
  LogWalk walk = {scan, 0, 0, 0};
  // Text after a byte-order mark is rewritten in its encoding, never
  // appended to as it stands.
  scan->appendable = ForEachIniKey(text, size, "Uninstall", 9, NoteLogKey, &walk) &&
                     text[size - 1] == '\n' && (uint8_t)text[0] < 0xEF;
  scan->endIndex = walk.endIndex;
}

uint32_t FirstFreeSlot(const LogScan* scan) {
  uint32_t i = 0;
  while (i < scan->slotCount && scan->slots[i].length) ++i;
  return i;
}

uint32_t ScanCopyModes(const char* text, uint32_t size, uint8_t* modes, uint32_t modeCount) {
  LogWalk walk = {0, modes, modeCount, 0};
  ForEachIniKey(text, size, "Copymode", 8, NoteLogKey, &walk);
  return walk.endIndex;
}

static uint32_t HashFolded(const char* text, TextSpan span) {
  uint32_t hash = 2166136261u;
  for (uint32_t i = 0; i < span.length; ++i) hash = (hash ^ Fold(text[span.at + i])) * 16777619u;
  return hash;
}

uint32_t* SpanSetEntry(const SpanSet* set, const char* text, TextSpan span) {
  for (uint32_t i = HashFolded(text, span);; ++i) {
    uint32_t* entry = &set->table[i & set->mask];
    if (!*entry) return entry;
    TextSpan held = set->spans[*entry - 1];
    if (held.length == span.length && SameFolded(set->text + held.at, text + span.at, span.length)) {
      return entry;
    }
  }
}
