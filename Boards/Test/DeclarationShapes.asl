/*
 * The shapes of real DSDTs that a byte search for a name gets wrong: a method refers to \_S3
 * before the Name declaring it, a Super I/O device has a child device whose _PRS comes before
 * its own, another refers to its _PRS from a method before declaring it, and a third declares
 * _PRS as a method. Setup withholds S3 and hides the Super I/O _PRS objects; every method must
 * still evaluate afterwards.
 */
DefinitionBlock ("", "DSDT", 2, "QUOKKA", "SHAPES  ", 0x00000001)
{
    Method (SLPS, 0, NotSerialized)
    {
        Return (CondRefOf (\_S3))
    }

    Name (TOPM, 0xFFFFFFFF)
    Name (IOST, 0xFFFF)
    Name (SS1, Zero)
    Name (SS2, Zero)
    Name (SS3, Zero)
    Name (SS4, Zero)
    Name (_S0, Package (0x04) { Zero, Zero, Zero, Zero })
    Name (_S1, Package (0x04) { One, Zero, Zero, Zero })
    Name (_S3, Package (0x04) { 0x05, Zero, Zero, Zero })
    Name (_S4, Package (0x04) { 0x06, Zero, Zero, Zero })
    Name (_S5, Package (0x04) { 0x07, Zero, Zero, Zero })

    Scope (\_SB)
    {
        // The board's two processors, with the UIDs of their MADT structures.
        Device (CPU0)
        {
            Name (_HID, "ACPI0007")
            Name (_UID, Zero)
        }

        Device (CPU1)
        {
            Name (_HID, "ACPI0007")
            Name (_UID, One)
        }

        Device (PCI0)
        {
            Name (_HID, EisaId ("PNP0A08"))
            Name (_CID, EisaId ("PNP0A03"))
            Device (LPC0)
            {
                Name (_ADR, 0x001F0000)
                Device (PS2K)
                {
                    Name (_HID, EisaId ("PNP0303"))
                    Device (KBC0)
                    {
                        Name (_ADR, Zero)
                        Name (_PRS, ResourceTemplate () { IRQNoFlags () {1} })
                    }
                    Name (_CRS, ResourceTemplate () { IO (Decode16, 0x0060, 0x0060, 0x01, 0x01, ) })
                    Name (_PRS, ResourceTemplate () { IO (Decode16, 0x0060, 0x0060, 0x01, 0x01, ) })
                }
                Device (UAR1)
                {
                    Name (_HID, EisaId ("PNP0501"))
                    Method (HPRS, 0, NotSerialized)
                    {
                        Return (CondRefOf (_PRS))
                    }
                    Name (_CRS, ResourceTemplate () { IO (Decode16, 0x03F8, 0x03F8, 0x01, 0x08, ) })
                    Name (_PRS, ResourceTemplate () { IO (Decode16, 0x03F8, 0x03F8, 0x01, 0x08, ) })
                }
                Device (UAR2)
                {
                    Name (_HID, EisaId ("PNP0501"))
                    Name (_CRS, ResourceTemplate () { IO (Decode16, 0x02F8, 0x02F8, 0x01, 0x08, ) })
                    Method (_PRS, 0, NotSerialized)
                    {
                        Return (_CRS)
                    }
                }
            }
        }
    }
}
