// Scripts and what the profile functions read from them, key by key: the
// one table that setup's scanner and the maker's tool are held to natively
// (tests/unit/ini_grammar_test.cpp) and the profile functions themselves
// under Wine (tests/wine/ini_grammar_test.cpp). Texts are the bytes of the
// file; high bytes are the code page's (1252 in the test prefix).
#pragma once

#include <optional>
#include <string>
#include <vector>

struct IniLookup {
  std::string section;
  std::string key;
  std::optional<std::string> value;  // nothing: the key reads as missing
};

struct IniCase {
  const char* label;
  std::string text;
  std::vector<IniLookup> lookups;
};

inline std::vector<IniCase> IniCases() {
  const std::nullopt_t missing = std::nullopt;
  const std::string longValue(300, 'v'), hugeValue(70000, 'w'), longKey(300, 'k');
  return {
      {"blanks of each kind around names and values",
       "[S]\n a =1\n\tb\t=\t2\t\n\vc\v=\v3\v\n\fd\f=\f4\f\n\x1a" "e\x1a=\x1a" "5\x1a\n g h = 7 8 \n",
       {{"S", "a", "1"}, {"S", "b", "2"}, {"S", "c", "3"}, {"S", "d", "4"}, {"S", "e", "5"},
        {"S", "g h", "7 8"}, {"S", "g", missing}}},
      {"other control and high bytes are no blanks",
       "[S]\n\x01" "a=1\n\xa0" "b\xa0=\xa0" "2\xa0\nc=\x85" "3\x85\nd=\x1b" "4\x1b\n",
       {{"S", "a", missing}, {"S", "\x01" "a", "1"}, {"S", "b", missing},
        {"S", "\xa0" "b\xa0", "\xa0" "2\xa0"}, {"S", "c", "\x85" "3\x85"}, {"S", "d", "\x1b" "4\x1b"}}},
      {"blanks around and inside a header",
       "  [ S ]  \na=1\n\t[\tT\t]\t\nb=2\n\v[U]\nc=3\n\x1a[V]\nd=4\n[W] after\ne=5\n",
       {{"S", "a", "1"}, {"T", "b", "2"}, {"U", "c", "3"}, {"V", "d", "4"}, {"W", "e", "5"}}},
      {"a header's name runs to its last ']'",
       "[X]]\nf=6\n[a]=1\nb=[x]\n",
       {{"X]", "f", "6"}, {"X", "f", missing}, {"a", "b", "[x]"}}},
      {"a '[' without ']' starts a key, not a section",
       "[S]\na=1\n[T\nb=2\n[U=3\n",
       {{"S", "a", "1"}, {"S", "b", "2"}, {"T", "b", missing}, {"S", "[T", missing}, {"S", "[U", "3"}}},
      {"';' and '#' start keys, not comments",
       "[S]\n;a=1\n  ;b=2\n#c=3\ne=5 ;x\n;[T]\nf=6\n",
       {{"S", ";a", "1"}, {"S", "a", missing}, {"S", ";b", "2"}, {"S", "#c", "3"}, {"S", "c", missing},
        {"S", "e", "5 ;x"}, {"S", "f", "6"}, {"T", "f", missing}}},
      {"one pair of matching quotes around the value",
       "[S]\na=\"v\"\nb='v'\nc=\"v'\nd=\"v\ne=\"\"\nf=\"\ng= \"v\" \nh=\" v \"\ni=\"a\"b\"\n"
       "k=x\"v\"\nl=\"v\"x\n\"m\"=1\n",
       {{"S", "a", "v"}, {"S", "b", "v"}, {"S", "c", "\"v'"}, {"S", "d", "\"v"}, {"S", "e", ""},
        {"S", "f", "\""}, {"S", "g", "v"}, {"S", "h", " v "}, {"S", "i", "a\"b"},
        {"S", "k", "x\"v\""}, {"S", "l", "\"v\"x"}, {"S", "m", missing}, {"S", "\"m\"", "1"}}},
      {"a section twice: only the first counts",
       "[S]\na=1\n[T]\nt=1\n[s]\na=2\nb=3\n",
       {{"S", "a", "1"}, {"S", "b", missing}, {"T", "t", "1"}}},
      {"a key twice: its first line counts, with or without '='",
       "[S]\na=1\nA=2\na=3\nb\nb=4\nc=\nc=5\n",
       {{"S", "a", "1"}, {"S", "b", missing}, {"S", "c", ""}}},
      {"CR LF line ends", "[S]\r\na=1\r\nb=2\r\n", {{"S", "a", "1"}, {"S", "b", "2"}}},
      {"LF line ends", "[S]\na=1\nb=2\n", {{"S", "a", "1"}, {"S", "b", "2"}}},
      {"carriage returns alone end lines", "[S]\ra=1\rb=2\r[T]\rc=3",
       {{"S", "a", "1"}, {"S", "b", "2"}, {"T", "c", "3"}, {"S", "c", missing}}},
      {"line ends mixed", "[S]\na=1\rb=2\r\r\nc=3\n",
       {{"S", "a", "1"}, {"S", "b", "2"}, {"S", "c", "3"}}},
      {"the end of the text without a line end", "[S]\na=1", {{"S", "a", "1"}}},
      {"a DOS end-of-file mark at the end", "[S]\r\na=1\x1a", {{"S", "a", "1"}}},
      {"a header alone at the end", "[S]", {{"S", "a", missing}}},
      {"long lines read whole",
       "[S]\na=" + longValue + "\nb=" + hugeValue + "\n" + longKey + "=3\nc=4\n",
       {{"S", "a", longValue}, {"S", "b", hugeValue}, {"S", longKey, "3"}, {"S", "c", "4"}}},
      {"high bytes kept, and only ASCII letters fold",
       "[S\xe9]\n\xe9t\xe9=\xc9t\xc9\nk=\xc3\xa9\xe2\x82\xac\nz=\x80\x81\x8d\x8f\x90\x9d\xff\n",
       {{"s\xe9", "\xe9T\xe9", "\xc9t\xc9"}, {"S\xe9", "\xc9t\xc9", missing}, {"S\xc9", "k", missing},
        {"S\xe9", "k", "\xc3\xa9\xe2\x82\xac"}, {"S\xe9", "z", "\x80\x81\x8d\x8f\x90\x9d\xff"}}},
      {"a UTF-8 byte-order mark before the first line", "\xef\xbb\xbf[S]\na=1\n", {{"S", "a", "1"}}},
      {"empty values, keys without '=' and an empty name",
       "[S]\na=\nb\nc =\n=d\n",
       {{"S", "a", ""}, {"S", "b", missing}, {"S", "c", ""}, {"S", "", "d"}}},
      {"the first '=' ends the name", "[S]\na=b=c\n a b = c \n", {{"S", "a", "b=c"}, {"S", "a b", "c"}}},
      {"the text before the first header is the section \"\"",
       "\xef\xbb\xbf" "a=1\n[S]\nb=2\n[]\nc=3\n",
       {{"", "a", "1"}, {"S", "a", missing}, {"S", "b", "2"}, {"", "c", missing}}},
  };
}
