// What the tests of products with many files share: the files, the log's
// paths in key order, and the uninstall as a person clicks it.
#pragma once

#include <string>
#include <vector>

#include "tests/wine/fixture.h"

namespace large {

// count small files of distinct contents, spread over folders two deep
// below the install directory: "d<i % folders>\s<i % 3>\f<i>.txt".
std::vector<fixture::Entry> Files(int count, int folders, const std::string& tag);

// The paths of the script's log in key order, filea on, as the
// uninstaller walks them; "dir" and "linkdir" left out. Each key is the
// next of its family, or the walk fails the test.
std::vector<std::string> LoggedPaths(const std::string& script);

// Every file below target with its bytes.
void ExpectInstalled(const std::string& target, const std::vector<fixture::Entry>& files);

// The uninstaller on the script: Yes, then OK on its final message, which
// is returned; it must end with exit code 0.
std::string Uninstall(const std::string& script);

}  // namespace large
