// Names as Windows compares them: its file systems take a name without
// regard to case, for every script, by a table that gives each letter its
// capital (the simple uppercase mapping). vlpack folds the same way, so
// that it refuses two stored names that would land on one file.
#pragma once

#include <cstdint>
#include <string>

// The capital Windows takes a code point for: the simple uppercase mapping
// of Latin-1 Supplement, Latin Extended-A, Greek and Coptic, Cyrillic and
// the fullwidth Latin letters; every other code point is its own. A
// letter whose capital lies in another script or in ASCII keeps its own
// (µ, ı, ſ and the Greek symbol forms ϐ ϑ ϕ ϖ ϰ ϱ ϵ), as Windows' table
// keeps it; ß has no single capital and stays ß.
uint32_t CapitalOf(uint32_t c);

// name in one spelling per file Windows would make of it: ASCII letters in
// lower case (the sort order of ASCII names stays as it was), any other
// letter as its capital. A name that is not UTF-8 is the code page's
// bytes, whose letters only the system's code page could tell: only its
// ASCII letters are folded. The result has as many bytes as name.
std::string FoldCase(const std::string& name);
