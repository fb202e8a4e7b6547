#!/usr/bin/env python3
"""Writes a large definition block with every kind of named object the AML services search:
devices nested three deep, names with integer, string, buffer and package values, regions with
fields, methods with control flow, power resources, processors, thermal zones, mutexes, events,
aliases, names placed through carets and absolute paths, and scopes reopened later."""
import sys


def device_block(i):
    n = f"{i:03X}"
    return f"""
        Device (D{n})
        {{
            Name (_ADR, 0x{i:04X}0000)
            Name (_UID, {i})
            Name (S{n}, "device {i}")
            Name (K{n}, Package () {{ {i}, "x", Package () {{ One, Zero }}, Buffer () {{ 1, 2, 3 }} }})
            OperationRegion (R{n}, SystemMemory, 0x{0xF0000000 + i * 0x100:08X}, 0x100)
            Field (R{n}, DWordAcc, NoLock, Preserve)
            {{
                F{n}, 32,
                G{n}, 32
            }}
            Method (_STA, 0, NotSerialized)
            {{
                If (LEqual (F{n}, Zero))
                {{
                    Return (Zero)
                }}
                Else
                {{
                    Return (0x0F)
                }}
            }}
            Method (M{n}, 2, Serialized)
            {{
                Store (Add (Arg0, Arg1), Local0)
                While (LLess (Local0, 0x10))
                {{
                    Increment (Local0)
                }}
                Notify (^, 0x80)
                Return (ShiftLeft (Local0, 2))
            }}
            Name (^P{n}, One)
            Mutex (X{n}, 0x00)
            Device (C{n})
            {{
                Name (_ADR, 0x01)
                Name (_CRS, ResourceTemplate ()
                {{
                    Memory32Fixed (ReadWrite, 0x{0xE0000000 + i * 0x1000:08X}, 0x00001000, )
                }})
                Device (L{n})
                {{
                    Name (_HID, EisaId ("PNP0C02"))
                    Event (E{n})
                }}
            }}
            PowerResource (W{n}, 0x00, 0x0000)
            {{
                Method (_STA, 0, NotSerialized) {{ Return (One) }}
                Method (_ON, 0, NotSerialized) {{ Store (One, G{n}) }}
                Method (_OFF, 0, NotSerialized) {{ Store (Zero, G{n}) }}
            }}
        }}"""


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 256
    out = ['DefinitionBlock ("", "SSDT", 2, "QUOKKA", "LARGE   ", 0x00000001)', "{"]
    out.append("    Name (GINT, 0x123456789A)")
    out.append('    Name (GSTR, "large")')
    out.append("    Scope (\\_SB)")
    out.append("    {")
    out.extend(device_block(i) for i in range(count))
    out.append("    }")
    for i in range(0, count, 4):
        out.append(f"    Scope (\\_SB.D{i:03X}) {{ Method (_INI, 0, NotSerialized) {{ Store (Zero, \\GINT) }} }}")
    for i in range(min(count, 64)):
        out.append(f"    Processor (\\_PR.C{i:03X}, 0x{i:02X}, 0x00000410, 0x06) {{}}")
    for i in range(min(count, 16)):
        out.append(f"    ThermalZone (\\_TZ.T{i:03X}) {{ Method (_TMP, 0, NotSerialized) {{ Return (0x0BB8) }} }}")
    out.append("    Alias (\\_SB.D000, ALS0)")
    out.append("    Device (\\_SB.D001.C001.ABSD) { Name (_HID, \"ACPI0001\") }")
    out.append("}")
    print("\n".join(out))


if __name__ == "__main__":
    main()
