#!/usr/bin/env python3
"""Compares what `acpisim aml find` finds in a table with the namespace acpiexec builds from it.

The objects the search rules reach are derived from `acpisim aml tree`: each term that declares
a name (Name, Alias, Method, Device, Processor, PowerResource, ThermalZone, Mutex, Event,
OperationRegion, DataRegion), placed by its NameString in the scope of the namespace terms that
enclose it; the bodies of If, Else, While, Package, Buffer and Field declare nothing. Then:
  - every reached object is found by `acpisim aml find`, and acpiexec declares it too;
  - every object acpiexec declares that is not reached is not found, and is of a kind the rules
    leave out: a field unit, or an object that ACPICA predefines (seen on an empty table).

usage: check-aml-find.py ACPISIM IASL ACPIEXEC WORKDIR FILE.asl...
"""
import os
import re
import subprocess
import sys

DECLARING = {"06", "08", "10", "14", "5B01", "5B02", "5B80", "5B82", "5B83", "5B84", "5B85", "5B88"}
NAMESPACE_BODIES = {"10", "14", "5B82", "5B83", "5B84", "5B85"}
FIELD_KINDS = {"RegionField", "BankField", "IndexField", "BufferField"}
EMPTY_TABLE = 'DefinitionBlock ("", "SSDT", 2, "QUOKKA", "EMPTY   ", 1) {}\n'


def run(args, check=True):
    result = subprocess.run(args, capture_output=True, text=True)
    if check and result.returncode != 0:
        sys.exit(f"{' '.join(args)} failed ({result.returncode}): {result.stderr.strip()}")
    return result


def compile_asl(iasl, source, workdir):
    prefix = os.path.join(workdir, os.path.splitext(os.path.basename(source))[0])
    run([iasl, "-vs", "-vr", "-vi", "-p", prefix, source])
    if not os.path.exists(prefix + ".aml"):
        sys.exit(f"iasl wrote no {prefix}.aml")
    return prefix + ".aml"


def acpica_namespace(acpiexec, aml):
    """{path: kind} with paths as "\\_SB.PCI0" (segments without trailing underscores)."""
    output = run([acpiexec, "-dt", "-b", "paths", aml]).stdout
    if re.search(r"AE_|Failure creating named object", output):
        sys.exit(f"acpiexec reports problems loading {aml}:\n{output}")
    names = {}
    listing = output.split("ACPI Namespace (from root):", 1)[-1]
    for line in listing.splitlines():
        match = re.match(r"^\s*\d+\s+(\S+)\s+(\S+)\s*$", line)
        if match:
            names["\\" + match.group(2)] = match.group(1)
    return names


def normalise(segments):
    return "\\" + ".".join(segment.rstrip("_") or "_" for segment in segments)


def resolve(name, scope):
    """Segments of NameString `name` (as the tree prints it) from the scope's segments."""
    segments = list(scope)
    if name.startswith("\\"):
        segments, name = [], name[1:]
    while name.startswith("^"):
        segments, name = segments[:-1], name[1:]
    return segments + [part for part in name.split(".") if part]


def reached_objects(acpisim, aml):
    """Paths of the objects the search rules reach, from the tree of the table."""
    tree = run([acpisim, "aml", "tree", aml]).stdout
    reached = set()
    scopes = []  # (depth, segments or None for a body that declares nothing)
    for line in tree.splitlines():
        depth = (len(line) - len(line.lstrip(" "))) // 2
        fields = line.split()
        opcode, names = fields[1], re.findall(r"NameString\(([^)]*)\)", line)
        while scopes and scopes[-1][0] >= depth:
            scopes.pop()
        scope = scopes[-1][1] if scopes else []
        body = None
        if scope is not None and opcode in DECLARING and names:
            segments = resolve(names[1] if opcode == "06" else names[0], scope)
            if opcode != "10":
                reached.add(normalise(segments))
            if opcode in NAMESPACE_BODIES:
                body = segments
        scopes.append((depth, body))
    return reached


def found_by_acpisim(acpisim, aml, paths):
    found = {}
    paths = sorted(paths)
    for start in range(0, len(paths), 500):
        batch = paths[start:start + 500]
        result = run([acpisim, "aml", "find", aml] + batch, check=False)
        if result.returncode not in (0, 1):
            sys.exit(f"acpisim aml find failed: {result.stderr.strip()}")
        lines = result.stdout.splitlines()
        if len(lines) != len(batch):
            sys.exit(f"acpisim aml find answered {len(lines)} lines for {len(batch)} paths")
        for path, line in zip(batch, lines):
            found[path] = not line.endswith(": not found")
    return found


def check(acpisim, acpiexec, aml, predefined):
    declared = acpica_namespace(acpiexec, aml)
    reached = reached_objects(acpisim, aml)
    found = found_by_acpisim(acpisim, aml, set(declared) | reached)
    problems = []
    for path in sorted(reached):
        if not found[path]:
            problems.append(f"{path}: reachable but not found")
        if path not in declared:
            problems.append(f"{path}: found but not declared by ACPICA")
    for path, kind in sorted(declared.items()):
        if path in reached:
            continue
        if found[path]:
            problems.append(f"{path}: found, but no declaring term reaches it")
        elif kind not in FIELD_KINDS and path not in predefined:
            problems.append(f"{path}: {kind} declared by ACPICA but not reached")
    print(f"{os.path.basename(aml)}: {len(declared)} ACPICA objects, {len(reached)} reached and found")
    return problems


def main():
    if len(sys.argv) < 6:
        sys.exit(__doc__)
    acpisim, iasl, acpiexec, workdir = sys.argv[1:5]
    os.makedirs(workdir, exist_ok=True)
    empty = os.path.join(workdir, "Empty.asl")
    with open(empty, "w") as out:
        out.write(EMPTY_TABLE)
    predefined = set(acpica_namespace(acpiexec, compile_asl(iasl, empty, workdir)))
    problems = []
    for source in sys.argv[5:]:
        problems += check(acpisim, acpiexec, compile_asl(iasl, source, workdir), predefined)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
