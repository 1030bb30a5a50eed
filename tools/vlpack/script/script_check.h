// Checks a maker's setup script against what the setup program handles:
// the keys it needs, the lengths its fixed text buffers hold, the shortcuts
// and copy modes, and the room the uninstall log has for its keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/vlpack/diagnostics.h"
#include "tools/vlpack/script/ini_text.h"

// The Windows directory assumed for length checks of paths below it.
extern const char* const kAssumedWindowsDir;  // "C:\WINDOWS"

// Longest text setup reads from the script: 255 bytes with the terminator.
const size_t kValueLimit = 254;
// Paths and messages are composed in 256-byte buffers.
const size_t kTextLimit = 255;

// Problems of the file as text that keep it from being read as UTF-8 or
// the code page's text (UTF-16, zero bytes). label names the file in messages.
void CheckScriptBytes(const std::string& bytes, const std::string& label, Diagnostics* out);

// The most text the licence box of older Windows versions holds.
const size_t kLicenseShown = 32767;

// Problems of the licence text: empty, a zero byte, too long to show, UTF-8.
void CheckLicenseText(const std::vector<uint8_t>& text, const std::string& label, Diagnostics* out);


// Checks the script for a payload of the given stored names, in archive
// order. label names the script in messages.
void CheckScript(const IniText& script, const std::string& label,
                 const std::vector<std::string>& payloadNames, Diagnostics* out);

// Keys of a numbered family (stem "file", "link" or "linkfile") as setup
// forms them: index 0 is stem + 'a', then one character code up each, and
// past the 159 letters stem + the key's number (index 159 is "file160").
// The empty text when setup cannot form the key (it would not fit its key
// buffer, or the index passes 32 bits).
std::string FamilyKey(const char* stem, uint64_t index);

// The key for messages: as FamilyKey, with a letter that does not print
// shown by its code ("file#128").
std::string KeyName(const char* stem, uint64_t index);

// The index of a key of the stem's family, the names compared as a profile
// read compares them ("fileA" answers for "filea"); nothing for a name that
// setup never forms ("file1", "file0160", "file_").
std::optional<uint64_t> FamilyKeyIndex(const char* stem, const std::string& name);

// The last log key index setup can form.
const uint64_t kLastLogKey = 0xFFFFFFFFu;

// Marks a payload file that gets no log key.
const uint64_t kNoLogKey = UINT64_MAX;

// The log keys setup gives the payload files, in archive order, as indices
// of the "file" family: the first free key of [Uninstall] for each, as its
// probe finds them; kNoLogKey once the keys run out.
std::vector<uint64_t> PayloadLogKeys(const IniText& script, size_t count);

// The copy modes of a script's [Copymode] section, read once.
class CopyModes {
 public:
  explicit CopyModes(const IniText& script) : section_(script, "Copymode") {}
  // The copy mode of the payload file logged under this key: [Copymode]
  // file<key>, 1 when missing or for kNoLogKey.
  long Of(uint64_t logKey) const;

 private:
  SectionIndex section_;
};

// Why setup cannot log this many payload files and shortcuts (with the
// licence and the script): a message for [Uninstall], or the empty text
// when every key fits.
std::string LogRoomProblem(uint64_t files, uint64_t shortcuts);

// Today's all-users Programs folder, where setup puts the program group on
// current Windows versions.
extern const char* const kTodaysProgramsFolder;

// "1 overwrite", "2 ask", "3 keep", or "7 (overwrite)" for what acts as 1.
std::string CopyModeText(long mode);
