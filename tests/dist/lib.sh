# Helpers of the tests in tests/dist (sourced).

fail() {
  echo "$(basename "$0"): $*" >&2
  exit 1
}

# The tool's version as tools/vlpack/version.h gives it.
tool_version() {
  sed -n 's/.*kVlpackVersion = "\([^"]*\)".*/\1/p' "$1/tools/vlpack/version.h"
}

# A file's CRC-32 as 8 upper-case hex digits, from gzip's trailer.
crc32() {
  gzip -c "$1" | tail -c 8 | od -An -tx4 -N4 --endian=little | tr -d ' ' | tr a-f A-F
}

# The machine field of a Windows program's PE header: 014c i686, 8664 x86_64.
pe_machine() {
  local pe
  pe=$(od -An -tu4 -j 60 -N4 "$1" | tr -d ' ')
  od -An -tx2 -j $((pe + 4)) -N2 "$1" | tr -d ' '
}

# Runs TOOL --version with its output in FILE; prints the exit status.
version_status() {
  local rc=0
  "$1" --version >"$2" || rc=$?
  echo $rc
}

# FILE holds exactly the given lines (carriage returns ignored).
expect_lines() {
  local file=$1
  shift
  if ! diff <(printf '%s\n' "$@") <(tr -d '\r' <"$file") >&2; then
    fail "$file is not as expected (above: - expected, + found)"
  fi
}

# A small product folder: script, licence, a text and a binary file.
make_product() {
  mkdir -p "$1/files"
  printf '[Install]\r\nDefDir=C:\\Program Files\\Shipped\r\nAppName=Shipped\r\nAppBy=from the shipped tool\r\n' \
    >"$1/setup.inf"
  printf 'Shipped licence.\r\n' >"$1/License.txt"
  printf 'read me\r\n' >"$1/files/Readme.txt"
  head -c 100000 /dev/urandom >"$1/files/Tool.bin"
}
