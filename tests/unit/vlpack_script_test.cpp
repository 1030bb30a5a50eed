// The maker's tool's view of the setup script: profile-style reads, edits
// that keep every other byte, the checks against what setup handles, and
// the stored time stamps.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tools/vlpack/dos_time.h"
#include "tools/vlpack/script/ini_text.h"
#include "tools/vlpack/script/script_check.h"
#include "tools/vlpack/script/unicode_text.h"

namespace {

// One script packs the reading rules together: section and key names match in any case, blanks
// around a key and its value go, one pair of quotes goes, and a second section of the same name is
// not read. Its lines end partly in CRLF and partly in LF, so the parser must take both within one
// text.
TEST(VlpackIniText, ReadsLikeTheProfileFunctions) {
  IniText ini(
      "; maker's notes\r\n"
      "[install]\r\n"
      "  appname =  \"Demo Pro\"  \r\n"
      "DefDir=C:\\Demo\r\n"
      "FileNum=12abc\r\n"
      "Empty=\r\n"
      "[Install]\r\n"
      "AppBy=second section is never read\r\n"
      "[Links]\n"
      "linka='Demo.exe'\n");
  // The stored line is indented, spelled "appname" under "[install]", and has blanks on both sides
  // of a quoted value. Getting exactly "Demo Pro" needs the outer trim first and the quotes
  // removed after it, with the blank inside the quotes kept.
  EXPECT_EQ(ini.Get("Install", "AppName"), "Demo Pro");
  EXPECT_EQ(ini.Get("INSTALL", "defdir"), "C:\\Demo");
  // A number is read from its leading digits, so "12abc" gives 12 and not the default. The next
  // line shows when the default does count: for a key that is absent.
  EXPECT_EQ(ini.GetInt("Install", "FileNum", 0), 12);
  EXPECT_EQ(ini.GetInt("Install", "Missing", 7), 7);
  // A key with nothing after "=" is present and yields an empty string. That differs from the next
  // line, where the optional holds no value, so callers can tell "Empty=" from a key that is not
  // there.
  EXPECT_EQ(ini.Get("Install", "Empty"), "");
  EXPECT_FALSE(ini.Get("Install", "AppBy").has_value());
  EXPECT_EQ(ini.Get("Links", "linka"), "Demo.exe");
  EXPECT_FALSE(ini.HasSection("Copymode"));
}

// Each case sets FileNum to 7 in [Install] and compares the whole text afterwards, so a change to
// any other byte fails. In the first case "filenum = 3" becomes "filenum =7": what stands up to
// the equals sign is kept, and the blank after it goes with the old value.
TEST(VlpackIniText, SetChangesOnlyTheKey) {
  struct Case {
    const char* name;
    const char* before;
    const char* after;
  } cases[] = {
      {"replaces the value, keeps the spelling and the line end",
       "[Install]\r\nfilenum = 3\r\nAppName=Demo\r\n",
       "[Install]\r\nfilenum =7\r\nAppName=Demo\r\n"},
      {"adds the key after the section's last entry, before blank lines",
       "[Install]\r\nAppName=Demo\r\n\r\n[Links]\r\nlinka=Demo.exe\r\n",
       "[Install]\r\nAppName=Demo\r\nFileNum=7\r\n\r\n[Links]\r\nlinka=Demo.exe\r\n"},
      {"follows LF line ends",
       "[Install]\nAppName=Demo\n",
       "[Install]\nAppName=Demo\nFileNum=7\n"},
      {"ends an unterminated last line first",
       "[Install]\r\nAppName=Demo",
       "[Install]\r\nAppName=Demo\r\nFileNum=7\r\n"},
      {"adds a missing section at the end",
       "[Links]\nlinka=Demo.exe",
       "[Links]\nlinka=Demo.exe\n[Install]\nFileNum=7\n"},
      {"gives a key without '=' its value where it stands, which a line below it could not",
       "[Install]\r\nFileNum \r\nAppName=Demo\r\n",
       "[Install]\r\nFileNum=7\r\nAppName=Demo\r\n"},
      {"reads a carriage return alone as a line end",
       "[Install]\rAppName=Demo\r[Links]\rlinka=Demo.exe\r",
       "[Install]\rAppName=Demo\rFileNum=7\r[Links]\rlinka=Demo.exe\r"},
      {"touches only the first section of the name",
       "[Install]\r\nAppName=A\r\n[Install]\r\nFileNum=1\r\n",
       "[Install]\r\nAppName=A\r\nFileNum=7\r\n[Install]\r\nFileNum=1\r\n"},
  };
  for (const Case& c : cases) {
    IniText ini(c.before);
    ini.Set("Install", "FileNum", "7");
    // The text is compared before it is read back because the two can fail apart. In the last case
    // FileNum=1 already stands in a second [Install]; a Set that changed that one would leave the
    // first section without the key, and the read below would not find 7.
    EXPECT_EQ(ini.Bytes(), c.after) << c.name;
    EXPECT_EQ(ini.GetInt("Install", "FileNum", 0), 7) << c.name;
  }
}

// The bad scripts below are made from this text by replacing an exact piece of it, so rewording a
// line here breaks the cases that search for it. Its filea to filec match the three names in
// kNames, and linkb names the folder Help, which counts as part of the payload because a file lies
// below it.
const char* const kGoodScript =
    "[Install]\r\n"
    "DefDir=C:\\Program Files\\Demo\r\n"
    "AppName=Demo\r\n"
    "AppBy=from Example Software\r\n"
    "CompReg=Example Software\r\n"
    "VerNum=1.0\r\n"
    "\r\n"
    "[Links]\r\n"
    "linka=Demo.exe\r\n"
    "linkfilea=Demo.LNK\r\n"
    "linkb=Help\r\n"
    "linkfileb=Demo Help.LNK\r\n"
    "\r\n"
    "[Copymode]\r\n"
    "filea=1\r\n"
    "fileb=2\r\n"
    "filec=3\r\n";

// The order matters: the first name takes filea, the second fileb and the third filec. A fourth
// key such as filed=1 therefore draws the warning about a key without a file, and fewer names
// would make the good script draw it too.
const std::vector<std::string> kNames = {"Demo.exe", "Help\\Demo.hlp", "Readme.txt"};

// Runs the check on the raw bytes and then the one on the parsed script into the same Diagnostics,
// so the result holds the lines of both in that order. A script without problems gives an empty
// vector, which is what the passing cases compare with.
std::vector<std::string> Check(const std::string& script, const std::vector<std::string>& names) {
  Diagnostics out;
  CheckScriptBytes(script, "setup.inf", &out);
  CheckScript(IniText(script), "setup.inf", names, &out);
  std::vector<std::string> lines;
  for (const Diagnostic& item : out.Items()) lines.push_back(FormatDiagnostic(item));
  return lines;
}

// text, times times over.
std::string Repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// kGoodScript with one line replaced (or added after the anchor when the
// replacement starts with the anchor).
std::string Edited(const std::string& from, const std::string& to) {
  std::string script = kGoodScript;
  size_t at = script.find(from);
  // This expectation does not stop the test, but it prints the text that was not found. With npos
  // the replace below throws std::out_of_range, so a stale search text cannot quietly yield the
  // unchanged good script.
  EXPECT_NE(at, std::string::npos) << from;
  return script.replace(at, from.size(), to);
}

// This is the baseline for the table that follows. Those scripts are mostly one edit away from
// this one, so a line reported there can be put down to the edit as long as this script reports
// nothing.
TEST(VlpackScriptCheck, GoodScriptPasses) {
  EXPECT_EQ(Check(kGoodScript, kNames), std::vector<std::string>());
}

TEST(VlpackScriptCheck, EachBadScriptGivesItsLine) {
  // One character past the limit of 125 that the expected message names. The Cyrillic cases
  // further down use the same two lengths, 125 and 126 letters of two bytes each, to show that
  // characters and not bytes are counted.
  const std::string longName(126, 'N');
  const std::string longDir = "C:\\" + std::string(216, 'd');  // 219 characters
  // An empty expected text means the script must pass. The length cases sit next to their limits:
  // "C:\" with 200 letters is 203 characters, so a backslash and 60 more make 264, while 51
  // Japanese characters make exactly 255. The 26 package signs take two UTF-16 units each, 52 in
  // all, and so reach 256.
  struct Case {
    std::string script;
    std::vector<std::string> names;
    std::string expected;
  } cases[] = {
      {"[Links]\r\n", {}, "setup.inf: [Install]: missing; add the section with at least AppName= and DefDir="},
      {Edited("AppName=Demo\r\n", ""), kNames,
       "setup.inf: [Install] AppName: missing or empty; give the product's name"},
      {Edited("AppName=Demo", "AppName=  "), kNames,
       "setup.inf: [Install] AppName: missing or empty; give the product's name"},
      {Edited("AppName=Demo", "AppName=" + longName), kNames,
       "setup.inf: [Install] AppName: 126 characters; the completion message (which holds it three "
       "times) fits at most 125; shorten it"},
      {Edited("AppName=Demo", "AppName=Demo\\Pro"), kNames,
       "setup.inf: [Install] AppName: names the program group folder and the registry entry, so it "
       "cannot hold \\ / : * ? \" < > | or control characters; remove them"},
      {Edited("DefDir=C:\\Program Files\\Demo\r\n", ""), kNames,
       "setup.inf: [Install] DefDir: missing or empty; give the default install directory, e.g. "
       "C:\\Program Files\\Demo"},
      {Edited("Files\\Demo", "Files\\Demo\\"), kNames,
       "setup.inf: [Install] DefDir: ends with a backslash; remove it (setup appends \\ and each file name)"},
      {Edited("C:\\Program Files\\Demo", "Program Files\\Demo"), kNames,
       "setup.inf: [Install] DefDir: is not a full path with a drive, e.g. "
       "C:\\Program Files\\Demo; setup refuses it unless the user types another"},
      {Edited("C:\\Program Files\\Demo", longDir), kNames,
       "setup.inf: [Install] DefDir: 219 characters; the uninstall command in the registry (with the "
       "Windows directory C:\\WINDOWS) fits at most 218; shorten it"},
      {Edited("C:\\Program Files\\Demo", "C:\\" + std::string(200, 'd')),
       {"Demo.exe", "Help\\Demo.hlp", std::string(60, 'r')},
       "setup.inf: [Install] DefDir: with \\" + std::string(60, 'r') +
           " it makes a path of 264 characters; setup's buffer holds 255; shorten DefDir or the "
           "file's path"},
      {Edited("AppBy=from Example Software", "AppBy=" + std::string(255, 'b')), kNames,
       "setup.inf: [Install] AppBy: 255 characters; setup reads at most 254; shorten it"},
      {Edited("VerNum=1.0", "VerNum=" + std::string(250, 'v')), kNames,
       "setup.inf: [Install] VerNum: the uninstall list's display name \"AppName - VerNum\" is 257 "
       "characters; setup's buffer holds 255; shorten VerNum or AppName"},
      {Edited("VerNum=1.0", "VerNum=1.0\r\nDefaultDir=C:\\Demo"), kNames,
       "setup.inf: warning: [Install] DefaultDir: not a key setup reads (DefDir, AppName, AppBy, "
       "CompReg, VerNum, Scope); check the spelling"},
      {Edited("linka=Demo.exe", "linka=Demo.com"), kNames,
       "setup.inf: [Links] linka: \"Demo.com\" is not one of the payload files; pack it or correct the name"},
      {Edited("linkfilea=Demo.LNK\r\n", ""), kNames,
       "setup.inf: [Links] linkfilea: missing; give the shortcut's file name for linka, e.g. Demo.LNK"},
      {Edited("linkfilea=Demo.LNK", "linkfilea=Sub\\Demo.LNK"), kNames,
       "setup.inf: [Links] linkfilea: the shortcut goes straight into the program group folder; "
       "give a file name without folders"},
      {Edited("linkfilea=Demo.LNK", "linkfilea=Demo"), kNames,
       "setup.inf: warning: [Links] linkfilea: \"Demo\" does not end in .LNK; the shell shows a "
       "shortcut only under that extension, and setup takes the part before the last dot as its "
       "description"},
      // Under the older layout the group folder and a backslash take 36
      // characters (C:\WINDOWS\Start Menu\Programs\Demo): 220 of file make 256.
      {Edited("linkfilea=Demo.LNK", "linkfilea=" + std::string(216, 'L') + ".LNK"), kNames,
       "setup.inf: [Links] linkfilea: the shortcut's path C:\\WINDOWS\\Start Menu\\Programs\\Demo\\" +
           std::string(216, 'L') + ".LNK is 256 characters; setup's buffer holds 255; shorten it "
           "or AppName"},
      // Under today's all-users folder they take 58
      // (C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Demo): 198 of
      // file make 256, and setup leaves that shortcut out.
      {Edited("linkfilea=Demo.LNK", "linkfilea=" + std::string(194, 'L') + ".LNK"), kNames,
       "setup.inf: warning: [Links] linkfilea: under today's all-users Programs folder the "
       "shortcut's path C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Demo\\" +
           std::string(194, 'L') + ".LNK is 256 characters; setup makes no shortcut whose path "
           "passes 255, so this one is left out there; shorten it or AppName"},
      {Edited("linkfilea=Demo.LNK", "linkfilea=" + std::string(193, 'L') + ".LNK"), kNames, ""},
      {Edited("linkb=Help\r\nlinkfileb=Demo Help.LNK", "linkc=Help\r\nlinkfilec=Demo Help.LNK"), kNames,
       "setup.inf: warning: [Links] linkc: never read: setup stops at the first missing link key "
       "(linkb); number the shortcuts without gaps"},
      {Edited("fileb=2", "fileb=ask"), kNames,
       "setup.inf: warning: [Copymode] fileb: \"ask\" acts as 1 (overwrite); write 1 (overwrite), "
       "2 (ask) or 3 (keep)"},
      {Edited("filec=3", "filec=3\r\nfiled=1"), kNames,
       "setup.inf: warning: [Copymode] filed: no payload file gets this key (3 payload files take "
       "filea to filec); it has no effect"},
      {Edited("[Copymode]\r\nfilea=1\r\nfileb=2\r\nfilec=3\r\n",
              "[Uninstall]\r\nfilea=C:\\Old\\Tool.exe\r\n"),
       kNames,
       "setup.inf: [Uninstall]: the section already holds filea=C:\\Old\\Tool.exe; the uninstaller "
       "would delete what it names, and setup logs after such keys, which shifts the [Copymode] "
       "keys; remove the section (setup writes it)"},
      // UTF-8 is what setup carries as Unicode: no warning.
      {Edited("AppName=Demo", "AppName=D\xC3\xA9mo"), kNames, ""},
      // Setup counts them in characters, as UTF-16 does, not in bytes.
      {Edited("AppName=Demo", "AppName=" + Repeated("\xD0\x96", 125)), kNames, ""},
      {Edited("AppName=Demo", "AppName=" + Repeated("\xD0\x96", 126)), kNames,
       "setup.inf: [Install] AppName: 126 characters; the completion message (which holds it three "
       "times) fits at most 125; shorten it"},
      {Edited("C:\\Program Files\\Demo", "C:\\" + std::string(200, 'd')),
       {"Demo.exe", "Help\\Demo.hlp", Repeated("\xE6\x97\xA5", 51)},
       ""},
      {Edited("C:\\Program Files\\Demo", "C:\\" + std::string(200, 'd')),
       {"Demo.exe", "Help\\Demo.hlp", Repeated("\xF0\x9F\x93\xA6", 26)},
       "setup.inf: [Install] DefDir: with \\" + Repeated("\xF0\x9F\x93\xA6", 26) +
           " it makes a path of 256 characters; setup's buffer holds 255; shorten DefDir or the "
           "file's path"},
      {Edited("Files\\Demo", "Files\\D\xC3\xA9mo"), kNames, ""},
      {Edited("linkfilea=Demo.LNK", "linkfilea=D\xE2\x82\xACmo.LNK"), kNames, ""},
      // The scope: user or machine in any case, nothing else; a per-user
      // script may leave DefDir out or give it relative to the user's
      // programs folder, a machine one may not.
      {Edited("VerNum=1.0", "VerNum=1.0\r\nScope=everyone"), kNames,
       "setup.inf: [Install] Scope: \"everyone\" is not a scope; write Scope=user (installs for "
       "the current user, without an administrator) or Scope=machine (for every user, as an "
       "administrator: the default)"},
      {Edited("VerNum=1.0", "VerNum=1.0\r\nScope="), kNames,
       "setup.inf: [Install] Scope: empty; write Scope=user (installs for the current user, "
       "without an administrator) or Scope=machine (for every user, as an administrator: the "
       "default)"},
      {Edited("VerNum=1.0", "VerNum=1.0\r\nscope=MACHINE"), kNames, ""},
      {Edited("VerNum=1.0", "VerNum=1.0\r\nScope=User"), kNames, ""},
      {Edited("DefDir=C:\\Program Files\\Demo\r\n", "Scope=user\r\n"), kNames, ""},
      {Edited("DefDir=C:\\Program Files\\Demo\r\n", "Scope=machine\r\n"), kNames,
       "setup.inf: [Install] DefDir: missing or empty; give the default install directory, e.g. "
       "C:\\Program Files\\Demo"},
      {Edited("DefDir=C:\\Program Files\\Demo", "Scope=user\r\nDefDir=Example\\Demo"), kNames,
       ""},
      {Edited("DefDir=C:\\Program Files\\Demo", "Scope=user\r\nDefDir=D:\\Tools\\Demo"), kNames,
       ""},
      {Edited("DefDir=C:\\Program Files\\Demo", "Scope=user\r\nDefDir=\\Demo"), kNames,
       "setup.inf: [Install] DefDir: a per-user setup takes a relative DefDir below the user's "
       "programs folder (%LOCALAPPDATA%\\Programs); give a name there, e.g. Demo, or a full path"},
      {Edited("DefDir=C:\\Program Files\\Demo", "Scope=user\r\nDefDir=..\\Demo"), kNames,
       "setup.inf: [Install] DefDir: a per-user setup takes a relative DefDir below the user's "
       "programs folder (%LOCALAPPDATA%\\Programs); give a name there, e.g. Demo, or a full path"},
      {Edited("DefDir=C:\\Program Files\\Demo", "Scope=user\r\nDefDir=De*mo"), kNames,
       "setup.inf: [Install] DefDir: holds characters Windows does not allow in a path (: * ? \" "
       "< > | or control characters); remove them"},
      // Text in code page 1252 itself is fine.
      {Edited("AppName=Demo", "AppName=D\xE9mo"), kNames, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = Check(c.script, c.names);
    // The passing cases are compared as whole vectors, so even a warning fails them. The script is
    // printed because these cases have no expected text to tell them apart.
    if (c.expected.empty()) {
      EXPECT_EQ(lines, std::vector<std::string>()) << c.script;
      continue;
    }
    // An assertion rather than an expectation, since front() on an empty vector is undefined. It
    // ends the test at the first script that draws no line at all.
    ASSERT_FALSE(lines.empty()) << c.expected;
    EXPECT_EQ(lines.front(), c.expected);
    // One mistake must give one line. Without this count a follow-on message, for instance about a
    // shortcut path built from a bad AppName, would go unnoticed behind the right first line.
    EXPECT_EQ(lines.size(), 1u) << c.expected;
  }
}

// Past the 159 lettered keys the log goes on with numbered ones: 65,000
// files and their shortcuts fit, copy modes and shortcuts included.
TEST(VlpackScriptCheck, NumberedKeysCarryTheLogCopyModesAndShortcuts) {
  std::vector<std::string> names;
  for (int i = 0; i < 65000; ++i) names.push_back("f" + std::to_string(i));
  std::string links;
  // The 170 shortcuts cross the border between the two kinds of key. Indices 0 to 158 get
  // one-character endings, index 159 becomes link160 and index 169 becomes link170, each with its
  // linkfile partner.
  for (unsigned i = 0; i < 170; ++i) {
    links += FamilyKey("link", i) + "=f" + std::to_string(i) + "\r\n";
    links += FamilyKey("linkfile", i) + "=F" + std::to_string(i) + ".LNK\r\n";
  }
  // The three added keys sit on the edges: the last one-character key (index 158), the first
  // numbered key (index 159) and the key of the last file (index 64999). A numbering that was off
  // by one would report file65000 as a key without a file.
  std::string script = Edited("[Copymode]\r\n", "[Copymode]\r\nfile\xff=2\r\nfile160=3\r\nfile65000=2\r\n");
  const std::string twoLinks = "linka=Demo.exe\r\nlinkfilea=Demo.LNK\r\nlinkb=Help\r\nlinkfileb=Demo Help.LNK\r\n";
  script.replace(script.find(twoLinks), twoLinks.size(), links);
  EXPECT_EQ(Check(script, names), std::vector<std::string>());

  // One file fewer: file65000 has no file; a link past the payload is named.
  names.pop_back();
  // The searched text is 12 characters long, which is the length passed to replace. Index 169 is
  // link170, and it pointed at f169; the new name f65001 was not among the payload names even
  // before the pop_back.
  script.replace(script.find("link170=f169"), 12, "link170=f65001");
  EXPECT_EQ(Check(script, names),
            (std::vector<std::string>{
                "setup.inf: [Links] link170: \"f65001\" is not one of the payload files; pack it "
                "or correct the name",
                "setup.inf: warning: [Copymode] file65000: no payload file gets this key (64999 "
                "payload files take filea to file64999); it has no effect"}));
}

// The log needs one key for each file and shortcut and two more for the licence and the script.
// With 4294967294 files that makes 4294967296, the number of the last key, and passes; a single
// shortcut more makes 4294967297 and is refused. The sum has to be formed in more than 32 bits.
TEST(VlpackScriptCheck, OnlyKeysSetupCannotFormBoundTheLog) {
  EXPECT_EQ(LogRoomProblem(65000, 2), "");
  EXPECT_EQ(LogRoomProblem(0xFFFFFFFEu, 0), "");  // file4294967296 is the last key
  EXPECT_EQ(LogRoomProblem(0xFFFFFFFEu, 1),
            "the log needs 4294967297 keys (4294967294 files, the licence, the script, 1 "
            "shortcuts); setup's last key is file4294967296; pack fewer files or shortcuts");
}

// Key names as the profile functions match them: setup forms each key one
// way, and a name it never forms is no key of the family.
TEST(VlpackScriptCheck, KeyNamesReadAsSetupFormsThem) {
  // The index is signed and 64 bits wide so that -1 can stand beside 0xFFFFFFFF. A single
  // character counts from 'a', so 'z' is 25 and 0xFF is 158; a number n stands for index n - 1.
  // That is why file159 is refused: index 158 already has its one-character name.
  struct Case {
    const char* stem;
    std::string name;
    int64_t index;  // -1: not a key of the family
  } cases[] = {
      {"file", "filea", 0},           {"file", "FILEA", 0},        {"file", "filez", 25},
      {"file", "file{", 26},          {"file", "file\x7f", 30},     {"file", "file\xff", 158},
      {"file", "file160", 159},       {"file", "File200", 199},    {"file", "file65000", 64999},
      {"file", "file4294967296", 0xFFFFFFFFll},
      {"file", "file4294967297", -1},  // the index would pass 32 bits
      {"file", "file159", -1},        {"file", "file1", -1},       {"file", "file0160", -1},
      {"file", "file+160", -1},       {"file", "file_", -1},       {"file", "file", -1},
      {"file", "filea1", -1},         {"file", "file5", -1},       {"file", "fil", -1},
      {"linkfile", "linkfile9999999", 9999998},
      {"linkfile", "linkfile10000000", -1},  // longer than setup's key buffer
      {"link", "linkfilea", -1},      {"link", "linkf", 5},        {"linkfile", "linkf", -1},
  };
  for (const Case& c : cases) {
    // The stem decides how a name is read. "linkf" is the sixth shortcut of the family "link",
    // index 5, but no key of "linkfile", and "linkfilea" is not taken for a "link" key with a long
    // ending.
    std::optional<uint64_t> index = FamilyKeyIndex(c.stem, c.name);
    if (c.index < 0) {
      EXPECT_FALSE(index.has_value()) << c.name;
    } else {
      EXPECT_EQ(index, std::optional<uint64_t>(c.index)) << c.name;
    }
  }
  // KeyName is the form for messages and writes the byte 0xFF as "#255", which can be read on a
  // terminal. FamilyKey gives the key itself with the raw byte. From index 159 on the key is plain
  // text, so KeyName shows it unchanged.
  EXPECT_EQ(KeyName("file", 158), "file#255");
  EXPECT_EQ(KeyName("file", 159), "file160");
  EXPECT_EQ(FamilyKey("file", 158), "file\xff");
  // Index 0x100000000 would need the number 4294967297, one past the last key. The empty string
  // tells the caller that no such key exists.
  EXPECT_EQ(FamilyKey("file", 0x100000000ull), "");
}

TEST(VlpackScriptCheck, LinesMayEndInCarriageReturnsAlone) {
  std::string script = kGoodScript;
  // Turns each CRLF into a single carriage return by erasing the character after the match. The
  // next search starts at the same place, which is right because the text behind it has moved up
  // by one.
  for (size_t at = script.find("\r\n"); at != std::string::npos; at = script.find("\r\n", at)) {
    script.erase(at + 1, 1);
  }
  EXPECT_EQ(Check(script, kNames), std::vector<std::string>());
  IniText text(script);
  EXPECT_EQ(text.GetText("Install", "AppName"), "Demo");
  text.Set("Install", "FileNum", "3");
  // The new line is looked for between two carriage returns, which shows that Set took over the
  // line end the script uses instead of adding CRLF to it.
  EXPECT_NE(text.Bytes().find("\rFileNum=3\r"), std::string::npos);
  EXPECT_TRUE(HasLoneCarriageReturns(script));
  EXPECT_FALSE(HasLoneCarriageReturns(kGoodScript));
  // The carriage return alone becomes a pair, but the pair already there stays one pair. Replacing
  // every carriage return blindly would give "b\r\n\n" in the middle.
  EXPECT_EQ(WithCrLfLineEnds("a\rb\r\nc\r"), "a\r\nb\r\nc\r\n");
}

// The two long texts stand on either side of the limit: 32767 bytes pass and 32768 draw a warning.
// Accented text passes both as UTF-8 and as code page 1252, so the encoding of the licence alone
// is no problem.
TEST(VlpackScriptCheck, LicenceTextProblems) {
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"", "License.txt: is empty; the user would accept a blank licence; write the licence text there"},
      {std::string(32768, 'x'),
       "License.txt: warning: is 32768 bytes; the licence box of older Windows versions shows at "
       "most 32767, and the rest is cut off; shorten it"},
      {"Caf\xC3\xA9", ""},
      {"Caf\xE9 \x93quoted\x94", ""},
      {std::string(32767, 'x'), ""},
  };
  for (const Case& c : cases) {
    Diagnostics problems;
    CheckLicenseText(std::vector<uint8_t>(c.text.begin(), c.text.end()), "License.txt", &problems);
    std::vector<std::string> lines;
    for (const Diagnostic& item : problems.Items()) lines.push_back(FormatDiagnostic(item));
    // The message prints the size and not the text, since two of the cases are about 32 KB of the
    // letter x.
    EXPECT_EQ(lines, c.expected.empty() ? std::vector<std::string>()
                                        : std::vector<std::string>{c.expected}) << c.text.size();
  }
}

TEST(VlpackScriptCheck, MakerTextIsUtf8OrTheCodePagesAndNeverBoth) {
  struct Case {
    // A line of 0 means the text was accepted; otherwise line and column, both counted from 1,
    // name the first byte that fits neither reading. In the mixed case "DefDir=C:\" is 10
    // characters and the Cyrillic letter the 11th, so the bad byte is in column 12 although it is
    // the 13th byte.
    std::string bytes, text;
    bool unicode;
    size_t line, column;
  } cases[] = {
      {"[Install]\r\nAppName=Demo\r\n", "[Install]\r\nAppName=Demo\r\n", false, 0, 0},
      // The mark goes; ASCII after it is today's text.
      {"\xEF\xBB\xBF[Install]\r\n", "[Install]\r\n", false, 0, 0},
      {"\xEF\xBB\xBF" "AppName=\xCE\x94\r\n", "AppName=\xCE\x94\r\n", true, 0, 0},
      {"AppName=\xE6\x97\xA5\xF0\x9F\x93\xA6", "AppName=\xE6\x97\xA5\xF0\x9F\x93\xA6", true, 0, 0},
      // Code page 1252 alone: the maker's ANSI text, packed as it is.
      {"AppName=D\xE9mo\r\nDefDir=\x8Cmega", "AppName=D\xE9mo\r\nDefDir=\x8Cmega", false, 0, 0},
      // Both: refused at the first byte that is not UTF-8, its column in
      // characters.
      {"AppName=\xD0\x96\r\nDefDir=C:\\\xD0\x96\xE9", "", false, 2, 12},
      {"\xEF\xBB\xBF" "AppName=D\xE9mo", "", false, 1, 10},
  };
  for (const Case& c : cases) {
    MakerText text = ReadMakerText(c.bytes);
    EXPECT_EQ(text.badLine, c.line) << c.bytes;
    EXPECT_EQ(text.badColumn, c.column) << c.bytes;
    // For a refused text only the position is compared, so the expected text in those rows is left
    // empty and says nothing about what the reader returns.
    if (c.line) continue;
    EXPECT_EQ(text.text, c.text);
    EXPECT_EQ(text.unicode, c.unicode) << c.bytes;
    if (!c.unicode) continue;
    std::string back;
    // Text marked as unicode must survive the way to UTF-16 and back. The package sign in one case
    // lies outside the basic plane, so the round trip covers a surrogate pair as well.
    ASSERT_TRUE(Utf8OfUtf16Le(Utf16LeWithMark(text.text), &back));
    EXPECT_EQ(back, text.text);
  }
  // List's columns: a Cyrillic name takes a column a letter, a Japanese
  // one two, however many bytes they take.
  EXPECT_EQ(DisplayWidth("\xD0\xA0\xD1\x83.txt"), 6u);
  EXPECT_EQ(DisplayWidth("\xE6\x97\xA5\xE6\x9C\xAC"), 4u);
  // The byte 0xE9 is not valid UTF-8 here and still takes one column, which keeps the columns
  // straight for names in code page 1252.
  EXPECT_EQ(DisplayWidth("D\xE9mo"), 4u);
}

// A log key counts as taken when [Uninstall] gives it a value. Here filea, filec and file160 are
// taken, while fileb is there but empty, so three files get the indices 1, 3 and 4.
TEST(VlpackScriptCheck, LogKeysFollowTheUninstallProbe) {
  IniText script(
      "[Uninstall]\r\nfilea=C:\\x\r\nfileb=\r\nfilec=C:\\y\r\nfile160=C:\\z\r\n"
      "[Copymode]\r\nfileb=3\r\nfiled=2\r\nFILE161=2\r\n");
  // The empty fileb is free again; filec is taken.
  EXPECT_EQ(PayloadLogKeys(script, 3), (std::vector<uint64_t>{1, 3, 4}));
  // Past the letters the probe steps over the taken file160 as well.
  std::vector<uint64_t> keys = PayloadLogKeys(script, 158);
  // With indices 0 and 2 taken, the one-character keys leave 157 free places: index 1 and then 3
  // to 158. Position 155 is thus index 157 and position 156 is index 158. The 158th file would
  // take index 159, which is file160, and moves on to 160.
  EXPECT_EQ(keys[155], 157u);  // file#254
  EXPECT_EQ(keys[156], 158u);  // file#255
  EXPECT_EQ(keys[157], 160u);  // file161
  // Copy modes are looked up by log key index and not by position in the payload. The key without
  // an entry (index 4) and the value kNoLogKey both read as 1, and "FILE161" is found in spite of
  // its capitals.
  const CopyModes modes(script);
  EXPECT_EQ(modes.Of(1), 3);
  EXPECT_EQ(modes.Of(3), 2);
  EXPECT_EQ(modes.Of(4), 1);
  EXPECT_EQ(modes.Of(160), 2);
  EXPECT_EQ(modes.Of(kNoLogKey), 1);
}

// Builds a UTC second count from a calendar date by plain arithmetic. The machine's time zone does
// not enter, so the expected stamps are the same wherever the test runs.
int64_t Utc(int year, unsigned month, unsigned day, int hour, int minute, int second) {
  return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

// Follows a time both ways. 05:30:17 on 1 March 2024 less six hours is 23:30:17 on 29 February;
// stamps hold even seconds, so 23:30:16 is stored, and adding the six hours back gives 05:30:16 on
// 1 March.
TEST(VlpackDosTime, StoresSixHoursEarlierAndSetupRestoresIt) {
  struct Case {
    int64_t utc;
    const char* stored;
    int64_t installed;
  } cases[] = {
      {Utc(2024, 3, 1, 5, 30, 17), "2024-02-29 23:30:16", Utc(2024, 3, 1, 5, 30, 16)},
      {Utc(2023, 1, 1, 0, 0, 0), "2022-12-31 18:00:00", Utc(2023, 1, 1, 0, 0, 0)},
      {Utc(2020, 6, 15, 23, 59, 59), "2020-06-15 17:59:58", Utc(2020, 6, 15, 23, 59, 58)},
      {Utc(1980, 1, 1, 6, 0, 0), "1980-01-01 00:00:00", Utc(1980, 1, 1, 6, 0, 0)},
  };
  for (const Case& c : cases) {
    // Starts as true so that the expectation below also proves that StampForSetup writes the flag
    // when nothing had to be clamped.
    bool clamped = true;
    DosStamp stamp = StampForSetup(c.utc, &clamped);
    EXPECT_FALSE(clamped);
    EXPECT_EQ(FormatStamp(stamp), c.stored);
    int64_t installed = 0;
    ASSERT_TRUE(InstalledTime(stamp, &installed));
    EXPECT_EQ(installed, c.installed) << c.stored;
  }
}

// 05:00 on 1 January 1980 less six hours falls in 1979, before the first date a DOS stamp can
// hold, and becomes the start of 1980. The year field has 7 bits, so 1980 + 127 = 2107 is the last
// year and 2200 ends at its last even second.
TEST(VlpackDosTime, ClampsWhatAStampCannotHold) {
  bool clamped = false;
  EXPECT_EQ(FormatStamp(StampForSetup(Utc(1980, 1, 1, 5, 0, 0), &clamped)), "1980-01-01 00:00:00");
  EXPECT_TRUE(clamped);
  EXPECT_EQ(FormatStamp(StampForSetup(Utc(2200, 1, 1, 0, 0, 0), &clamped)), "2107-12-31 23:59:58");
  EXPECT_TRUE(clamped);
  int64_t ignored;
  EXPECT_FALSE(InstalledTime(DosStamp{0, 0}, &ignored));                  // month 0
  // The date word holds the year from 1980 in the upper bits, then the month, then the day: 44, 2
  // and 30. Each field is within its bits, so the refusal must come from checking the day against
  // the month's length.
  EXPECT_FALSE(InstalledTime(DosStamp{(44 << 9) | (2 << 5) | 30, 0}, &ignored));  // 2024-02-30
}

}  // namespace
