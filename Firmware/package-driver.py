#!/usr/bin/env python3
"""Packages AcpiDriver.efi as a DXE driver firmware file: a DXE_DEPEX section requiring every
protocol named with --depends-on, the PE32 image, a user-interface name and a version. GUIDs
are taken by name from Uefi/Guids.h, so each is written down once.

Usage: package-driver.py --image EFI --guids Guids.h --file-guid NAME [--depends-on NAME]...
                         --ui TEXT --version TEXT --build N --out FFS
"""
import argparse
import re
import struct
import sys

FILETYPE_DRIVER = 0x07
SECTION_PE32 = 0x10
SECTION_DXE_DEPEX = 0x13
SECTION_VERSION = 0x14
SECTION_USER_INTERFACE = 0x15
ATTRIB_CHECKSUM = 0x40
# Header construction, header valid and data valid: a complete file.
STATE_COMPLETE = 0x07
DEP_PUSH, DEP_AND, DEP_TRUE, DEP_END = 0x02, 0x03, 0x06, 0x08
SMALL_LIMIT = 0xFFFFFF


def read_guids(path):
    text = open(path, encoding="utf-8").read()
    pattern = re.compile(
        r"EFI_GUID\s+(\w+)\s*=\s*\{\s*(0x[0-9A-Fa-f]+),\s*(0x[0-9A-Fa-f]+),\s*(0x[0-9A-Fa-f]+),\s*\{([^}]*)\}\s*\}")
    guids = {}
    for name, d1, d2, d3, rest in pattern.findall(text):
        tail = [int(b, 16) for b in rest.split(",")]
        guids[name] = struct.pack("<IHH", int(d1, 16), int(d2, 16), int(d3, 16)) + bytes(tail)
    return guids


def section(kind, data):
    size = 4 + len(data)
    if size > SMALL_LIMIT:
        sys.exit(f"package-driver: a section of {size} bytes needs the extended header")
    return struct.pack("<I", size)[:3] + bytes([kind]) + data


def dependency_expression(guids):
    # Every protocol pushed, ANDed together; with none the driver may always start.
    if not guids:
        return bytes([DEP_TRUE, DEP_END])
    code = b"".join(bytes([DEP_PUSH]) + g for g in guids)
    return code + bytes([DEP_AND]) * (len(guids) - 1) + bytes([DEP_END])


def checksum(data):
    return (-sum(data)) & 0xFF


def firmware_file(name, sections):
    body = b""
    for s in sections:
        body += b"\0" * (-(24 + len(body)) % 4) + s
    size = 24 + len(body)
    if size > SMALL_LIMIT:
        sys.exit(f"package-driver: a file of {size} bytes needs the large-file header")
    header = bytearray(name + bytes([0, 0, FILETYPE_DRIVER, ATTRIB_CHECKSUM]) + struct.pack("<I", size)[:3] + b"\0")
    header[16] = checksum(header)
    header[17] = checksum(body)
    header[23] = STATE_COMPLETE
    return bytes(header) + body


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--image", required=True)
    parser.add_argument("--guids", required=True)
    parser.add_argument("--file-guid", required=True)
    parser.add_argument("--depends-on", action="append", default=[])
    parser.add_argument("--ui", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--build", type=int, required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    guids = read_guids(args.guids)
    for name in [args.file_guid] + args.depends_on:
        if name not in guids:
            sys.exit(f"package-driver: {name} is not in {args.guids}")
    image = open(args.image, "rb").read()
    sections = [
        section(SECTION_DXE_DEPEX, dependency_expression([guids[n] for n in args.depends_on])),
        section(SECTION_PE32, image),
        section(SECTION_USER_INTERFACE, (args.ui + "\0").encode("utf-16-le")),
        section(SECTION_VERSION, struct.pack("<H", args.build) + (args.version + "\0").encode("utf-16-le")),
    ]
    with open(args.out, "wb") as out:
        out.write(firmware_file(guids[args.file_guid], sections))


if __name__ == "__main__":
    main()
