// The setup script's text read in memory as the profile functions read the
// file: lines split at line feeds and trimmed of blanks, only the first
// section of a name counting, names matched ignoring ASCII case, a value
// in matching quotes read without them. One pass over the text serves the
// whole uninstall log and every copy mode, where one profile call a key
// would read the file again each time. Platform-free.
#pragma once

#include <stdint.h>

// A stretch of the text.
struct TextSpan {
  uint32_t at;
  uint32_t length;
};

// What ScanLog finds in the text's first [Uninstall] section.
struct LogScan {
  // In: room for slotCount spans, zero-filled. Out: the value of log key i
  // as a profile read gives it (cut at 255 characters, src/base/crt.h), from the key's
  // first line; a key never named keeps length 0.
  TextSpan* slots;
  uint32_t slotCount;
  // One past the highest log key index the section names, 0 for none.
  uint32_t endIndex;
  // The section is the text's last and the text ends with a line end, so a
  // key line appended to the text lands in it.
  int appendable;
};

// Line feeds in the text: with one more, a bound on the keys any section
// holds, so that many slots take any log.
uint32_t CountLines(const char* text, uint32_t size);

void ScanLog(const char* text, uint32_t size, LogScan* scan);

// The first log key that reads as nothing: where a log written from filea
// on continues, and where a walk of it ends. Below slotCount when the
// slots are as many as CountLines gives plus one.
uint32_t FirstFreeSlot(const LogScan* scan);

// The copy modes of the text's first [Copymode] section: modes (modeCount
// bytes, zero-filled) gets 1, 2 or 3 for log key i's first line, as a
// profile read of the number gives it (2 and 3 ask and keep; anything else
// overwrites). Returns one past the highest log key index named there, so
// that a first call with modeCount 0 tells how many bytes to give.
uint32_t ScanCopyModes(const char* text, uint32_t size, uint8_t* modes, uint32_t modeCount);

// A set of the texts of spans, for finding which paths one log holds:
// table has mask + 1 entries (a power of two, at least twice the spans
// added), zero-filled; each holds 0 or a span's number plus one.
struct SpanSet {
  uint32_t* table;
  uint32_t mask;
  const char* text;
  const TextSpan* spans;
};

// The entry that holds a text equal to the span of text, ignoring ASCII
// case as file names do, or else the empty entry where it belongs: a span
// of the set's own text is added by storing its number plus one there.
uint32_t* SpanSetEntry(const SpanSet* set, const char* text, TextSpan span);
