// The --help texts of the tool and its subcommands.
#pragma once

extern const char* const kMainHelp;
extern const char* const kBuildHelp;
extern const char* const kListHelp;
extern const char* const kExtractHelp;
extern const char* const kCheckHelp;
extern const char* const kEncodeHelp;
extern const char* const kDecodeHelp;
extern const char* const kStubHelp;
