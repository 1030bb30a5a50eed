// The setup script's text read in memory as the profile functions read the
// file, one grammar for setup and the maker's tool alike:
// - lines end at a line feed, CR LF or a carriage return alone, and a
//   UTF-8 byte-order mark before the first is skipped;
// - blanks are space, tab, VT, FF and 0x1A, trimmed off each line and off
//   names and values;
// - a line that starts with '[' and holds a ']' names a section: what lies
//   between the '[' and its last ']';
// - every other line that is not blank is a key: its name up to the first
//   '=', its value after it; a key without '=' has no value, reads as
//   missing, and hides later lines of its name all the same. A ';' starts
//   no comment: such a line is a key whose name starts with ';' (which the
//   profile functions' lists of a section's keys leave out);
// - the text before the first section header is the section "";
// - only the first section of a name counts, and in it the first line of a
//   key; names compare ignoring ASCII case (no other letters);
// - a value in one pair of matching quotes (" or ') reads without them.
// One pass over the text serves the whole uninstall log and every copy
// mode, where one profile call a key would read the file again each time.
// Platform-free.
#pragma once

#include <stdint.h>

// A stretch of the text.
struct TextSpan {
  uint32_t at;
  uint32_t length;
};

enum IniLineKind { kIniBlank, kIniSection, kIniKey };

// One line of the text.
struct IniLine {
  uint32_t end;   // where its line end starts (or the text ends)
  uint32_t next;  // where the next line starts
  int kind;       // IniLineKind
  TextSpan name;  // the section's or the key's, blanks trimmed
  // A key's '=' (end without one) and its value after it as a profile read
  // returns it: blanks trimmed, and one pair of matching quotes.
  uint32_t equals;
  TextSpan value;
};

// Reads the line that starts at at (below size).
void ReadIniLine(const char* text, uint32_t size, uint32_t at, IniLine* line);

// Visits each key line of the first section named section (length bytes),
// in order. Returns whether that section runs to the end of the text.
typedef void (*IniKeyVisit)(void* context, const char* text, const IniLine* key);
int ForEachIniKey(const char* text, uint32_t size, const char* section, uint32_t length,
                  IniKeyVisit visit, void* context);

// The value of a key as a profile read gives it, uncut, into *value.
// Returns 0 when the section or the key is missing or the key has no '='.
int FindIniValue(const char* text, uint32_t size, const char* section, uint32_t sectionLength,
                 const char* key, uint32_t keyLength, TextSpan* value);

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

// Line feeds and carriage returns in the text: with one more, a bound on
// the keys any section holds, so that many slots take any log.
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
