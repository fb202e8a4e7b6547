#!/bin/bash
# Boots the default board, extracts every table and has iasl disassemble each one; the data
# tables are also recompiled and must come back byte for byte. Finally the MADT must list every
# enabled processor and I/O APIC of the board.
set -euo pipefail
ACPISIM=$1 IASL=$2 ACPIXTRACT=$3 WORK=$4
rm -rf "$WORK" && mkdir -p "$WORK/dump"
fail() { echo "FAIL: $*" >&2; exit 1; }

"$ACPISIM" boot --out "$WORK/dump" > "$WORK/boot.txt"
cd "$WORK"
"$ACPIXTRACT" -a dump/acpidump.txt > /dev/null

for sig in facp dsdt facs apic fpdt fidt; do
  ls ${sig}*.dat > /dev/null 2>&1 || fail "no ${sig^^} published"
done
[ "$(ls facp*.dat | wc -l)" -eq 2 ] || fail "expected both FADT forms"

for table in *.dat; do
  name=${table%.dat}
  [ "$name" = rsdp ] && continue
  # Every table carries its length at offset 4; acpixtract ignores it.
  length=$(od -An -tu4 -j4 -N4 "$table" | tr -d ' ')
  [ "$length" -eq "$(stat -c %s "$table")" ] || fail "$table: Length $length, file $(stat -c %s "$table") bytes"
  "$IASL" -vs -d -p "$name" "$table" > /dev/null 2> "$name.err" || true
  [ -s "$name.dsl" ] || fail "$table: nothing disassembled: $(cat "$name.err")"
  # iasl reports in both places. This build calls every 268-byte FADT cut short; that one line
  # is ignored, nothing else may be reported.
  if cat "$name.err" "$name.dsl" | grep -v "terminates in the middle" |
      grep -E "Incorrect checksum|does not match length|Invalid zero length|Unknown .* subtable|too long for file"; then
    fail "$table: iasl complained"
  fi
  if [ "$(stat -c %s "$table")" -ne 268 ] && grep -q "terminates in the middle" "$name.err" "$name.dsl"; then
    fail "$table: cut short"
  fi
done

for name in $(ls facp*.dat apic*.dat fpdt*.dat | sed 's/\.dat$//'); do
  rm -f "$name.aml"
  "$IASL" -vs -z "$name.dsl" > /dev/null 2> "$name.recompile.err" || true
  [ -s "$name.aml" ] || fail "$name: does not recompile: $(cat "$name.recompile.err")"
  cmp "$name.dat" "$name.aml" || fail "$name: recompiled table differs"
done

# The default board: 2 sockets x 8 cores x 2 threads, all enabled; three I/O APICs.
processors=$(grep -c "Subtable Type : 00 \[Processor Local APIC\]" apic.dsl || true)
[ "$processors" -eq 32 ] || fail "MADT lists $processors processors, the board has 32"
enabled=$(grep -A5 "\[Processor Local APIC\]" apic.dsl | grep -c "Processor Enabled : 1")
[ "$enabled" -eq 32 ] || fail "MADT enables $enabled processors"
ids=$(grep "Local Apic ID" apic.dsl | awk '{print $NF}' | sort -u | wc -l)
[ "$ids" -eq 32 ] || fail "MADT has $ids distinct APIC IDs"
ioapics=$(grep -c "Subtable Type : 01 \[I/O APIC\]" apic.dsl || true)
[ "$ioapics" -eq 3 ] || fail "MADT lists $ioapics I/O APICs, the board has 3"
echo "startup tables: all checks passed"
