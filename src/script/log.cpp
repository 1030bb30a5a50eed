#include "src/script/log.h"

#include <windows.h>

#include "src/base/crt.h"
#include "src/platform/wide.h"
#include "src/shell/state.h"

static const char kLogSection[] = "Uninstall";

// What this process last learnt of the script it logs into: the script's
// size then, the first free log key, whether a key line appended at the
// end lands in the log (setup adds [Uninstall] as the last section), and
// the [Copymode] modes by log key. A key is then one line appended, where
// the profile functions would read and rewrite the whole file for each; a
// size other than the one noted here means another writer, and the script
// is read again.
struct LogTail {
  char script[TextRoom(kTextCapacity)];
  DWORD size;
  uint32_t next;
  int appendable;
  int wideFile;    // lines are appended in UTF-16
  uint8_t* modes;  // 0: each mode is asked of the profile functions
  uint32_t modeCount;
};
static LogTail tail ZERO_FILLED;
// The script, held open from its first appended line on while setup
// writes its payload files: a path is then one write, and on disk before
// its file is made all the same.
static int holding;
static HANDLE held;

static int SameText(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

static void* TakeZeroed(uint32_t size) { return GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size); }

static HANDLE OpenScript(const char* script, DWORD access) {
  return OpenPath(script, access, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
}

int ReadLog(const char* script, LogCopy* log) {
  HANDLE file = OpenScript(script, GENERIC_READ);
  if (file == INVALID_HANDLE_VALUE) return 0;
  DWORD done = 0;
  log->fileSize = GetFileSize(file, 0);
  char* raw = log->fileSize == INVALID_FILE_SIZE ? 0 : (char*)GlobalAlloc(GMEM_FIXED, log->fileSize + 1);
  int read = raw && ReadFile(file, raw, log->fileSize, &done, 0) && done == log->fileSize;
  CloseHandle(file);
  // Scanned in setup's own form, whatever form the script has on disk.
  log->text = read ? ScriptTextOf(raw, log->fileSize, &log->size, &log->wideFile) : raw;
  if (raw && log->text != raw) GlobalFree(raw);
  read = read && log->text;
  // Slots for as many keys as the text has lines: any log of it fits.
  LogScan scan;
  scan.slotCount = CountLines(log->text, read ? log->size : 0) + 2;
  scan.slots = read && scan.slotCount < (1u << 28)
                   ? (TextSpan*)TakeZeroed(scan.slotCount * sizeof(TextSpan))
                   : 0;
  if (!scan.slots) {
    if (log->text) GlobalFree(log->text);
    return 0;
  }
  ScanLog(log->text, log->size, &scan);
  log->paths = scan.slots;
  log->count = FirstFreeSlot(&scan);
  // A key past the free one, even an empty one, is left to the profile
  // functions, which replace it where it stands.
  log->appendable = scan.appendable && scan.endIndex <= log->count;
  return 1;
}

void ReleaseLog(LogCopy* log) {
  GlobalFree(log->paths);
  GlobalFree(log->text);
}

void CopyLogPath(const LogCopy* log, uint32_t index, char* path) {
  TextSpan span = log->paths[index];
  MemCopy(path, log->text + span.at, span.length);
  path[span.length] = 0;
}

static void LearnTail(const char* script) {
  if (tail.modes) GlobalFree(tail.modes);
  tail.modes = 0;
  tail.size = 0;
  tail.next = 0;
  tail.appendable = 0;
  CopyText(tail.script, kTextCapacity, script);
  LogCopy log;
  if (ReadLog(script, &log)) {
    tail.size = log.fileSize;
    tail.wideFile = log.wideFile;
    tail.next = log.count;
    tail.appendable = log.appendable;
    tail.modeCount = ScanCopyModes(log.text, log.size, 0, 0);
    tail.modes = (uint8_t*)TakeZeroed(tail.modeCount + 1);
    if (tail.modes) ScanCopyModes(log.text, log.size, tail.modes, tail.modeCount);
    ReleaseLog(&log);
    return;
  }
  // A script that is missing reads as nothing; one that cannot be held is
  // asked key by key.
  const unsigned kProbe = 63;
  char key[kKeyCapacity], probe[TextRoom(kProbe)];
  while (FormKey(key, "file", tail.next) &&
         ProfileText(kLogSection, key, probe, kProbe, script)) {
    ++tail.next;
  }
}

// Learns the script's end again unless this process wrote it last.
static void KnowTail(const char* script) {
  HANDLE file = held ? held : OpenScript(script, GENERIC_READ);
  DWORD size = GetFileSize(file, 0);
  if (!held) CloseHandle(file);
  if (file == INVALID_HANDLE_VALUE || size != tail.size || !SameText(tail.script, script)) {
    LearnTail(script);
  }
}

int FindFreeLogKey(char* key, const char* script) {
  KnowTail(script);
  return FormKey(key, "file", tail.next);
}

void WidenScript(const char* script) {
  if (!wideCalls) return;
  HoldLog(holding);
  HANDLE file = OpenScript(script, GENERIC_READ);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD size = GetFileSize(file, 0), done = 0;
  char* text = size < (1u << 28) ? (char*)GlobalAlloc(GMEM_FIXED, size + 1) : 0;
  WCHAR* wide = text ? (WCHAR*)GlobalAlloc(GMEM_FIXED, 2 * size + 2) : 0;
  int read = wide && ReadFile(file, text, size, &done, 0) && done == size &&
             !(size >= 2 && (uint8_t)text[0] == 0xFF && (uint8_t)text[1] == 0xFE);
  CloseHandle(file);
  if (read) {
    // The mark first, then the code page's text in UTF-16.
    wide[0] = 0xFEFF;
    int units = size ? MultiByteToWideChar(CP_ACP, 0, text, (int)size, wide + 1, (int)size) : 0;
    file = (size == 0 || units) ? OpenPath(script, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS, 0)
                                : INVALID_HANDLE_VALUE;
    if (file != INVALID_HANDLE_VALUE) {
      WriteFile(file, wide, (DWORD)(units + 1) * 2, &done, 0);
      CloseHandle(file);
    }
  }
  if (wide) GlobalFree(wide);
  if (text) GlobalFree(text);
  tail.script[0] = 0;
}

// Writes key=value into a log whose end is known: one line appended when
// the key is the free one and the log ends the script, else through the
// profile functions, after which the end is unknown.
static void PutLogLine(const char* key, const char* value, const char* script) {
  // A path the script's code page cannot hold: the script becomes UTF-16
  // first, so that the log keeps it whole (an ASCII product installed
  // into a folder named in another script).
  if (!tail.wideFile && !CodePageHolds(value)) {
    WidenScript(script);
    LearnTail(script);
  }
  // As much as wsprintfA ever writes: any value fits or is cut, never
  // written past the buffer.
  char form[2 * 1025];
  DWORD length = 0, done = 0;
  if (tail.appendable && KeyIndex(key, TextLength(key), "file") == tail.next) {
    // In the script's own form; a line that form cannot hold is left to
    // the profile functions.
    length = wideCalls ? ScriptFormOf(key, value, tail.wideFile, form, sizeof form)
                       : (DWORD)wsprintfA(form, "%s=%s\r\n", key, value);
  }
  if (length) {
    HANDLE file = held ? held : OpenScript(script, GENERIC_WRITE);
    if (file != INVALID_HANDLE_VALUE) {
      SetFilePointer(file, 0, 0, FILE_END);
      WriteFile(file, form, length, &done, 0);
      if (holding) {
        held = file;
      } else {
        CloseHandle(file);
      }
    }
  }
  if (length && done == length) {
    tail.size += length;
    ++tail.next;
    return;
  }
  // The profile functions may want the script to themselves.
  HoldLog(holding);
  // Also over a line cut short: the profile functions rewrite the file.
  WriteProfileText(kLogSection, key, value, script);
  tail.script[0] = 0;
}

void HoldLog(int hold) {
  holding = hold;
  CloseHandle(held);
  held = 0;
}

int WriteLogEntry(char* key, const char* value, const char* script) {
  if (!key[0]) return 0;
  KnowTail(script);
  PutLogLine(key, value, script);
  if (!NextKey(key)) key[0] = 0;
  return 1;
}

int LogPayloadFile(const char* path, const char* script) {
  char key[kKeyCapacity];
  FindFreeLogKey(key, script);
  uint32_t index = tail.next;
  int mode = !tail.modes ? (int)ProfileInt("Copymode", key, 1, script)
             : index < tail.modeCount && tail.modes[index] ? tail.modes[index]
                                                           : 1;
  PutLogLine(key, path, script);
  return mode;
}

void MergeLog(const char* script, const char* earlier) {
  LogCopy now, before;
  if (!ReadLog(earlier, &before)) return;
  if (ReadLog(script, &now)) {
    // The script's paths in a table twice their number: one look-up a path
    // of the earlier log. Without the table every path is added; a path
    // logged twice is removed once.
    uint32_t entries = 2;
    while (entries < 2 * now.count) entries *= 2;
    SpanSet known = {(uint32_t*)TakeZeroed(entries * sizeof(uint32_t)), entries - 1, now.text,
                     now.paths};
    for (uint32_t i = 0; known.table && i < now.count; ++i) {
      uint32_t* entry = SpanSetEntry(&known, now.text, now.paths[i]);
      if (!*entry) *entry = i + 1;
    }
    char key[kKeyCapacity], path[TextRoom(kLogPathCapacity)];
    FindFreeLogKey(key, script);
    for (uint32_t i = 0; i < before.count; ++i) {
      if (known.table && *SpanSetEntry(&known, before.text, before.paths[i])) continue;
      CopyLogPath(&before, i, path);
      WriteLogEntry(key, path, script);
    }
    if (known.table) GlobalFree(known.table);
    ReleaseLog(&now);
  }
  ReleaseLog(&before);
}
