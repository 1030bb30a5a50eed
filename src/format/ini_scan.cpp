#include "src/format/ini_scan.h"

#include "src/base/crt.h"
#include "src/format/keys.h"

// What a profile read of a log path holds: 255 characters and the
// terminator, counted as setup counts its texts (src/base/crt.h).
static const uint32_t kValueLimit = 255;

static int IsBlank(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r') || c == 0x1a; }

static uint8_t Fold(char c) { return (uint8_t)(c >= 'A' && c <= 'Z' ? c + 32 : c); }

static int SameFolded(const char* a, const char* b, uint32_t length) {
  while (length--) {
    if (Fold(*a++) != Fold(*b++)) return 0;
  }
  return 1;
}

static uint32_t Length(const char* text) {
  uint32_t n = 0;
  while (text[n]) ++n;
  return n;
}

// A value as a profile read returns it: without a pair of matching quotes
// around it, cut to what the buffer holds.
static TextSpan ProfileValue(const char* text, TextSpan value) {
  char first = value.length >= 2 ? text[value.at] : 0;
  if ((first == '"' || first == '\'') && text[value.at + value.length - 1] == first) {
    ++value.at;
    value.length -= 2;
  }
  value.length = CutToUnits(text + value.at, value.length, kValueLimit);
  return value;
}

typedef void (*LogKeyVisit)(void* context, const char* text, uint32_t index, TextSpan value);

// Visits each line of a log key ("filea", ..., "file160", ...) in the first
// section named section, in order, with its value as a profile read gives
// it, and notes one past the highest index in *endIndex. Returns whether
// that section runs to the end of the text.
static int ForEachLogKey(const char* text, uint32_t size, const char* section, LogKeyVisit visit,
                         void* context, uint32_t* endIndex) {
  *endIndex = 0;
  uint32_t sectionLength = Length(section);
  int inside = 0;
  for (uint32_t at = 0, next; at < size; at = next) {
    uint32_t end = at;
    while (end < size && text[end] != '\n') ++end;
    next = end + 1;
    while (at < end && IsBlank((uint8_t)text[at])) ++at;
    while (end > at && IsBlank((uint8_t)text[end - 1])) --end;
    if (at == end) continue;
    if (text[at] == '[') {
      // The name runs to the line's last ']'; a line without one is a key.
      uint32_t close = end - 1;
      while (close > at && text[close] != ']') --close;
      if (close > at) {
        // Only the first section of the name counts.
        if (inside) return 0;
        inside = close - at - 1 == sectionLength && SameFolded(text + at + 1, section, sectionLength);
        continue;
      }
    }
    if (!inside) continue;
    uint32_t equals = at;
    while (equals < end && text[equals] != '=') ++equals;
    TextSpan name = {at, equals - at};
    while (name.length && IsBlank((uint8_t)text[at + name.length - 1])) --name.length;
    // A line without '=' is a key without a value.
    uint32_t from = equals < end ? equals + 1 : end;
    while (from < end && IsBlank((uint8_t)text[from])) ++from;
    uint32_t index = KeyIndex(text + name.at, name.length, "file");
    if (index == kNoKeyIndex) continue;
    if (index >= *endIndex) *endIndex = index + 1;
    TextSpan value = {from, end - from};
    visit(context, text, index, ProfileValue(text, value));
  }
  return inside;
}

uint32_t CountLines(const char* text, uint32_t size) {
  uint32_t lines = 0;
  for (uint32_t i = 0; i < size; ++i) lines += text[i] == '\n';
  return lines;
}

static void NoteLogLine(void* context, const char*, uint32_t index, TextSpan value) {
  LogScan* scan = (LogScan*)context;
  // A later line of the same key is never read. A value never starts at
  // 0 (its key comes first), so a slot with at 0 is one not yet seen.
  if (index < scan->slotCount && !scan->slots[index].at) scan->slots[index] = value;
}

void ScanLog(const char* text, uint32_t size, LogScan* scan) {
  // Text after a byte-order mark is rewritten in its encoding, never
  // appended to as it stands.
  scan->appendable = ForEachLogKey(text, size, "Uninstall", NoteLogLine, scan, &scan->endIndex) &&
                     text[size - 1] == '\n' && (uint8_t)text[0] < 0xEF;
}

uint32_t FirstFreeSlot(const LogScan* scan) {
  uint32_t i = 0;
  while (i < scan->slotCount && scan->slots[i].length) ++i;
  return i;
}

struct ModeScan {
  uint8_t* modes;
  uint32_t count;
};

static void NoteCopyMode(void* context, const char* text, uint32_t index, TextSpan value) {
  ModeScan* scan = (ModeScan*)context;
  if (index >= scan->count || scan->modes[index]) return;
  // The number's leading digits, wrapping as a profile read's do: a sign
  // or blank makes it none of the modes 2 and 3, as "-2" is none of them
  // to a profile read either.
  uint32_t number = 0;
  for (uint32_t i = 0; i < value.length; ++i) {
    char digit = text[value.at + i];
    if (digit < '0' || digit > '9') break;
    number = number * 10 + (uint32_t)(digit - '0');
  }
  scan->modes[index] = number == 2 || number == 3 ? (uint8_t)number : 1;
}

uint32_t ScanCopyModes(const char* text, uint32_t size, uint8_t* modes, uint32_t modeCount) {
  ModeScan scan = {modes, modeCount};
  uint32_t endIndex;
  ForEachLogKey(text, size, "Copymode", NoteCopyMode, &scan, &endIndex);
  return endIndex;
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
