// ASL of the benchmarks' definition blocks, generated so that their size is a parameter, and
// their compilation with iasl (from PATH).
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

// Builds ASL source as plain strings and, in CompileAsl, turns such text into AML bytes by running
// iasl through files in a temporary directory. The generators take counts (devices, root bridges,
// processors) or existing ASL and touch no files, so their text can be printed as well as
// compiled. Names are derived from loop indexes by DeviceName and Hex and must come out at four
// characters, the length of an ACPI name segment. A caller that looks up a generated name has to
// derive it from the index in the same way.
constexpr unsigned LARGE_BLOCK_DEVICES = 7168;  // about 1.1 MB of AML

// D000 .. DFFF, then E000 ...: four characters whatever the index.
inline std::string DeviceName(unsigned Index) {
  char Name[8];
  // The low 12 bits are printed with a leading zero that the next line overwrites with the letter.
  // Index 7167 (0x1BFF) prints 0BFF, and 'D' + 1 makes it EBFF. The letter stays within A to Z up
  // to index 0x16FFF.
  std::snprintf(Name, sizeof(Name), "%04X", Index & 0xFFF);
  Name[0] = static_cast<char>('D' + (Index >> 12));
  return Name;
}

// Prints no leading zeros, so callers that need fixed width add a power of 16 first and cut the
// text with substr(3): 0x1000 + 5 gives 0x1005, which leaves 005.
inline std::string Hex(uint64_t Value) {
  char Text[24];
  std::snprintf(Text, sizeof(Text), "0x%llX", static_cast<unsigned long long>(Value));
  return Text;
}

// One device of the large block: names, a package, a region with its field, methods with
// nested control flow and a child device.
inline std::string LargeBlockDevice(unsigned Index) {
  // S drops the letter, so devices 0x005 and 0x1005 share the suffix 005. Their members do not
  // collide because each set is declared inside its own device's scope. The region addresses step
  // by 0x100, the region length, so neighbouring regions do not overlap.
  std::string N = DeviceName(Index), S = N.substr(1);
  return "    Device (" + N + ") {\n"
         "      Name (_ADR, " + std::to_string(Index) + ")\n"
         "      Name (S" + S + ", \"device " + std::to_string(Index) + "\")\n"
         "      Name (K" + S + ", Package () { One, \"x\", Package () { 2, 3 }, Buffer () { 1, 2, 3 } })\n"
         "      OperationRegion (R" + S + ", SystemMemory, " + std::to_string(0xF0000000u + Index * 0x100) + ", 0x100)\n"
         "      Field (R" + S + ", DWordAcc, NoLock, Preserve) { F" + S + ", 32, G" + S + ", 32 }\n"
         "      Method (_STA, 0, NotSerialized) { If (LEqual (F" + S + ", Zero)) { Return (Zero) } Return (0x0F) }\n"
         "      Method (M" + S + ", 2, Serialized) {\n"
         "        Store (Add (Arg0, Arg1), Local0)\n"
         "        While (LLess (Local0, 0x10)) { Increment (Local0) }\n"
         "        Notify (^, 0x80)\n"
         "        Return (ShiftLeft (Local0, 2))\n"
         "      }\n"
         "      Device (C" + S + ") { Name (_ADR, One) Mutex (X" + S + ", 0) }\n"
         "    }\n";
}

// The block the AML benchmarks walk: GINT, then LARGE_BLOCK_DEVICES devices in \_SB, then LAST.
inline std::string LargeBlockAsl() {
  // The definition block and the \_SB scope opened here are closed after the loop. LAST is placed
  // between those two closing braces, which puts it at the root, behind every generated device.
  std::string Asl = "DefinitionBlock (\"\", \"DSDT\", 2, \"QUOKKA\", \"LARGE   \", 1) {\n  Name (GINT, 1)\n  Scope (\\_SB) {\n";
  for (unsigned Index = 0; Index < LARGE_BLOCK_DEVICES; Index++) Asl += LargeBlockDevice(Index);
  return Asl + "  }\n  Name (LAST, 2)\n}\n";
}

// A server's DSDT: processor devices, then PCI root bridges each with an _OSC, a _CRS, a _PRT
// for 32 slots and 32 bridge ports with their power methods, then a global NVS field.
inline std::string ServerAsl(unsigned RootBridges, unsigned Processors) {
  std::ostringstream A;
  A << "DefinitionBlock (\"\", \"DSDT\", 2, \"QUOKKA\", \"SERVER  \", 1) {\n"
       "  OperationRegion (GNVS, SystemMemory, 0x7FFF0000, 0x1000)\n"
       "  Field (GNVS, AnyAcc, Lock, Preserve) { OSYS, 16, APIC, 8, MPEN, 8, PCIB, 32 }\n"
       "  Scope (\\_SB) {\n";
  // Three hex digits give distinct names for up to 4096 processors; index 4096 would yield C000
  // again. The root bridge names below follow the same pattern and have the same limit.
  for (unsigned P = 0; P < Processors; P++) {
    A << "    Device (C" << Hex(0x1000 + P).substr(3) << ") { Name (_HID, \"ACPI0007\") Name (_UID, " << P
      << ") Method (_STA, 0) { Return (0x0F) } }\n";
  }
  // Each bridge takes 8 bus numbers, wrapped to stay within 0 to 255: bridge 3 gets 24 to 31, and
  // bridge 33 gets 8 to 15 again. Its memory windows do not wrap but move up by their own size, so
  // bridge 1 has 0x90100000 to 0x901FFFFF.
  for (unsigned R = 0; R < RootBridges; R++) {
    std::string Pc = "P" + Hex(0x1000 + R).substr(3);
    A << "    Device (" << Pc << ") {\n"
         "      Name (_HID, EisaId (\"PNP0A08\"))\n      Name (_CID, EisaId (\"PNP0A03\"))\n"
         "      Name (_UID, " << R << ")\n      Name (_SEG, Zero)\n      Name (_BBN, " << (R * 8 % 256) << ")\n"
         "      Name (SUPP, Zero)\n      Name (CTRL, Zero)\n"
         "      Method (_OSC, 4, NotSerialized) {\n"
         "        CreateDWordField (Arg3, Zero, CDW1)\n"
         "        If (LEqual (Arg0, ToUUID (\"33DB4D5B-1FF7-401C-9657-7441C03DD766\"))) {\n"
         "          CreateDWordField (Arg3, 4, CDW2)\n          CreateDWordField (Arg3, 8, CDW3)\n"
         "          Store (CDW2, SUPP)\n          Store (CDW3, CTRL)\n"
         "          If (LNotEqual (And (SUPP, 0x16), 0x16)) { And (CTRL, 0x1E, CTRL) }\n"
         "          And (CTRL, 0x1D, CTRL)\n"
         "          If (LNotEqual (Arg1, One)) { Or (CDW1, 0x08, CDW1) }\n"
         "          If (LNotEqual (CDW3, CTRL)) { Or (CDW1, 0x10, CDW1) }\n"
         "          Store (CTRL, CDW3)\n          Return (Arg3)\n"
         "        }\n        Or (CDW1, 4, CDW1)\n        Return (Arg3)\n      }\n"
         "      Method (_CRS, 0, Serialized) {\n"
         "        Name (RBUF, ResourceTemplate () {\n"
         "          WordBusNumber (ResourceProducer, MinFixed, MaxFixed, PosDecode, 0, " << (R * 8 % 256) << ", "
      << (R * 8 % 256 + 7) << ", 0, 8)\n"
         "          WordIO (ResourceProducer, MinFixed, MaxFixed, PosDecode, EntireRange, 0, 0x1000, 0x1FFF, 0, 0x1000)\n"
         "          DWordMemory (ResourceProducer, PosDecode, MinFixed, MaxFixed, NonCacheable, ReadWrite, 0, "
      << Hex(0x90000000u + R * 0x100000u) << ", " << Hex(0x900FFFFFu + R * 0x100000u) << ", 0, 0x100000)\n"
         "          QWordMemory (ResourceProducer, PosDecode, MinFixed, MaxFixed, Prefetchable, ReadWrite, 0, "
      << Hex(0x380000000000ull + R * 0x4000000000ull) << ", " << Hex(0x383FFFFFFFFFull + R * 0x4000000000ull)
      << ", 0, 0x4000000000)\n"
         "        })\n        Return (RBUF)\n      }\n"
         "      Name (PR" << Hex(0x100 + R % 256).substr(3) << ", Package () {\n";
    // Low word 0xFFFF in a _PRT address means all functions of the slot, so slot 3 is 0x3FFFF.
    // Interrupts rotate over eight inputs by slot and pin, and each bridge has its own block of
    // 24: bridge 1, slot 3, pin 2 gives 16 + 5 + 24 = 45.
    for (unsigned Slot = 0; Slot < 32; Slot++) {
      for (unsigned Pin = 0; Pin < 4; Pin++) {
        A << "        Package () { " << Hex(Slot * 0x10000u + 0xFFFF) << ", " << Pin << ", Zero, "
          << (16 + (Slot + Pin) % 8 + 24 * R) << " },\n";
      }
    }
    // The name returned here must be built by the same expression as the package declared above
    // it, or _PRT would refer to an object that does not exist.
    A << "      })\n      Method (_PRT, 0) { Return (PR" << Hex(0x100 + R % 256).substr(3) << ") }\n";
    for (unsigned Port = 0; Port < 32; Port++) {
      // Two hex digits and a letter fill the four characters: port 31 of bridge 27 becomes R1FB.
      // The port number goes into the high word of _ADR, the device number, with function 0.
      std::string Rp = "R" + Hex(0x100 + Port).substr(3) + std::string(1, static_cast<char>('A' + R % 26));
      A << "      Device (" << Rp << ") {\n"
           "        Name (_ADR, " << Hex(Port * 0x10000u) << ")\n"
           "        Name (_PRW, Package () { 0x09, 0x04 })\n"
           "        OperationRegion (PXCS, PCI_Config, Zero, 0x100)\n"
           "        Field (PXCS, AnyAcc, NoLock, Preserve) { VDID, 32, Offset (0x52), , 13, LASX, 1, Offset (0xD8), , 30, HPEX, 1, PMEX, 1 }\n"
           "        Method (_STA, 0) { If (LEqual (VDID, 0xFFFFFFFF)) { Return (Zero) } Return (0x0F) }\n"
           "        Method (_PS0, 0, Serialized) { Store (One, HPEX) Store (One, PMEX) }\n"
           "        Method (_PS3, 0, Serialized) { Store (Zero, HPEX) Store (Zero, PMEX) }\n"
           "        Method (_DSW, 3) { If (Arg1) { Store (Zero, PMEX) } Else { If (LAnd (Arg0, Arg2)) { Store (One, PMEX) } } }\n"
           "        Device (D0) { Name (_ADR, Zero) Method (_RMV, 0) { Return (One) } }\n"
           "      }\n";
    }
    A << "    }\n";
  }
  A << "  }\n  Name (LAST, 2)\n}\n";
  return A.str();
}

// The default board's DSDT with one processor device per processor in \_SB.
inline std::string WithProcessorDevices(const std::string &Asl, unsigned Processors) {
  std::string Devices = "    Scope (\\_SB) {\n";
  for (unsigned P = 0; P < Processors; P++) {
    Devices += "        Device (C" + Hex(0x1000 + P).substr(3) + ") { Name (_HID, \"ACPI0007\") Name (_UID, " +
               std::to_string(P) + ") }\n";
  }
  Devices += "    }\n";
  // The last closing brace in the text is taken as the end of the definition block, and the new
  // scope goes in just before it. Nothing after that brace, a comment for instance, may contain
  // another one. Text without a brace comes back unchanged.
  size_t Close = Asl.rfind('}');
  return Close == std::string::npos ? Asl : Asl.substr(0, Close) + Devices + Asl.substr(Close);
}

// Compiles Asl with iasl; exits when iasl is missing or refuses it.
inline std::vector<uint8_t> CompileAsl(const std::string &Asl) {
  // The process ID keeps benchmarks that run at the same time out of each other's files. Later
  // calls in one process reuse the name, which works because each successful call removes the
  // directory.
  auto Dir = std::filesystem::temp_directory_path() / ("bench-asl-" + std::to_string(::getpid()));
  std::filesystem::create_directories(Dir);
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before iasl reads it.
  std::ofstream(Dir / "Block.asl") << Asl;
  // The -p prefix has no extension; iasl adds .aml, which is the name opened below. Only standard
  // output is discarded, so anything written to standard error still shows.
  std::string Command = "iasl -vs -vr -p " + (Dir / "Block").string() + " " + (Dir / "Block.asl").string() + " > /dev/null";
  // A missing iasl also ends up here, since the shell then returns a nonzero status. Exiting
  // before remove_all leaves the generated source on disk, at the path the message prints.
  if (std::system(Command.c_str()) != 0) {
    std::fprintf(stderr, "iasl could not compile %s\n", (Dir / "Block.asl").c_str());
    std::exit(1);
  }
  std::ifstream Aml(Dir / "Block.aml", std::ios::binary);
  std::vector<uint8_t> Bytes((std::istreambuf_iterator<char>(Aml)), std::istreambuf_iterator<char>());
  std::filesystem::remove_all(Dir);
  return Bytes;
}

}  // namespace bench
