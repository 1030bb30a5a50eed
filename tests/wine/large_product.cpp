/*
 * Makes predictable file sets and compares what an install or its log holds with them, using
 * EXPECT checks so that a mismatch is recorded and the helper carries on.
 */
#include "tests/wine/large_product.h"

#include <gtest/gtest.h>

#include "src/format/keys.h"
#include "tests/wine/setup_flow.h"

namespace large {

// The number in each name keeps paths unique, and the dots vary the length: with 4 folders, i = 45
// gives d1\s0\f45.txt, ending in five dots. folders must not be 0.
std::vector<fixture::Entry> Files(int count, int folders, const std::string& tag) {
  std::vector<fixture::Entry> files;
  for (int i = 0; i < count; ++i) {
    files.push_back({"d" + std::to_string(i % folders) + "\\s" + std::to_string(i % 3) + "\\f" +
                         std::to_string(i) + ".txt",
                     tag + " " + std::to_string(i) + std::string(i % 40, '.')});
  }
  return files;
}

// The expected key advances only on kept lines, so a skipped one leaves no gap.
std::vector<std::string> LoggedPaths(const std::string& script) {
  std::vector<std::string> paths;
  char key[kKeyCapacity];
  FormKey(key, "file", 0);
  for (const std::string& line : fixture::SectionLines(script, "Uninstall")) {
    const std::string name = line.substr(0, line.find('='));
    if (name == "dir" || name == "linkdir") continue;
    EXPECT_EQ(name, key) << "after " << paths.size() << " paths";
    paths.push_back(line.substr(line.find('=') + 1));
    NextKey(key);
  }
  return paths;
}

// Extra files under target go unnoticed.
void ExpectInstalled(const std::string& target, const std::vector<fixture::Entry>& files) {
  for (const fixture::Entry& file : files) {
    EXPECT_EQ(fixture::ReadBytes(target + "\\" + file.name), file.content) << file.name;
  }
}

// A nonzero exit code still returns the text.
std::string Uninstall(const std::string& script) {
  winui::Process uninstall = flow::StartUninstaller(script);
  flow::Answer(uninstall, "Uninstall", IDYES);
  std::string text = flow::Answer(uninstall, "Uninstall", IDOK);
  EXPECT_EQ(winui::WaitForExit(uninstall), 0);
  return text;
}

}  // namespace large
