#!/bin/bash
# Instructions of one default-board boot (start-up and ReadyToBoot) and of ACPICA loading the
# same DSDT, each counted by callgrind. acpiexec is stripped, so its cost for an empty DSDT is
# taken off to leave the parse alone; the boot's per-function breakdown goes beside the counts.
set -euo pipefail
BOOT_ONCE=$1 ACPIEXEC=$2 DSDT=$3 BASELINE_DSDT=$4 WORK=$5
mkdir -p "$WORK"
cd "$WORK"

total() {  # the program total of a callgrind output file
  callgrind_annotate "$1" | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }'
}
inclusive() {  # the inclusive count of the driver function $2 in the boot's annotation
  awk -v name="$2" '$0 ~ "/ACPI/.*:" name " \\[" { gsub(",", "", $1); print $1; exit }' "$1"
}
callgrind() {  # output file, then the command
  local out=$1
  shift
  valgrind --tool=callgrind --callgrind-out-file="$out" "$@" > "$out.stdout" 2> "$out.valgrind"
}

callgrind boot.callgrind "$BOOT_ONCE"
callgrind acpiexec.callgrind "$ACPIEXEC" -l -dt "$DSDT"
callgrind acpiexec-baseline.callgrind "$ACPIEXEC" -l -dt "$BASELINE_DSDT"
callgrind_annotate --inclusive=yes boot.callgrind > boot.annotate

entry=$(inclusive boot.annotate _ModuleEntryPoint)
finalise=$(inclusive boot.annotate AcpiReadyToBootHandler)
mptable=$(inclusive boot.annotate MpTableReadyToBootHandler)
parse=$(( $(total acpiexec.callgrind) - $(total acpiexec-baseline.callgrind) ))
echo "boot program, whole:             $(total boot.callgrind) instructions ($(cat boot.callgrind.stdout))"
echo "  _ModuleEntryPoint:             $entry"
echo "  AcpiReadyToBootHandler:        $finalise"
echo "  MpTableReadyToBootHandler:     $mptable"
echo "  driver (the three, inclusive): $(( entry + finalise + mptable ))"
echo "acpiexec -l -dt, board DSDT:     $(total acpiexec.callgrind)"
echo "acpiexec -l -dt, empty DSDT:     $(total acpiexec-baseline.callgrind)"
echo "  DSDT load alone:               $parse"
echo "DSDT $(stat -c %s "$DSDT") bytes; per-function boot costs in $WORK/boot.annotate"
