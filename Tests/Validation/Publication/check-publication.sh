#!/bin/bash
# Compiles a small SSDT, boots the default board with it installed, and follows the dump like an
# operating system: the SSDT must be an entry of the RSDT and of the XSDT, and both root tables
# must disassemble without a checksum or length complaint.
set -euo pipefail
ACPISIM=$1 IASL=$2 ACPIXTRACT=$3 SOURCE=$4 WORK=$5
rm -rf "$WORK" && mkdir -p "$WORK/dump"
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$WORK"

"$IASL" -p ssdt "$SOURCE" > iasl.out 2>&1 || fail "iasl could not compile the SSDT: $(cat iasl.out)"
"$ACPISIM" boot --install ssdt.aml --out dump > boot.txt
"$ACPIXTRACT" -a dump/acpidump.txt > /dev/null

grep -q "SSDT" boot.txt || fail "acpisim lists no SSDT"
address=$(grep -E "^SSDT @ 0x" dump/acpidump.txt | head -1 | sed 's/^SSDT @ 0x0*//')
[ -n "$address" ] || fail "no SSDT in the dump"
[ "$(grep -c -E '^SSDT @ 0x' dump/acpidump.txt)" -eq 1 ] || fail "the SSDT is copied more than once"
cmp <(od -An -tx1 -j10 -N12 ssdt.aml) <(od -An -tx1 -j10 -N12 ssdt*.dat | head -1) ||
  fail "the dumped SSDT is not the installed one"

for root in rsdt xsdt; do
  [ -f "$root.dat" ] || fail "no ${root^^} in the dump"
  length=$(od -An -tu4 -j4 -N4 "$root.dat" | tr -d ' ')
  [ "$length" -eq "$(stat -c %s "$root.dat")" ] || fail "$root: Length $length, file $(stat -c %s "$root.dat") bytes"
  "$IASL" -vs -d -p "$root" "$root.dat" > /dev/null 2> "$root.err" || true
  if grep -E "Incorrect checksum|does not match length|too long for file|Error" "$root.err"; then
    fail "$root: iasl complained"
  fi
  grep -qiE "ACPI Table Address +[0-9]+ : 0*$address\$" "$root.dsl" || fail "the SSDT at $address is not in the ${root^^}"
  # Rebuilding the root table from its disassembly must give the same bytes; iasl names the
  # output after the disassembly's own file name.
  rm -f "$root.aml"
  "$IASL" -vs -z "$root.dsl" > /dev/null 2>&1 || true
  [ -s "$root.aml" ] || fail "$root: does not recompile"
  cmp "$root.dat" "$root.aml" || fail "$root: recompiled table differs"
done
echo "publication: all checks passed"
