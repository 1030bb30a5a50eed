/*
 * Ties a setup's scope to the execution level in its stub's manifest, working on the raw bytes of
 * the image with a plain text search and no parsing of resources. ReadSetupScope turns the
 * script's value into a scope, and both ApplyScopeToStub and CheckScopeOfStub start from it. The
 * first rewrites the level in the bytes in memory, the second looks for what that rewrite leaves
 * behind, so both depend on the same two spellings of the attribute.
 */
#include "tools/vlpack/pack/manifest_scope.h"

#include <algorithm>
#include <cstring>

// Both the same length: the blanks sit between two attributes, where XML
// takes any amount of white space.
const char kAdministratorLevel[] = "level=\"requireAdministrator\"";
// The attribute takes 17 characters and eleven blanks follow it, which makes the 28 of the
// administrator's spelling.
const char kInvokerLevel[] = "level=\"asInvoker\"           ";
static_assert(sizeof kAdministratorLevel == sizeof kInvokerLevel, "the manifest may not move");

namespace {

// Gives end when text is not there. The terminating zero of text is not part of the search.
const uint8_t* Find(const uint8_t* begin, const uint8_t* end, const char* text) {
  return std::search(begin, end, text, text + std::strlen(text));
}

}  // namespace

bool ReadSetupScope(const IniText& script, SetupScope* scope, std::string* problem) {
  *scope = SetupScope::kMachine;
  // Kept apart from the value, since a key with nothing after the equals sign also reads as empty
  // text: a missing key means the machine, an empty one is an error.
  bool present = false;
  for (const IniText::Key& key : script.Keys("Install")) {
    if (EqualNoCase(key.name, "Scope")) present = true;
  }
  if (!present) return true;
  const std::string value = script.GetText("Install", "Scope");
  // Setup compares the value as the profile functions compare keys.
  if (EqualNoCase(value, "user")) {
    *scope = SetupScope::kUser;
    return true;
  }
  if (EqualNoCase(value, "machine")) return true;
  *problem = (value.empty() ? std::string("empty") : "\"" + value + "\" is not a scope") +
             "; write Scope=user (installs for the current user, without an administrator) or "
             "Scope=machine (for every user, as an administrator: the default)";
  return false;
}

std::string MakeStubRunAsInvoker(std::vector<uint8_t>* stub) {
  uint8_t* begin = stub->data();
  uint8_t* end = begin + stub->size();
  const uint8_t* first = Find(begin, end, kAdministratorLevel);
  if (first == end) {
    return "its manifest does not ask for an administrator in the form vlpack rewrites, so a "
           "per-user setup (Scope=user) cannot be made of it; use the stub shipped with vlpack";
  }
  // Searching on from first + 1 finds a second copy. Nothing has been written yet, so a refused
  // stub keeps its bytes.
  if (Find(first + 1, end, kAdministratorLevel) != end) {
    return "holds the manifest's administrator level more than once, so vlpack cannot tell "
           "which to rewrite for a per-user setup (Scope=user)";
  }
  // Without the - 1 the terminating zero would overwrite the byte after the attribute.
  std::memcpy(begin + (first - begin), kInvokerLevel, sizeof kInvokerLevel - 1);
  return std::string();
}

// The blanks are part of the search, so asInvoker written without that padding does not count.
bool StubRunsAsInvoker(const uint8_t* image, size_t size) {
  return Find(image, image + size, kInvokerLevel) != image + size;
}

void ApplyScopeToStub(const IniText& script, std::vector<uint8_t>* stub,
                      const std::string& stubLabel, Diagnostics* out) {
  SetupScope scope;
  std::string problem;
  // A scope that cannot be read leaves here and its reason is dropped.
  if (stub->empty() || !ReadSetupScope(script, &scope, &problem)) return;
  if (scope == SetupScope::kUser) problem = MakeStubRunAsInvoker(stub);
  if (!problem.empty()) out->Error(stubLabel, problem);
}

void CheckScopeOfStub(const IniText& script, const std::vector<uint8_t>& stub,
                      const std::string& label, Diagnostics* out) {
  SetupScope scope;
  std::string problem;
  if (!ReadSetupScope(script, &scope, &problem)) return;
  // The stub is searched whatever the scope, because a machine script needs the answer too.
  const bool asInvoker = StubRunsAsInvoker(stub.data(), stub.size());
  if (scope == SetupScope::kUser && !asInvoker) {
    out->Error(label, "the script says Scope=user, but the stub's manifest does not run setup as "
                      "the invoking user; build the setup again with vlpack build");
  } else if (scope == SetupScope::kMachine && asInvoker) {
    out->Error(label, "the stub's manifest runs setup without an administrator, but the script "
                      "installs for the machine; build the setup again with vlpack build");
  }
}
