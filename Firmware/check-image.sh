#!/usr/bin/env bash
# Checks that IMAGE is what a DXE dispatcher loads as a boot-service driver: PE32+ for x64,
# subsystem 11, relocatable (base relocations present, not stripped), no imports, and (given
# the linker map) an entry point at _ModuleEntryPoint. Also that RDMSR and CPUID each occur
# exactly once, in the hardware accessors, and no port I/O or MSR write occurs at all, so a
# loader can trap and serve those few instructions.
# Usage: check-image.sh IMAGE [MAP]
set -euo pipefail

image=${1:?usage: check-image.sh IMAGE [MAP]}
map=${2:-}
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

if ((failures > 0)); then
  echo "check-image: $image: $failures problem(s)" >&2
  exit 1
fi
echo "check-image: $image: PE32+ x64 EFI boot-service driver, relocatable, no imports, entry _ModuleEntryPoint"
