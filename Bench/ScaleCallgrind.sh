#!/bin/bash
# Instruction counts of the driver at scale, each beside its reference, counted by callgrind
# with collection on only inside the measured step (Bench/ScaleOnce.cpp):
#   boots of generated boards (processors x I/O APICs) beside ACPICA's load of the board's DSDT,
#   runs of installs after ReadyToBoot beside a copy and checksum of the published tables,
#   the AML walk and FindPath on generated blocks beside a linear pass and ACPICA's load.
# "all" is everything the step runs (the driver and the simulated platform's services), "driver"
# the driver's own instructions in it, "pool" the step's pool and page allocations.
# Usage: ScaleCallgrind.sh SCALE_ONCE ACPIEXEC BOARD_ASL BASELINE_ASL WORK [boot|install|aml]...
set -euo pipefail
SCALE_ONCE=$1 ACPIEXEC=$2 BOARD_ASL=$3 BASELINE_ASL=$4 WORK=$5
shift 5
PARTS=${*:-boot install aml}
mkdir -p "$WORK"
cd "$WORK"

total() {  # the events collected in a callgrind output file
  callgrind_annotate "$1" | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }'
}
driver() {  # the self cost of the driver module's functions
  callgrind_annotate --threshold=100 "$1" | awk '/host-driver-/ { gsub(",", "", $1); s += $1 } END { print s + 0 }'
}
measure() {  # output stem, measured functions (a comma list), then the ScaleOnce arguments; prints all, driver
  local out=$1 toggles=()
  IFS=, read -ra fns <<< "$2"
  for fn in "${fns[@]}"; do toggles+=("--toggle-collect=$fn"); done
  shift 2
  valgrind --tool=callgrind "${toggles[@]}" --callgrind-out-file="$out.callgrind" "$SCALE_ONCE" "$@" \
    > "$out.stdout" 2> "$out.valgrind"
  echo "$(total "$out.callgrind") $(driver "$out.callgrind")"
}
acpica_load() {  # acpiexec's instructions for the AML file less those for the empty DSDT (kept from a run before)
  [ -s "$1.acpiexec" ] || valgrind --tool=callgrind --callgrind-out-file="$1.acpiexec" "$ACPIEXEC" -l -dt "$1" > /dev/null 2>&1
  echo $(( $(total "$1.acpiexec") - $(total baseline.aml.acpiexec) ))
}
compile() {  # stem: stem.asl into stem.aml
  iasl -vs -vr -p "$1" "$1.asl" > "$1.iasl" 2>&1
}

# The driver's part of a boot; the rest of MeasuredBoot is loading the module and the simulation.
DRIVER_BOOT=_ModuleEntryPoint,AcpiReadyToBootHandler,MpTableReadyToBootHandler
cp "$BASELINE_ASL" baseline.asl
compile baseline
[ -s baseline.aml.acpiexec ] ||
  valgrind --tool=callgrind --callgrind-out-file=baseline.aml.acpiexec "$ACPIEXEC" -l -dt baseline.aml > /dev/null 2>&1

for part in $PARTS; do
  case $part in
  boot)
    echo "| processors | I/O APICs | DSDT bytes | boot: all | boot: driver | pool | ACPICA load | boot / load |"
    echo "|---|---|---|---|---|---|---|---|"
    for cpus in 4 32 256 1024; do
      "$SCALE_ONCE" asl board "$cpus" "$BOARD_ASL" > "board$cpus.asl"
      compile "board$cpus"
      load=$(acpica_load "board$cpus.aml")
      for ioapics in 1 3 8; do
        read -r all own < <(measure "boot-$cpus-$ioapics" "$DRIVER_BOOT" boot "$cpus" "$ioapics" "board$cpus.aml")
        pool=$(sed -n 's/^pool allocations \([0-9]*\).*/\1/p' "boot-$cpus-$ioapics.stdout")
        ratio=$(awk -v a="$all" -v b="$load" 'BEGIN { printf "%.3f", a / b }')
        echo "| $cpus | $ioapics | $(stat -c %s "board$cpus.aml") | $all | $own | $pool | $load | $ratio |"
      done
    done
    ;;
  install)
    echo "| installs | last install: all | last: driver | copy+checksum of the tables | last / copy | run: all | run / installs | pool (run, last) |"
    echo "|---|---|---|---|---|---|---|---|"
    for count in 10 100 1000; do
      read -r last lastown < <(measure "install-$count-last" MeasuredInstallLast install "$count")
      read -r copy _ < <(measure "install-$count-copy" ReferenceCopyChecksum install "$count")
      read -r run _ < <(measure "install-$count-run" MeasuredInstallRun install "$count")
      pool=$(sed -n 's/^pool allocations: run \([0-9]*\), last install \([0-9]*\).*/\1, \2/p' "install-$count-run.stdout")
      echo "| $count | $last | $lastown | $copy | $(awk -v a="$last" -v b="$copy" 'BEGIN { printf "%.2f", a / b }') |" \
           "$run | $(( run / count )) | $pool |"
    done
    ;;
  aml)
    "$SCALE_ONCE" asl large > large.asl
    "$SCALE_ONCE" asl server 512 1024 > server.asl
    compile large
    compile server
    echo "| block | bytes | step | all | driver | pool | linear pass | all / linear | ACPICA load |"
    echo "|---|---|---|---|---|---|---|---|---|"
    for block in large server; do
      aml=$block.aml
      read -r linear _ < <(measure "$block-linear" ReferenceLinearPass walk "$aml")
      load=$(acpica_load "$aml")
      row() {  # step name, stem, then the measure arguments
        local step=$1 stem=$2
        shift 2
        read -r all own < <(measure "$stem" "$@")
        local pool
        pool=$(sed -n 's/.*pool allocations \([0-9]*\).*/\1/p' "$stem.stdout")
        echo "| $block | $(stat -c %s "$aml") | $step | $all | $own | $pool | $linear |" \
             "$(awk -v a="$all" -v b="$linear" 'BEGIN { printf "%.2f", a / b }') | $load |"
      }
      row "GetChild walk" "$block-walk" MeasuredWalk walk "$aml"
      if [ "$block" = large ]; then
        paths=('\_SB.D000.M000' '\_SB.DE00.ME00' '\_SB.EBFF.MBFF' '\LAST')
      else
        paths=('\_SB.C000' '\_SB.P100.R0AW' '\_SB.P1FF.R1FR.D0' '\LAST')
      fi
      for path in "${paths[@]}"; do
        row "FindPath $path" "$block-find-$(echo "$path" | tr -c 'A-Z0-9_\n' '-')" MeasuredFindPath find "$aml" "$path"
      done
    done
    ;;
  esac
done
