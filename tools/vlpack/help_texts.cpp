#include "tools/vlpack/help_texts.h"

const char* const kMainHelp = R"(Usage: vlpack COMMAND [OPTIONS] ARGUMENTS
Packs, inspects and tests self-extracting setup programs.

Commands:
  build    pack a setup program from a product folder or from named files
  list     show the entries of a setup program
  extract  write out a setup program's script, licence and files
  check    test a setup program for damage and for script problems
  encode   compress one file into the standalone LZHUF layout
  decode   expand a standalone LZHUF file
  stub     show what a stub image decodes

Options:
  --help     show this text; "vlpack COMMAND --help" shows a command's
  --version  show the version, and the stub "build" uses without --stub:
             its path, architecture and CRC-32 (status 1 when none is
             found, or what is found is no stub image)

Exit status: 0 success, 1 a problem with the input, 2 a usage error.
Errors go to standard error as "vlpack: FILE: message".
)";

const char* const kBuildHelp = R"(Usage: vlpack build [OPTIONS] DIR
       vlpack build [OPTIONS] --script FILE --license FILE --output FILE [FILE...]

Packs a setup program: the stub image, then the setup script, the licence
text and the product's files. By default the files are packed together in
Zstandard blocks (--method zstd-blocks): consecutive files, in payload
order, share one stream of up to 32 MB, so that what one file has in
common with the next is used; setup still decodes the blocks on several
threads. On a product of 126 Windows DLLs (106 MB) this makes the setup
about as small as xz -6 of all the files as one stream (1.11x), where
each file alone (--method zstd) gives 1.46x.

Product folder (first form): DIR holds
  setup.inf    the setup script
  License.txt  the licence text the user must accept
  files/       the product's files; a file's path below files/ is the name
               it is stored and installed under, inside the install folder
The setup program is written to DIR/Setup.exe unless --output says otherwise.

Named files (second form): the payload is the FILEs in the order given; a
folder adds the files below it, sorted by stored name. Relative FILEs are
taken from --root, and stored names are paths relative to --root.

Payload order decides each file's [Copymode] key: the first file takes
filea, the second fileb, and so on by character code to the 159th (the
letter with code 255); from the 160th on the key is "file" and the file's
number: file160, file161, ... In a product folder the files are
sorted by stored name, ignoring case; a [Files] section in setup.inf (read
only by vlpack, ignored by setup) puts named files in named places, and the
files it does not name fill the other places in sorted order:
  [Files]
  filea=Demo.exe
  filec=Help\Demo.hlp
"vlpack list" shows the copy mode each packed file gets.

Options:
  --script FILE   the setup script (second form)
  --license FILE  the licence text (second form)
  --output FILE   the setup program to write (DIR/Setup.exe in the first form)
  --root DIR      folder the FILEs and their stored names are relative to
                  (default: the current folder; second form)
  --stub FILE     the stub image as built, i686 or x86_64, as long as its
                  PE headers say (default: the i686 stub shipped with
                  vlpack, found from vlpack's own folder: vlsetup.exe
                  there, stub/i686/vlsetup.exe in a build tree,
                  ../share/vlsetup/i686/vlsetup.exe in an installed tree;
                  "vlpack --version" names the one found)
  --method M      how the entries are compressed:
                  zstd-blocks (the default) payload files together in
                                Zstandard blocks; the script, the licence
                                and a file larger than a block are zstd
                                entries of their own
                  lzma-blocks   the same blocks, each one LZMA stream:
                                smaller setups (1.01x xz -6 of the DLLs
                                where zstd-blocks gives 1.11x), installs
                                that decode longer
                  zstd          each entry its own Zstandard stream
                  lzhuf         LZHUF, which every stub reads; the same
                                bytes as vlpack before the zstd methods
                  Build refuses a method the stub does not decode (its
                  seal record says which), since setup would refuse such
                  a setup as damaged. Without --method, an earlier stub
                  gets the best method it decodes, and a warning says so.
  --level N       zstd level, 1 (fastest) to 22 (smallest); default 19
  --block-size S  zstd-blocks, lzma-blocks: the most bytes a block holds, in bytes or
                  with K, M or G (32M is 33,554,432 bytes), from 1M to
                  256M; default 32M. Larger blocks pack a little smaller,
                  smaller ones give setup's threads more blocks to share.
  --best          LZHUF only: smallest output, slower packing
  --sign CMD      sign with the command line CMD, in which {file} stands
                  for the file to sign in place: first the stub image,
                  which setup then writes as the uninstaller with its
                  signature, then the finished setup. A command that
                  fails stops the build with its exit status and output.
                  signtool sign /f cert.pfx /fd sha256 {file}
                  osslsigncode sign -certs c.pem -key k.pem -in {file}
                    -out {file}.signed && mv {file}.signed {file}
  --help          show this text

The packed script is the maker's script with [Install] FileNum set to the
number of files (the key is added when missing); every other byte stays as
written. The script and licence are stored as Uninstal.inf and License.txt.

Before writing anything, build checks the script: an [Install] section with
non-empty AppName and DefDir (a Scope=user script may leave DefDir out or
give it relative to the user's programs folder), Scope user or machine,
DefDir without a trailing backslash, every
[Links] target among the packed files and a linkfile for every link, values
within the 254 characters setup reads, the paths and messages setup makes
of them within its 255-character buffers (assuming the Windows directory
C:\WINDOWS), no [Uninstall] section, a licence that is not empty, and
[Copymode] values of 1, 2 or 3 (a warning otherwise). The uninstall log
takes a key for each file, the licence, the script and each shortcut, and
goes on past the letters with numbered keys, so the number of files is
not limited by it. A warning names each shortcut whose path would pass 255
characters under today's all-users Programs folder
(C:\ProgramData\Microsoft\Windows\Start Menu\Programs), where setup
leaves it out. Each problem is one line naming the file, the key and what
to do; when there is an error, nothing is written. The output appears only when complete, and never
replaces an input, the stub, vlpack itself, a link, a device or a pipe.

With zstd, a file of up to 4 MB is one frame; a larger one is cut into
independent 4 MB pieces, each its own frame, with a table of their sizes
first, so that setup can unpack the pieces on several threads. Every
frame records its size and a checksum of its content. With zstd-blocks,
files fill a block until the next would pass the block size (or the block
holds 4,096 files); each block is one frame behind a table of a check of
each file, and blocks are compressed on all cores (the output is the same
bytes whatever their number). Every file keeps an entry of its own (name,
time, attributes, size, copy mode).

Each file's stored time is its modification time (UTC) less six hours, to
two seconds: setup adds six hours back, so the installed file keeps its
time. Stored attributes: archive, plus read-only for a file without write
permission. With SOURCE_DATE_EPOCH set (seconds since 1970 UTC), a time
after it is stored as it: the same files give the same setup, byte for
byte, whatever their times on disk, the machine or the number of cores.

Example setup.inf:
  [Install]
  DefDir=C:\Program Files\Demo
  AppName=Demo
  AppBy=from Example Software
  CompReg=Example Software
  VerNum=1.0

  [Links]
  linka=Demo.exe
  linkfilea=Demo.LNK

  [Copymode]
  filea=1
)";

// Describes the columns ListSetup prints in list.cpp, so the two change together: the method names
// and the "?" come from MethodName there, and the "-" stands for a block number of 0. The copy
// mode column also holds words instead of a mode, namely "script" and "licence" for the first two
// rows and a note for files past FileNum. The time is shown as stored: a file modified at 12:00
// UTC is packed as 06:00 and listed as 06:00.
const char* const kListHelp = R"(Usage: vlpack list SETUP

Shows one row per archive entry: index, stored name, unpacked and packed
size in bytes, ratio, compression method (lzhuf, zstd, zstd-blocks or lzma-blocks; "?"
for an entry whose magic names none), the Zstandard block the file is in
(counted from 1; "-" for none; a block's first file shows the block's
packed size, the others 0), stored date and time, attributes (R read-only,
H hidden, S system, A archive) and the copy mode the script gives the file
(1 overwrite, 2 ask, 3 keep); then a total line. The stored time is what
the entry holds: setup gives the installed file that time plus six hours.

Options:
  --help  show this text
)";

// Uninstal.inf and License.txt are the same stored names the build text gives, so a rename has to
// reach both. Unlike the list command, which shows the stored time, extract promises the time
// after setup's correction: an entry stored as 06:00 is written with 12:00. The text separates two
// kinds of failure: those that stop the command before it writes anything, and damage inside one
// entry or block, which costs only the files concerned.
const char* const kExtractHelp = R"(Usage: vlpack extract [-C DIR] [--force] SETUP

Writes the setup script (Uninstal.inf), the licence (License.txt) and every
payload file under its stored name below DIR, with the time and attributes
setup would give it. Stored names that are absolute or climb out of DIR,
a damaged stub or archive, and (without --force) files already there are
refused, and then nothing is written; so is a zstd block whose table does
not fit its entries. A damaged entry writes nothing of itself, and a file
that cannot be written whole is removed; in a damaged block, the files
that matched their checks before the damage are written.

Options:
  -C DIR   the folder to write into (default: the current folder; created
           when missing)
  --force  replace files that exist already
  --help   show this text
)";

// The long sentence is the list of findings that give status 1, and the warnings after it are the
// exception, so a new finding has to go on the right side of that line. A FileNum that differs
// from the payload count belongs to the first group here, while the list command reports the same
// difference as a warning. The script problems are named by reference to the build text, which
// keeps the rules in one place.
const char* const kCheckHelp = R"(Usage: vlpack check SETUP

Decodes every entry and reports, with exit status 1: a file that is no
setup program, a stub part with broken PE headers or bytes that match
neither its seal nor the stubs shipped with vlpack, an archive that does
not match the length and CRC sealed into the stub, a stub image of the
wrong size, an entry size of 0, an entry that runs past the end of
the file or is smaller than its fixed fields, a stream that needs bytes past
its entry, output that overruns the unpacked size, a zstd entry whose
piece table or frame headers setup would refuse (a window over 8 MB, a
content size other than the entry's, a dictionary, no checksum) or whose
frames do not decode or fail their content checksum, a zstd block whose
table does not fit its entries (a count past them, sizes that do not add
up, a continued entry outside a block) or whose files fail their checks or
frame its checksum, a FileNum that differs
from the number of payload entries, bytes after the last entry, stored
names setup cannot place, and the script problems "vlpack build" refuses;
its warnings (such as a shortcut too long for today's Programs folder)
leave the status at 0. Prints one "ok" line when there is no problem. A code signature (its certificate
table after the archive) is allowed: the archive ends where the seal or
the table says.

Options:
  --help  show this text
)";

// LzhufEncodeFile builds this layout: a 1000-byte input starts with the bytes E8 03 00 00, and the
// bit stream follows at offset 4. The 4-byte size is also the limit, and the encoder throws for
// input over 4,294,967,295 bytes. In that encoder the default parse tries up to 16 earlier
// positions for each match, and the best parse up to 256, choosing the cheapest path through
// blocks of 4096 bytes, which is where the extra time goes.
const char* const kEncodeHelp = R"(Usage: vlpack encode [--best] IN OUT

Compresses IN into OUT in the standalone LZHUF layout: the unpacked size as
4 bytes (little-endian), then the bit stream.

Options:
  --best  smallest output, slower
  --help  show this text
)";

// The layout has no field besides the size and the stream. The encoder fills the last byte up with
// zero bits, so the end of the data does not show in the stream itself and the size in front has
// to tell where the output stops.
const char* const kDecodeHelp = R"(Usage: vlpack decode IN OUT

Expands the standalone LZHUF file IN (4-byte little-endian size, then the
stream) into OUT. A damaged stream is reported and nothing is written.

Options:
  --help  show this text
)";

const char* const kStubHelp = R"(Usage: vlpack stub STUB

Shows what the stub image STUB (as "build --stub" takes it) can install,
as its build set it in the stub's seal record: a first line with its
architecture, size and CRC-32, then the methods it decodes, as --method
names them ("decodes: lzhuf zstd zstd-blocks lzma-blocks" for the stubs
this version ships), whether it reads Unicode text, and whether it reads
a stub signed before it was packed (build --sign). Build refuses a
method, Unicode text or --sign that the stub does not read.

Options:
  --help  show this text
)";
