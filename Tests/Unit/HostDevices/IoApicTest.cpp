/*
 * Tests the two register models that code finds processors and interrupt controllers through. The
 * I/O APIC fixture drives three controllers through their memory window, where a write to the
 * index register chooses what the data register at offset 0x10 shows. The processor test builds a
 * board whose list order differs from the platform's numbering, then checks that MSR, CPUID and
 * local APIC reads all follow the platform's number.
 */
#include <Host/Devices/IoApics.h>
#include <Host/Devices/ProcessorRegisters.h>

#include <gtest/gtest.h>

namespace host {
namespace {

class IoApicWindow : public ::testing::Test {
 protected:
  // ID 9 below ID 8, and an ID that only fits bits 24 to 31.
  IoApics Window{{{0xFEC00000, 9, 0x20, 23}, {0xFEC01000, 8, 0x21, 31}, {0xFEC40000, 0xFF, 0x11, 15}}};

  // Leaves Index selected in that controller, so a later direct read of Base + 0x10 sees the same
  // register.
  uint32_t Register(uintptr_t Base, uint8_t Index) {
    Window.Write(Base, 8, Index);
    return Window.Read(Base + 0x10, 32);
  }
};

TEST_F(IoApicWindow, IdAndVersionRegisters) {
  // The ID sits in bits 24 to 31 and the last entry's number in bits 16 to 23 above the version:
  // 23 is 0x17, so version 0x20 reads 0x00170020.
  struct {
    uintptr_t Base;
    uint32_t Id, Version;
  } Cases[] = {{0xFEC00000, 0x09000000, 0x00170020}, {0xFEC01000, 0x08000000, 0x001F0021},
               {0xFEC40000, 0xFF000000, 0x000F0011}};
  for (const auto &C : Cases) {
    EXPECT_EQ(Register(C.Base, 0), C.Id) << std::hex << C.Base;
    EXPECT_EQ(Register(C.Base, 1), C.Version) << std::hex << C.Base;
  }
}

TEST_F(IoApicWindow, EmptySlotsAndOtherOffsetsReadAllOnes) {
  // The first three addresses are slots with no controller; the other three lie inside a present
  // one but on neither of its two registers.
  for (uintptr_t Address : {0xFEC02000ul, 0xFEC3F000ul, 0xFECFF000ul, 0xFEC00004ul, 0xFEC00020ul, 0xFEC00FFCul}) {
    EXPECT_EQ(Window.Read(Address, 8), 0xFFu) << std::hex << Address;
    EXPECT_EQ(Window.Read(Address, 32), 0xFFFFFFFFu) << std::hex << Address;
  }
}

TEST_F(IoApicWindow, IndexRegisterReadsBackAndRedirectionEntriesHoldWrites) {
  EXPECT_EQ(Window.Read(0xFEC00000, 8), 0u);  // a present I/O APIC never reads 0xFF there at power-on
  Window.Write(0xFEC00000, 8, 0x10);
  EXPECT_EQ(Window.Read(0xFEC00000, 8), 0x10u);
  EXPECT_EQ(Window.Read(0xFEC00010, 32), 0x00010000u) << "entries start masked";
  Window.Write(0xFEC00010, 32, 0x0000A030);
  EXPECT_EQ(Register(0xFEC00000, 0x10), 0x0000A030u);
  // Each entry takes two indexes, so entry 24 would start at 0x40, while the last real one, 23,
  // starts at 0x3E.
  EXPECT_EQ(Register(0xFEC00000, 0x10 + 2 * 24), 0u) << "past the last entry";
  Window.Reset();
  EXPECT_EQ(Window.Read(0xFEC00000, 8), 0u);
  EXPECT_EQ(Register(0xFEC00000, 0x10), 0x00010000u);
}

TEST(ProcessorRegisters, AnswerForTheProcessorAsked) {
  Board B;
  B.Processors = {{2, true, false, 0, 1, 0, {0x50657, 0, 0, 0xBFEBFBFF}},
                  {0, true, true, 0, 0, 0, {0x50657, 0, 0, 0xBFEBFBFF}},
                  {0x12C, true, false, 1, 0, 0, {0x50658, 0, 0, 0}}};
  B.Msr35 = 0x00020004;
  B.X2Apic = true;
  ProcessorRegisters R(B);
  // The platform's processor 0 is the BSP, which the board lists second.
  EXPECT_EQ(R.ReadMsr(0, MsrX2ApicId), 0u);
  EXPECT_EQ(R.ReadMsr(1, MsrX2ApicId), 2u);
  EXPECT_EQ(R.ReadMsr(2, MsrX2ApicId), 0x12Cu);
  EXPECT_EQ(R.ReadMsr(2, MsrCoreThreadCount), 0x00020004u);
  // Bit 8 of this MSR flags the bootstrap processor.
  EXPECT_EQ(R.ReadMsr(0, MsrApicBase) & 0x100, 0x100u);
  EXPECT_EQ(R.ReadLocalApic(1, 0x20), 0x02000000u);
  EXPECT_EQ(R.ReadLocalApic(2, 0x20), 0x2C000000u) << "the xAPIC field keeps the low byte";
  uint32_t Regs[4];
  R.Cpuid(2, 1, Regs);
  EXPECT_EQ(Regs[0], 0x50658u);
  R.Cpuid(7, 1, Regs);
  EXPECT_EQ(Regs[0], 0u) << "no such processor";
}

}  // namespace
}  // namespace host
