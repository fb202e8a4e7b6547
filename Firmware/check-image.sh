#!/usr/bin/env bash
# Checks that IMAGE is what a DXE dispatcher loads as a boot-service driver: PE32+ for x64,
# subsystem 11, relocatable (base relocations present, not stripped), no imports, and (given
# the linker map) an entry point at _ModuleEntryPoint. Also that RDMSR and CPUID each occur
# exactly once, in the hardware accessors, and no port I/O or MSR write occurs at all, so a
# loader can trap and serve those few instructions. Given the firmware file FILE, checks that it
# is a DXE driver file whose header and data checksums hold, whose sections lie inside it, and
# that it holds IMAGE as its one PE32 section, one well-formed dependency expression, a
# user-interface name and a version. And that IMAGE fits the 48 KiB a platform's firmware volume
# budgets for this driver.
# Usage: check-image.sh IMAGE [MAP [FILE]]
set -euo pipefail

image=${1:?usage: check-image.sh IMAGE [MAP]}
map=${2:-}
file=${3:-}
readobj=$(command -v llvm-readobj || command -v llvm-readobj-14)
headers=$("$readobj" --file-headers "$image")
failures=0

field() {
  # The value after "Name: " in the header dump (first match).
  sed -n "s/^ *$1: //p" <<<"$headers" | head -n1
}

expect() {
  local what=$1 actual=$2 wanted=$3
  if [[ "$actual" != "$wanted" ]]; then
    echo "check-image: $what is '$actual', expected '$wanted'" >&2
    failures=$((failures + 1))
  fi
}

expect "format" "$(sed -n 's/^Format: //p' <<<"$headers")" "COFF-x86-64"
expect "machine" "$(field Machine)" "IMAGE_FILE_MACHINE_AMD64 (0x8664)"
expect "optional header magic" "$(field Magic)" "0x20B"
expect "subsystem" "$(field Subsystem)" "IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER (0xB)"
expect "import table size" "$(field ImportTableSize)" "0x0"
expect "import address table size" "$(field IATSize)" "0x0"
expect "delay import size" "$(field DelayImportDescriptorSize)" "0x0"
size_limit=49152
if (( $(stat -c %s "$image") > size_limit )); then
  echo "check-image: the image is $(stat -c %s "$image") bytes, more than its budget of $size_limit" >&2
  failures=$((failures + 1))
fi
if [[ "$(field BaseRelocationTableSize)" == "0x0" ]]; then
  echo "check-image: no base relocations (the image could only load at its preferred base)" >&2
  failures=$((failures + 1))
fi
if grep -q 'IMAGE_FILE_RELOCS_STRIPPED' <<<"$headers"; then
  echo "check-image: relocations stripped" >&2
  failures=$((failures + 1))
fi
if grep -q 'IMAGE_FILE_DLL ' <<<"$headers"; then
  echo "check-image: image is marked as a DLL" >&2
  failures=$((failures + 1))
fi
if [[ -n "$("$readobj" --coff-imports "$image" | grep -i 'Import {' || true)" ]]; then
  echo "check-image: image imports from other modules" >&2
  failures=$((failures + 1))
fi

objdump=$(command -v llvm-objdump || command -v llvm-objdump-14)
code=$("$objdump" -d --no-show-raw-insn "$image")
for instruction in rdmsr cpuid; do
  count=$(grep -cE "^ *[0-9a-f]+:[[:space:]]+$instruction\b" <<<"$code" || true)
  expect "number of $instruction instructions" "$count" "1"
done
forbidden=$(grep -cE "^ *[0-9a-f]+:[[:space:]]+(wrmsr|in[bwl]?|out[bwl]?|ins[bwl]|outs[bwl])\b" <<<"$code" || true)
expect "number of port I/O and MSR write instructions" "$forbidden" "0"

entry=$(field AddressOfEntryPoint)
if [[ "$entry" == "0x0" || -z "$entry" ]]; then
  echo "check-image: no entry point" >&2
  failures=$((failures + 1))
elif [[ -n "$map" ]]; then
  base=$(field ImageBase)
  wanted=$(printf '%016X' $((base + entry)))
  symbol=$(awk -v a="$wanted" 'toupper($3) == a { print $2; exit }' "$map")
  expect "symbol at the entry point" "$symbol" "_ModuleEntryPoint"
fi

if [[ -n "$file" ]]; then
  python3 - "$image" "$file" <<'CHECK' || failures=$((failures + 1))
import struct, sys
image, data = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
problems = []
def expect(ok, what):
    if not ok:
        problems.append(what)
if len(data) < 24:
    sys.exit("check-image: firmware file: shorter than its header")
header = bytearray(data[:24])
size = int.from_bytes(header[20:23], "little")
expect(header[18] == 0x07, f"file type {header[18]:#x}, expected 0x7 (DXE driver)")
expect(header[19] & 0x01 == 0, "a large-file header is not expected")
expect(size == len(data), f"file size field {size} but {len(data)} bytes")
expect(header[23] == 0x07, f"file state {header[23]:#x}, expected 0x7 (complete)")
summed = bytearray(header)
summed[17] = summed[23] = 0
expect(sum(summed) & 0xFF == 0, "header checksum")
if header[19] & 0x40:
    expect((sum(data[24:]) + header[17]) & 0xFF == 0, "file checksum")
else:
    expect(header[17] == 0xAA, "fixed file checksum")
sections = {}
at = 24
while at + 4 <= len(data):
    length = int.from_bytes(data[at:at + 3], "little")
    if length < 4 or at + length > len(data):
        problems.append(f"section at {at:#x} of size {length:#x} runs past the file")
        break
    sections.setdefault(data[at + 3], []).append(data[at + 4:at + length])
    at = (at + length + 3) & ~3
for kind, name in ((0x10, "PE32"), (0x13, "DXE_DEPEX"), (0x15, "USER_INTERFACE"), (0x14, "VERSION")):
    expect(len(sections.get(kind, [])) == 1, f"{len(sections.get(kind, []))} {name} sections, expected 1")
expect(sections.get(0x10, [b""])[0] == image, "the PE32 section is not the image")
depex = sections.get(0x13, [b""])[0]
at, ended = 0, False
while at < len(depex) and not ended:
    op = depex[at]
    expect(op <= 0x09, f"dependency opcode {op:#x} at {at}")
    ended = op == 0x08
    at += 17 if op in (0x00, 0x01, 0x02) else 1
expect(ended and at == len(depex), "the dependency expression does not end with END")
ui = sections.get(0x15, [b"\0\0"])[0]
expect(len(ui) >= 4 and ui[-2:] == b"\0\0", "the user-interface name is not a terminated UCS-2 string")
for problem in problems:
    print(f"check-image: firmware file: {problem}", file=sys.stderr)
sys.exit(1 if problems else 0)
CHECK
fi

if ((failures > 0)); then
  echo "check-image: $image: $failures problem(s)" >&2
  exit 1
fi
echo "check-image: $image: PE32+ x64 EFI boot-service driver, relocatable, no imports, entry _ModuleEntryPoint"
if [[ -n "$file" ]]; then
  echo "check-image: $file: DXE driver file with its checksums, the image, a dependency expression, a name and a version"
fi
