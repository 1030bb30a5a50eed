#include "src/shell/unattended.h"

#include "src/archive/seal_check.h"
#include "src/base/crt.h"
#include "src/platform/wide.h"
#include "src/shell/state.h"

RunMode runMode;
const char* dirSwitch;

// The /LOG= file, open for the whole run; 0 without one.
static HANDLE logFile;
static char logPath[TextRoom(kTextCapacity)] ZERO_FILLED;

// The switches in the order of SwitchKind, each name as typed after the
// slash (in capitals), one after another.
static const char kSwitchNames[] = "S\0P\0?\0HELP\0LOG=\0D=";
enum SwitchKind { kSwitchSilent, kSwitchProgress, kSwitchHelp, kSwitchHelpWord, kSwitchLog,
                  kSwitchDir, kSwitchUnknown, kSwitchIgnored };

static const char kSwitchList[] =
    "Switches (/D= last):\n"
    "/S\tsilent\n"
    "/P\tprogress only\n"
    "/D=DIR\tinstall directory\n"
    "/LOG=FILE\tlog of each step\n"
    "/?\tthis list\n\n"
    "Exit codes of /S and /P:\n"
    "0\tinstalled\n"
    "29\ta file not written\n"
    "112\tdisk full\n"
    "206\tpath too long\n"
    "267\tdirectory refused\n"
    "1392\tsetup damaged\n"
    "1502\tlog full\n"
    "1639\tbad switch";

// A blank or the end of the line.
static int EndsToken(char c) { return (c | ' ') == ' '; }

// The switch whose name starts at *p (after the slash), ignoring case
// (bit 5 is the case of a letter; no printable character differs from
// '?' or '=' in that bit alone); *p moves past the name.
static int MatchSwitch(const char** p) {
  int kind = 0;
  for (const char* name = kSwitchNames; kind < kSwitchUnknown; ++kind) {
    const char* q = *p;
    while (*name && !((*q ^ *name) & ~' ')) ++q, ++name;
    if (!*name && (name[-1] == '=' || EndsToken(*q))) {
      *p = q;
      break;
    }
    while (*name++) {
    }
  }
  return kind;
}

int ReadSwitches(const char* p) {
  const char* logSwitch = 0;
  int refused = 0, help = 0;
  // Set here, not by an initializer: the stub has no initialized data.
  exitCode = kExitDamaged;
  while (*p) {
    if (EndsToken(*p++)) continue;
    // A word without a slash is no switch: setup has always passed over
    // its command line, and launchers may rely on that.
    int kind = p[-1] == '/' ? MatchSwitch(&p) : kSwitchIgnored;
    if (kind == kSwitchDir) {
      // The rest of the line, blanks and all: a directory needs no quotes.
      dirSwitch = p;
      break;
    }
    if (kind == kSwitchLog) {
      // Up to the next blank, or in quotes, as far as the path's
      // characters fit.
      logSwitch = p;
      char end = *p == '"' ? *p++ : ' ';
      const char* from = p;
      while (*p && *p != end) ++p;
      uint32_t n = CutToUnits(from, (uint32_t)(p - from), kTextCapacity - 1);
      MemCopy(logPath, from, n);
      logPath[n] = 0;
      p = from + n;
      if (*p == '"') ++p;
    }
    // /S outranks /P, whichever comes first.
    if (kind <= kSwitchProgress && runMode < kRunSilent - kind) {
      runMode = (RunMode)(kRunSilent - kind);
    }
    if (kind == kSwitchHelp || kind == kSwitchHelpWord) help = 1;
    // An unknown switch, or a known one with more after it (a log path
    // too long, text after its closing quote).
    refused |= kind == kSwitchUnknown || (kind != kSwitchIgnored && !EndsToken(*p));
    while (!EndsToken(*p)) ++p;
  }
  if (!refused && logSwitch) {
    logFile = OpenPath(logPath, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    if (logFile == INVALID_HANDLE_VALUE) refused = 1, logFile = 0;
    // The steps name paths and texts in setup's own form: UTF-8, marked as
    // such, for a setup that carries Unicode.
    DWORD done;
    if (logFile && wideCalls && CarriesUnicode()) WriteFile(logFile, "\xEF\xBB\xBF", 3, &done, 0);
  }
  if (!refused && !help) return 1;
  Say(0, kSwitchList, refused ? "Setup Error" : "Setup", refused ? MB_ICONERROR : MB_OK);
  exitCode = kExitSwitches;
  return 0;
}

void LogStep(const char* label, const char* text) {
  if (!logFile) return;
  // Room for any label (a path at most) and any message.
  char line[TextRoom(kTextCapacity) + TextRoom(kMessageCapacity) + 4];
  char* out = line;
  while (*label) *out++ = *label++;
  *out++ = ':';
  *out++ = ' ';
  // One line a step: the line breaks of a message become blanks.
  for (; *text && out < line + sizeof line - 2; ++text) *out++ = *text == '\n' ? ' ' : *text;
  *out++ = '\r';
  *out++ = '\n';
  DWORD done;
  WriteFile(logFile, line, (DWORD)(out - line), &done, 0);
}

int Say(HWND owner, const char* text, const char* caption, UINT flags) {
  LogStep(caption, text);
  if (runMode == kRunInteractive) return ShowMessage(owner, text, caption, flags);
  UINT buttons = flags & MB_TYPEMASK;
  if (buttons == MB_YESNO || buttons == MB_YESNOCANCEL) return IDYES;
  if (buttons == MB_RETRYCANCEL) return IDCANCEL;
  return IDOK;
}
