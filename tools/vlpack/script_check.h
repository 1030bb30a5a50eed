// Checks a maker's setup script against what the setup program handles:
// the keys it needs, the lengths its fixed text buffers hold, the shortcuts
// and copy modes, and the room the uninstall log has for its keys.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/vlpack/diagnostics.h"
#include "tools/vlpack/ini_text.h"

// The Windows directory assumed for length checks of paths below it.
extern const char* const kAssumedWindowsDir;  // "C:\WINDOWS"

// Longest text setup reads from the script: 255 bytes with the terminator.
const size_t kValueLimit = 254;
// Paths and messages are composed in 256-byte buffers.
const size_t kTextLimit = 255;

// Problems of the file as text that keep the profile functions from reading
// it (byte-order marks, zero bytes). label names the file in messages.
void CheckScriptBytes(const std::string& bytes, const std::string& label, Diagnostics* out);

// The most text the licence box of older Windows versions holds.
const size_t kLicenseShown = 32767;

// Problems of the licence text: empty, a zero byte, too long to show, UTF-8.
void CheckLicenseText(const std::vector<uint8_t>& text, const std::string& label, Diagnostics* out);

// True for text with at least one multi-byte UTF-8 sequence and nothing
// that is not UTF-8: such text was not written in an 8-bit code page.
bool LooksLikeUtf8(const std::string& text);

// Checks the script for a payload of the given stored names, in archive
// order. label names the script in messages.
void CheckScript(const IniText& script, const std::string& label,
                 const std::vector<std::string>& payloadNames, Diagnostics* out);

// "file" + the key letter of index (0 -> "filea"), readable for letters
// beyond '~' ("file#128").
std::string KeyName(const char* stem, int letter);

// The log key letters setup gives the payload files, in archive order: the
// first free key of [Uninstall] for each, as its probe finds them. -1 when
// the letters run out.
std::vector<int> PayloadLogLetters(const IniText& script, size_t count);

// The copy mode of the payload file logged under this letter: [Copymode]
// file<letter>, 1 when missing.
long CopyModeOf(const IniText& script, int letter);

// "1 overwrite", "2 ask", "3 keep", or "7 (overwrite)" for what acts as 1.
std::string CopyModeText(long mode);
