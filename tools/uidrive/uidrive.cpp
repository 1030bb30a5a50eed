// uidrive: drives the windows of running programs from a shell script, one
// verb per run: wait for a window, print its texts, click, type, walk a
// wizard, answer a message box, take a screenshot. Runs under Wine beside
// the program it drives.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/uidrive/winui.h"

namespace {

const char kUsage[] =
    "usage: uidrive [--timeout MS] VERB ARGS...\n"
    "\n"
    "verbs:\n"
    "  list                          visible top-level windows: handle, class, caption\n"
    "  wait WINDOW                   wait until WINDOW is shown; print its handle\n"
    "  wait-gone WINDOW              wait until no window matches WINDOW\n"
    "  texts WINDOW                  WINDOW's caption and its visible controls' texts\n"
    "  text WINDOW ID                one control's text, exactly\n"
    "  click WINDOW ID               click the button (or other control) with that id\n"
    "  set-text WINDOW ID TEXT       replace a control's text (an edit's contents)\n"
    "  pick WINDOW ID ITEM           double-click the list box item ITEM\n"
    "  wizard back|next|finish|cancel  press a button of the wizard that is shown\n"
    "  answer WINDOW BUTTON          print a message box's text and press BUTTON\n"
    "  screenshot WINDOW|screen FILE save a 24-bit BMP of the window or the screen\n"
    "\n"
    "WINDOW: a caption (exact), caption:TEXT, class:NAME, wizard (the shown\n"
    "property-sheet wizard), or a handle 0x... printed by wait or list.\n"
    "Every verb waits up to the timeout (default 30000 ms) for its window and\n"
    "control. Exit status: 0 done, 1 not found or not possible, 2 bad usage.\n";

// Each wait gets this many milliseconds afresh, so click with --timeout 1000 may spend about 1000
// ms on the window, 1000 on the control and 1000 until the control is enabled. main sets it before
// Run.
DWORD timeout = winui::kPatience;

// Returns the exit status, so a verb can end with return Fail(...). Messages go to stderr, which
// leaves stdout to the results a script captures.
int Fail(const std::string& message) {
  fprintf(stderr, "uidrive: %s\n", message.c_str());
  return 1;
}

int Usage(const std::string& message) {
  fprintf(stderr, "uidrive: %s\n%s", message.c_str(), kUsage);
  return 2;
}

// Writes the form that Matches reads back. The widest is 0x and 16 digits, which with the
// terminator is 19 characters.
std::string Handle(HWND window) {
  char text[32];
  snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(
                                            reinterpret_cast<uintptr_t>(window)));
  return text;
}

// Whether a window matches a WINDOW argument.
bool Matches(HWND window, const std::string& selector) {
  // The special forms are tried before the bare caption, so a window whose caption is itself
  // wizard, or begins with 0x, needs the caption: form, as in caption:wizard.
  if (selector == "wizard") return winui::IsWizard(window);
  if (selector.rfind("class:", 0) == 0) return winui::ClassName(window) == selector.substr(6);
  if (selector.rfind("caption:", 0) == 0) return winui::WindowText(window) == selector.substr(8);
  if (selector.rfind("0x", 0) == 0) {
    return window == reinterpret_cast<HWND>(strtoull(selector.c_str() + 2, nullptr, 16));
  }
  return winui::WindowText(window) == selector;
}

// Null when the timeout passes without a match. Only visible top-level windows are looked at; if
// several match, the first one enumerated wins.
HWND Find(const std::string& selector) {
  return winui::WaitForAnyWindow([&](HWND window) { return Matches(window, selector); }, timeout);
}

// Base 0 lets strtol take decimal and 0x forms, so 12324 and 0x3024 are the same id; a leading 0
// means octal, and 010 is 8.
bool ParseId(const std::string& text, int* id) {
  char* end = nullptr;
  long value = strtol(text.c_str(), &end, 0);
  // end stands at the first character strtol did not use, so 12x is refused. An empty text needs
  // its own test, since there end is already at the terminator.
  if (text.empty() || *end) return false;
  *id = static_cast<int>(value);
  return true;
}

// Finds WINDOW and, in it, the shown control ID; prints why not.
bool FindControl(const std::string& selector, const std::string& idText, HWND* window, HWND* control) {
  int id = 0;
  if (!ParseId(idText, &id)) {
    Usage("not a control id: " + idText);
    return false;
  }
  *window = Find(selector);
  if (!*window) {
    Fail("no window \"" + selector + "\"");
    return false;
  }
  // The assignment in the condition leaves the last lookup in *control, which is null after a
  // timeout. The search covers nested controls, such as those on a wizard's page, but no hidden
  // ones.
  winui::WaitUntil([&] { return (*control = winui::FindControl(*window, id)) != nullptr; }, timeout);
  if (!*control) Fail("no control " + idText + " shown in \"" + selector + "\"");
  return *control != nullptr;
}

int List() {
  for (HWND window : winui::AllTopWindows()) {
    // Escaping keeps a caption with tabs or line breaks within its field and its line.
    printf("%s\t%s\t%s\n", Handle(window).c_str(), winui::ClassName(window).c_str(),
           winui::Escaped(winui::WindowText(window)).c_str());
  }
  return 0;
}

int Wait(const std::string& selector) {
  HWND window = Find(selector);
  if (!window) return Fail("no window \"" + selector + "\" within " + std::to_string(timeout) + " ms");
  printf("%s\n", Handle(window).c_str());
  return 0;
}

int WaitGone(const std::string& selector) {
  // The window list is read anew at each try. A hidden window counts as gone, and so does one that
  // was never shown, so the verb may succeed at the first try.
  bool gone = winui::WaitUntil(
      [&] {
        for (HWND window : winui::AllTopWindows()) {
          if (Matches(window, selector)) return false;
        }
        return true;
      },
      timeout);
  return gone ? 0 : Fail("window \"" + selector + "\" still shown");
}

int Texts(const std::string& selector) {
  HWND window = Find(selector);
  if (!window) return Fail("no window \"" + selector + "\"");
  printf("%s\t%s\t%s\n", Handle(window).c_str(), winui::ClassName(window).c_str(),
         winui::Escaped(winui::WindowText(window)).c_str());
  for (const winui::ControlInfo& control : winui::Controls(window)) {
    // %*s with an empty string prints just the indent: two spaces for a direct child, whose depth
    // is 1, four for a control inside it.
    printf("%*s%d\t%s\t%s\n", control.depth * 2, "", control.id, control.className.c_str(),
           winui::Escaped(control.text).c_str());
  }
  return 0;
}

int Text(const std::string& selector, const std::string& id) {
  HWND window = nullptr;
  HWND control = nullptr;
  if (!FindControl(selector, id, &window, &control)) return 1;
  printf("%s\n", winui::WindowText(control).c_str());
  return 0;
}

int Click(const std::string& selector, const std::string& id) {
  HWND window = nullptr;
  HWND control = nullptr;
  if (!FindControl(selector, id, &window, &control)) return 1;
  if (!winui::WaitUntil([&] { return IsWindowEnabled(control) != FALSE; }, timeout)) {
    return Fail("control " + id + " is disabled");
  }
  // Posted, not sent: if the click opens a modal dialog, a sent message would not return until
  // that dialog closed, and the script could not go on to answer it. The verb may end before the
  // click is handled.
  PostMessageA(control, BM_CLICK, 0, 0);
  return 0;
}

int SetText(const std::string& selector, const std::string& id, const std::string& text) {
  HWND window = nullptr;
  HWND control = nullptr;
  if (!FindControl(selector, id, &window, &control)) return 1;
  // Sent, because the message carries a pointer: the system copies the text to the other process
  // while the sender waits.
  SendMessageA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  return 0;
}

int Pick(const std::string& selector, const std::string& id, const std::string& item) {
  HWND window = nullptr;
  HWND control = nullptr;
  if (!FindControl(selector, id, &window, &control)) return 1;
  // ChooseListItem looks among a dialog's direct children, but the list may lie deeper, on a page
  // within the window. So the list's own parent is passed on, not window.
  int listId = GetDlgCtrlID(control);
  HWND dialog = GetParent(control);
  // Tried again until the timeout, as the program may fill the list after showing it.
  if (!winui::WaitUntil([&] { return winui::ChooseListItem(dialog, listId, item); }, timeout)) {
    std::string listed;
    for (const std::string& text : winui::ListItems(dialog, listId)) listed += "\n  " + text;
    return Fail("no item \"" + item + "\" in list " + id + "; its items:" + listed);
  }
  return 0;
}

int Wizard(const std::string& name) {
  winui::WizardButton button;
  if (name == "back") {
    button = winui::WizardButton::kBack;
  } else if (name == "next") {
    button = winui::WizardButton::kNext;
  } else if (name == "finish") {
    button = winui::WizardButton::kFinish;
  } else if (name == "cancel") {
    button = winui::WizardButton::kCancel;
  } else {
    return Usage("not a wizard button: " + name);
  }
  HWND wizard = Find("wizard");
  if (!wizard) return Fail("no wizard shown");
  // A page sets its buttons as it is shown; give it that moment.
  if (!winui::WaitUntil([&] { return winui::PressWizardButton(wizard, button); }, timeout)) {
    return Fail(std::string(winui::WizardButtonName(button)) + " is not available");
  }
  return 0;
}

int Answer(const std::string& selector, const std::string& button) {
  HWND box = Find(selector);
  if (!box) return Fail("no message box \"" + selector + "\"");
  // The text is read before the press, which may close the box and take the text with it.
  printf("%s\n", winui::MessageText(box).c_str());
  int id = 0;
  if (winui::PressButtonByText(box, button)) return 0;
  // A button can also be named by its id: a message box's Yes answers to Yes or to 6, its IDYES.
  // The caption is tried first.
  if (ParseId(button, &id) && winui::PressButton(box, id)) return 0;
  return Fail("no button \"" + button + "\" in \"" + selector + "\"");
}

int Screenshot(const std::string& selector, const std::string& path) {
  // Stays null for screen, which SaveScreenshot takes as the whole screen.
  HWND window = nullptr;
  if (selector != "screen") {
    window = Find(selector);
    if (!window) return Fail("no window \"" + selector + "\"");
  }
  return winui::SaveScreenshot(window, path) ? 0 : Fail("cannot save " + path);
}

int Run(const std::vector<std::string>& args) {
  if (args.empty()) return Usage("no verb");
  const std::string& verb = args[0];
  // count leaves out the verb: click WINDOW ID makes three args and passes need(2). A known verb
  // with a wrong count falls through to the last Usage.
  auto need = [&](size_t count) { return args.size() == count + 1; };
  if (verb == "--help" || verb == "help") {
    fputs(kUsage, stdout);
    return 0;
  }
  if (verb == "list" && need(0)) return List();
  if (verb == "wait" && need(1)) return Wait(args[1]);
  if (verb == "wait-gone" && need(1)) return WaitGone(args[1]);
  if (verb == "texts" && need(1)) return Texts(args[1]);
  if (verb == "text" && need(2)) return Text(args[1], args[2]);
  if (verb == "click" && need(2)) return Click(args[1], args[2]);
  if (verb == "set-text" && need(3)) return SetText(args[1], args[2], args[3]);
  if (verb == "pick" && need(3)) return Pick(args[1], args[2], args[3]);
  if (verb == "wizard" && need(1)) return Wizard(args[1]);
  if (verb == "answer" && need(2)) return Answer(args[1], args[2]);
  if (verb == "screenshot" && need(2)) return Screenshot(args[1], args[2]);
  return Usage("unknown verb or wrong number of arguments: " + verb);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // The option is recognized only before the verb, and is removed with its value so that Run finds
  // the verb at args[0].
  if (args.size() >= 2 && args[0] == "--timeout") {
    int ms = 0;
    // Negative values are refused because the cast to DWORD would turn -1 into 4294967295, which
    // is INFINITE to the system's wait functions.
    if (!ParseId(args[1], &ms) || ms < 0) return Usage("not a timeout: " + args[1]);
    timeout = static_cast<DWORD>(ms);
    args.erase(args.begin(), args.begin() + 2);
  }
  int status = Run(args);
  fflush(stdout);
  return status;
}
