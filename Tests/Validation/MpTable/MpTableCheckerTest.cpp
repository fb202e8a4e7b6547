// The checker itself: a hand-made table that keeps every rule, and the faults it must see in it.
#include "MpTableChecker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

constexpr uint32_t Table = 0xF0000, Pointer = 0xF0100, BaseLength = 96, ExtLength = 8;
// Offsets follow the entry sizes: 44 header bytes, a 20-byte processor entry up to 64, then four
// 8-byte entries ending at 96, which is BaseLength. Adding an entry means changing these and the
// header's entry count.
constexpr uint32_t Processor = Table + 44, Bus = Table + 64, IoApic = Table + 72, IoInt = Table + 80;
constexpr uint32_t Ext = Table + BaseLength;

using Memory = std::vector<uint8_t>;

void Put(Memory &M, uint32_t At, std::initializer_list<uint8_t> Bytes) { std::copy(Bytes.begin(), Bytes.end(), &M[At]); }

// Gives the byte that brings the sum of the range to zero, provided the checksum field inside it
// was cleared beforehand.
uint8_t Negated(const Memory &M, uint32_t At, uint32_t Length) {
  uint8_t Sum = 0;
  for (uint32_t I = 0; I < Length; I++) Sum = static_cast<uint8_t>(Sum + M[At + I]);
  return static_cast<uint8_t>(-Sum);
}

// The order matters: the extended checksum is stored in byte 42 of the header, which the base
// checksum covers, so the base one has to be computed after it.
void Seal(Memory &M) {
  M[Table + 42] = 0;
  M[Table + 42] = Negated(M, Ext, ExtLength);
  M[Table + 7] = 0;
  M[Table + 7] = Negated(M, Table, BaseLength);
  M[Pointer + 10] = 0;
  M[Pointer + 10] = Negated(M, Pointer, 16);
}

// One processor, one PCI bus, one I/O APIC, one interrupt from the bus to it, a local interrupt
// and one compatibility modifier.
Memory GoodImage() {
  Memory M(mpcheck::kLowMemoryEnd, 0);
  // The address bytes read as 0x000F0000, the value of Table. Length 1 is one 16-byte paragraph,
  // and the feature bytes stay zero.
  Put(M, Pointer, {'_', 'M', 'P', '_', 0x00, 0x00, 0x0F, 0x00, 1, 4});
  Put(M, Table, {'P', 'C', 'M', 'P', BaseLength, 0, 4, 0, 'O', 'E', 'M'});
  Put(M, Table + 34, {5, 0, 0x00, 0x00, 0xE0, 0xFE, ExtLength, 0});
  Put(M, Processor, {0, 0, 0x15, 3, 0x57, 0x06, 0x05, 0x00, 0xFF, 0xFB, 0xEB, 0xBF});
  Put(M, Bus, {1, 0, 'P', 'C', 'I', ' ', ' ', ' '});
  Put(M, IoApic, {2, 8, 0x20, 1, 0x00, 0x00, 0xC0, 0xFE});
  // Source bus 0 and destination 8 match the IDs given to the bus and the I/O APIC above; cases
  // below break these links.
  Put(M, IoInt, {3, 0, 0, 0, 0, 0x7C, 8, 16});
  Put(M, IoInt + 8, {4, 1, 0, 0, 0, 0, 0xFF, 1});
  Put(M, Ext, {130, 8, 0, 0, 0, 0, 0, 0});
  Seal(M);
  return M;
}

TEST(MpTableChecker, AcceptsATableThatKeepsEveryRule) {
  std::optional<mpcheck::MpTable> T = mpcheck::ScanLowMemory(GoodImage());
  ASSERT_TRUE(T.has_value());
  // front() is evaluated only when the expectation fails, so it is not called on an empty vector.
  EXPECT_TRUE(T->Problems.empty()) << T->Problems.front();
  EXPECT_EQ(T->FloatingPointer, Pointer);
  EXPECT_EQ(T->TableAddress, Table);
  EXPECT_EQ(T->Processors.size(), 1u);
  EXPECT_EQ(T->ExtendedEntries.size(), 1u);
}

TEST(MpTableChecker, MissesNoFloatingPointerFault) {
  struct Case {
    const char *Name;
    std::function<void(Memory &)> Break;
  } Cases[] = {
      {"checksum", [](Memory &M) { M[Pointer + 10]++; }},
      {"off a paragraph boundary", [](Memory &M) { std::memmove(&M[Pointer + 4], &M[Pointer], 16); M[Pointer] = 0; }},
      {"below the F-segment", [](Memory &M) { std::memmove(&M[0xEFF00], &M[Pointer], 16); M[Pointer] = 0; }},
  };
  // The moved copies still sum to zero, so only their position can make the scan refuse them. The
  // old signature's first byte is cleared so that the pointer is not found there.
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    Memory M = GoodImage();
    C.Break(M);
    EXPECT_FALSE(mpcheck::ScanLowMemory(M).has_value());
  }
}

TEST(MpTableChecker, MissesNoTableFault) {
  struct Case {
    const char *Name;
    std::function<void(Memory &)> Break;
    // False for the two checksum faults, which Seal would repair.
    bool Reseal;
  } Cases[] = {
      {"base checksum", [](Memory &M) { M[Table + 7]++; }, false},
      {"extended checksum", [](Memory &M) { M[Table + 42]++; }, false},
      {"table outside the F-segment", [](Memory &M) { M[Pointer + 6] = 0x0E; }, true},
      {"spec revision", [](Memory &M) { M[Table + 6] = 2; }, true},
      {"entry count", [](Memory &M) { M[Table + 34] = 4; }, true},
      {"unknown entry type", [](Memory &M) { M[Bus] = 7; }, true},
      {"entries out of type order", [](Memory &M) { std::swap_ranges(&M[Bus], &M[Bus + 8], &M[IoApic]); }, true},
      {"no BSP", [](Memory &M) { M[Processor + 3] = 1; }, true},
      {"no usable processor", [](Memory &M) { M[Processor + 3] = 2; }, true},
      {"unknown bus type", [](Memory &M) { M[Bus + 2] = 'X'; }, true},
      {"interrupt from a bus that is not listed", [](Memory &M) { M[IoInt + 4] = 1; }, true},
      {"interrupt to an I/O APIC that is not listed", [](Memory &M) { M[IoInt + 6] = 9; }, true},
      {"reserved trigger mode", [](Memory &M) { M[IoInt + 2] = 0x08; }, true},
      {"local interrupt to a missing local APIC", [](Memory &M) { M[IoInt + 14] = 5; }, true},
      {"no usable I/O APIC", [](Memory &M) { M[IoApic + 3] = 0; }, true},
      {"local APIC address zero", [](Memory &M) { M[Table + 38] = M[Table + 39] = 0; }, true},
      {"extended entry of zero length", [](Memory &M) { M[Ext + 1] = 0; }, true},
      {"extended entry naming a missing bus", [](Memory &M) { M[Ext + 2] = 3; }, true},
      {"extended entry of the wrong length for its type", [](Memory &M) { M[Ext] = 128; }, true},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    Memory M = GoodImage();
    C.Break(M);
    // Without new checksums a stale sum alone would fill Problems, and a case could pass whether
    // or not its own rule is checked. The case that changes the pointer needs this too, or the
    // scan would return nullopt.
    if (C.Reseal) Seal(M);
    std::optional<mpcheck::MpTable> T = mpcheck::ScanLowMemory(M);
    ASSERT_TRUE(T.has_value());
    EXPECT_FALSE(T->Problems.empty());
  }
}

}  // namespace
