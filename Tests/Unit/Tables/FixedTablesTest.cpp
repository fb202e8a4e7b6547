// The FADT in both forms and the FIDT: every value is a constant of the driver.
#include <Core/TableHeader.h>
#include <StartupFixture.h>
#include <Tables/FadtBuilder.h>
#include <Tables/FidtBuilder.h>
#include <Uefi/Acpi/Fadt.h>
#include <Uefi/Acpi/Fidt.h>

using namespace startup_test;

namespace {

// Boots a new machine for each test. The FADT tests call the driver's BuildFadt directly and look
// at its fresh result, while the FIDT test reads the table that booting has stored.
class FixedTables : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(M.Boot(), EFI_SUCCESS); }
  // Uses EXPECT because the ASSERT macros return without a value and so need a void function.
  EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE *Fadt(UINTN SpecVersion) {
    EFI_ACPI_DESCRIPTION_HEADER *Table = nullptr;
    EXPECT_EQ(DRIVER_SYMBOL(M.platform(), BuildFadt)(SpecVersion, &Table), EFI_SUCCESS);
    return reinterpret_cast<EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE *>(Table);
  }
  host::Machine M{host::DefaultBoard()};
};

// Holds for both forms of the table. The FACS and DSDT addresses are zero in what the builder
// returns.
void ExpectCommonBody(const EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE *F) {
  EXPECT_EQ(F->FirmwareCtrl, 0u);
  EXPECT_EQ(F->Dsdt, 0u);
  EXPECT_EQ(F->IntModel, 1);
  EXPECT_EQ(F->PreferredPmProfile, 4);
  EXPECT_EQ(F->SciInt, 9);
  EXPECT_EQ(F->SmiCmd, 0xB2u);
  EXPECT_EQ(F->AcpiEnable, 0xA0);
  EXPECT_EQ(F->AcpiDisable, 0xA1);
  // The register blocks must agree with the lengths checked below: 4 bytes of events from 0x400
  // end just before the control block at 0x404, and 16 bytes from 0x420 reach 0x42F.
  EXPECT_EQ(F->Pm1aEvtBlk, 0x400u);
  EXPECT_EQ(F->Pm1bEvtBlk, 0u);
  EXPECT_EQ(F->Pm1aCntBlk, 0x404u);
  EXPECT_EQ(F->Pm2CntBlk, 0x450u);
  EXPECT_EQ(F->PmTmrBlk, 0x408u);
  EXPECT_EQ(F->Gpe0Blk, 0x420u);
  EXPECT_EQ(F->Gpe1Blk, 0u);
  EXPECT_EQ(F->Pm1EvtLen, 4);
  EXPECT_EQ(F->Pm1CntLen, 2);
  EXPECT_EQ(F->Pm2CntLen, 1);
  EXPECT_EQ(F->PmTmrLen, 4);
  EXPECT_EQ(F->Gpe0BlkLen, 16);
  EXPECT_EQ(F->Gpe1BlkLen, 0);
  // ACPI reads a C2 latency above 100 and a C3 latency above 1000 as "state not supported", so
  // both values lie one past the limit.
  EXPECT_EQ(F->PLvl2Lat, 101);
  EXPECT_EQ(F->PLvl3Lat, 1001);
  EXPECT_EQ(F->FlushSize, 1024);
  EXPECT_EQ(F->FlushStride, 16);
  EXPECT_EQ(F->DutyOffset, 1);
  EXPECT_EQ(F->DutyWidth, 3);
  EXPECT_EQ(F->DayAlrm, 0x0D);
  EXPECT_EQ(F->MonAlrm, 0);
  EXPECT_EQ(F->Century, 0x32);
  // ACPI places this field at the odd offset 109. The cast makes a copy, so EXPECT_EQ does not
  // bind a reference to a misaligned field; the 64-bit fields are cast likewise.
  EXPECT_EQ(UINT16(F->IaPcBootArch), 3);
  // Includes 0x400, the ACPI flag that declares the reset register usable, which the ResetReg and
  // ResetValue checks depend on.
  EXPECT_EQ(F->Flags, 0x84A5u);
  EXPECT_EQ(F->ResetReg.AddressSpaceId, 1);
  EXPECT_EQ(F->ResetReg.RegisterBitWidth, 8);
  EXPECT_EQ(F->ResetReg.RegisterBitOffset, 0);
  EXPECT_EQ(F->ResetReg.AccessSize, 0);
  EXPECT_EQ(F->ResetReg.Address, 0xCF9u);
  EXPECT_EQ(F->ResetValue, 6);
  EXPECT_EQ(UINT64(F->XFirmwareCtrl), 0u);
  EXPECT_EQ(UINT64(F->XDsdt), 0u);
}

TEST_F(FixedTables, FadtOneZeroForm) {
  auto *F = Fadt(1);
  EXPECT_EQ(SignatureOf(&F->Header), "FACP");
  EXPECT_EQ(F->Header.Length, 132u);
  EXPECT_EQ(F->Header.Revision, 2);
  EXPECT_EQ(ByteSum(F, 132), 0);
  ExpectCommonBody(F);
  // The short form ends at 132, but the memory behind it must be zero up to the size of the later
  // form, 132 + 136 = 268. The 64-bit address fields read by ExpectCommonBody lie in that tail.
  const uint8_t *Tail = reinterpret_cast<const uint8_t *>(F) + 132;
  EXPECT_EQ(std::count(Tail, Tail + 136, 0), 136);
}

struct Gas {
  uint8_t Space, Width, Offset, Access;
  uint64_t Address;
};

void ExpectGas(const EFI_ACPI_GENERIC_ADDRESS_STRUCTURE &G, Gas E) {
  EXPECT_EQ(G.AddressSpaceId, E.Space);
  EXPECT_EQ(G.RegisterBitWidth, E.Width);
  EXPECT_EQ(G.RegisterBitOffset, E.Offset);
  EXPECT_EQ(G.AccessSize, E.Access);
  EXPECT_EQ(UINT64(G.Address), E.Address);
}

// Version 1 alone selects the short form; 0, 2, 3 and 4 all give the same 268-byte table.
TEST_F(FixedTables, FadtLaterFormForEveryAcceptedVersion) {
  for (UINTN SpecVersion : {0, 2, 3, 4}) {
    SCOPED_TRACE(SpecVersion);
    auto *F = Fadt(SpecVersion);
    EXPECT_EQ(F->Header.Length, 268u);
    EXPECT_EQ(F->Header.Revision, 5);
    EXPECT_EQ(F->Header.CreatorRevision, DEFAULT_CREATOR_REVISION);
    EXPECT_EQ(ByteSum(F, 268), 0);
    ExpectCommonBody(F);
    // Each extended block repeats the address of its 32-bit field, with the byte length turned
    // into bits: 4 becomes 32, and the 16 bytes of GPE0 become 128. An absent block has zero width
    // and address but keeps its space and access values.
    ExpectGas(F->XPm1aEvtBlk, {1, 32, 0, 2, 0x400});
    ExpectGas(F->XPm1bEvtBlk, {1, 0, 0, 2, 0});
    ExpectGas(F->XPm1aCntBlk, {1, 16, 0, 2, 0x404});
    ExpectGas(F->XPm1bCntBlk, {1, 0, 0, 2, 0});
    ExpectGas(F->XPm2CntBlk, {1, 8, 0, 1, 0x450});
    ExpectGas(F->XPmTmrBlk, {1, 32, 0, 3, 0x408});
    ExpectGas(F->XGpe0Blk, {1, 128, 0, 1, 0x420});
    ExpectGas(F->XGpe1Blk, {1, 0, 0, 1, 0});
    ExpectGas(F->SleepControlReg, {0, 0, 0, 0, 0});
    ExpectGas(F->SleepStatusReg, {0, 0, 0, 0, 0});
  }
}

TEST_F(FixedTables, FadtRefusesVersionsAboveFour) {
  // A marker that is never dereferenced. It shows that a refused version leaves the output pointer
  // unwritten, unlike a failed allocation, which sets it to null.
  auto *Untouched = reinterpret_cast<EFI_ACPI_DESCRIPTION_HEADER *>(0x1234);
  EXPECT_EQ(DRIVER_SYMBOL(M.platform(), BuildFadt)(5, &Untouched), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Untouched, reinterpret_cast<EFI_ACPI_DESCRIPTION_HEADER *>(0x1234));
}

TEST_F(FixedTables, FadtWithoutMemory) {
  auto *Table = reinterpret_cast<EFI_ACPI_DESCRIPTION_HEADER *>(0x1234);
  // Set after SetUp has booted the machine, so the failure hits the builder's own allocation.
  M.platform().FailAllocation(1);
  EXPECT_EQ(DRIVER_SYMBOL(M.platform(), BuildFadt)(4, &Table), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Table, nullptr);
}

TEST_F(FixedTables, FidtCarriesTheFirmwareIdRecord) {
  auto *Table = StoredTable(M.platform(), "FIDT");
  ASSERT_NE(Table, nullptr);
  const uint8_t *Bytes = reinterpret_cast<const uint8_t *>(Table);
  EXPECT_EQ(Table->Length, 156u);
  EXPECT_EQ(Table->Revision, 1);
  EXPECT_EQ(ByteSum(Table, 156), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(Bytes + 36), 4), "$FID");
  EXPECT_EQ(Bytes[40], 4);
  EXPECT_EQ(Bytes[41], 0x78);
  EXPECT_EQ(Bytes[42], 0x00);
  // The explicit count of 9 keeps the terminating zero in the comparison.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(Bytes + 43), 9), std::string("RX4_7C21\0", 9));
  EXPECT_EQ(std::memcmp(Bytes + 52, &gFirmwareIdGuid, 16), 0);
  // The literal is split because "\006" in one piece would be read as a single octal escape.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(Bytes + 68), 12), std::string("05\0" "06\0" "00\0" "00\0", 12));
  EXPECT_EQ(std::count(Bytes + 80, Bytes + 87, 0), 7);
  EXPECT_EQ(Bytes[87], 0xFF);
  EXPECT_EQ(Bytes[88], 0xFF);
  // Read where the root tables' OEM-ID hook reads a firmware-ID record.
  EXPECT_EQ(std::memcmp(Bytes + 36 + 53, "QUOKKA", 6), 0);
  // The identity follows the two 0xFF bytes without a gap: the OEM ID fills 89 to 94 and the table
  // ID 95 to 102. Both must match the table's own header, as the next two checks demand.
  EXPECT_EQ(std::memcmp(Bytes + 36 + 59, "Z O V \0\0", 8), 0);
  EXPECT_EQ(std::memcmp(Bytes + 36 + 53, Table->OemId, 6), 0);
  EXPECT_EQ(std::memcmp(Bytes + 36 + 59, &Table->OemTableId, 8), 0);
  // Zero from the end of the table ID to the end of the table: 103 + 53 = 156.
  EXPECT_EQ(std::count(Bytes + 103, Bytes + 156, 0), 53);
}

}  // namespace
