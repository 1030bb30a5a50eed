// What the bad-input tests share: setup programs packed from a script and
// payload entries, folders of an exact path length, and the message boxes
// a run must show, read and answered in order.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/wine/fixture.h"
#include "tools/uidrive/winui.h"

namespace bad {

// A setup script with the keys the tests vary; more is appended as it
// stands (further sections).
std::string Script(const std::string& appName, const std::string& defDir,
                   const std::string& fileNum, const std::string& more = "");

// Setup.exe in dir: the script, the licence, then the payload entries.
std::string WriteProductSetup(const std::string& dir, const std::string& script,
                              const std::vector<fixture::Entry>& payload);

// The bytes of an entry written by hand, for streams no encoder makes.
std::string RawEntry(const std::string& name, uint32_t unpackedSize, const std::string& stream);

// One message box as the user meets it, and the button pressed on it.
struct Message {
  std::string caption;
  std::string text;
  int button = IDOK;
  // What the user does while the message is up, before pressing button.
  std::function<void()> first = nullptr;
};

// Reads and answers the program's message boxes in the given order; the
// program must then end with exit code 0 and show nothing else. A box
// whose caption and text alsoRetried accepts may come before any of them:
// it is answered with Retry.
void ExpectMessagesThenExit(
    winui::Process& process, const std::vector<Message>& messages,
    const std::function<bool(const std::string& caption, const std::string& text)>& alsoRetried =
        nullptr);

// The completion message for the product name.
Message Completion(const std::string& appName);

// The program group folder of the product name, inside the Windows
// directory (flow::WindowsDirStartMenu).
std::string GroupFolder(const std::string& appName);

// Creates base\ddd\ddd... so that the returned path is exactly length
// characters long (no trailing backslash).
std::string FolderOfLength(const std::string& base, size_t length);

// Takes away what an earlier install of the product left: its program
// group folder and its uninstall entry.
void RemoveProduct(const std::string& appName);

// The uninstaller copy in the Windows directory, as setup leaves it.
void PlaceUninstaller();

}  // namespace bad
