// Who a setup installs for, as its script's [Install] Scope says, and the
// one change that makes of the stub image: a per-user setup's manifest
// runs it as the invoking user instead of asking for an administrator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/vlpack/diagnostics.h"
#include "tools/vlpack/script/ini_text.h"

enum class SetupScope { kMachine, kUser };

// The script's scope: kMachine without the key. An empty or unknown value
// gives nothing and the reason in *problem.
bool ReadSetupScope(const IniText& script, SetupScope* scope, std::string* problem);

// The execution levels the stub's manifest is written or rewritten with,
// each as the attribute stands in the XML.
extern const char kAdministratorLevel[];  // level="requireAdministrator"
extern const char kInvokerLevel[];        // level="asInvoker", padded with blanks

// Rewrites the manifest's level in the stub image in place, to the same
// length, so that no resource moves. Empty on success; else why not (the
// stub holds the administrator level not exactly once).
std::string MakeStubRunAsInvoker(std::vector<uint8_t>* stub);

// Whether the image's manifest says asInvoker (as MakeStubRunAsInvoker
// leaves it), for check to tell which scope a setup was built for.
bool StubRunsAsInvoker(const uint8_t* image, size_t size);

// build's one step for the scope: the stub of a per-user script made to run
// as the invoking user, before the seal's CRC is taken of it; a machine
// script's stub stays byte for byte. An unknown scope is the script
// check's to report; a stub that cannot be rewritten is reported here,
// under stubLabel.
void ApplyScopeToStub(const IniText& script, std::vector<uint8_t>* stub,
                      const std::string& stubLabel, Diagnostics* out);

// check's step: whether the stub's manifest matches the script's scope (a
// per-user script in a stub that asks for an administrator, or the other
// way round, is reported under label). An unknown scope is the script
// check's to report.
void CheckScopeOfStub(const IniText& script, const std::vector<uint8_t>& stub,
                      const std::string& label, Diagnostics* out);
