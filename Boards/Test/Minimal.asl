// The smallest DSDT that carries every name the ACPI driver patches: the sleep-state packages,
// the integers it writes (each declared with a value wide enough for what it receives) and two
// Super I/O devices with possible-resource lists.
DefinitionBlock ("", "DSDT", 2, "QUOKKA", "MINIMAL ", 0x00000001)
{
    Name (TOPM, 0x12345678)
    Name (IOST, 0xFFFF)
    Name (SS1, 0xFF)
    Name (SS2, 0xFF)
    Name (SS3, 0xFF)
    Name (SS4, 0xFF)

    Name (_S0, Package (0x04) { 0x00, 0x00, 0x00, 0x00 })
    Name (_S1, Package (0x04) { 0x01, 0x00, 0x00, 0x00 })
    Name (_S3, Package (0x04) { 0x05, 0x00, 0x00, 0x00 })
    Name (_S4, Package (0x04) { 0x06, 0x00, 0x00, 0x00 })
    Name (_S5, Package (0x04) { 0x07, 0x00, 0x00, 0x00 })

    Scope (_SB)
    {
        Device (PCI0)
        {
            Name (_HID, EisaId ("PNP0A08"))
            Name (_CID, EisaId ("PNP0A03"))
            Name (_UID, Zero)

            Device (LPC0)
            {
                Name (_ADR, 0x001F0000)

                Device (UAR1)
                {
                    Name (_HID, EisaId ("PNP0501"))
                    Name (_UID, One)
                    Name (_CRS, ResourceTemplate ()
                    {
                        IO (Decode16, 0x03F8, 0x03F8, 0x01, 0x08)
                        IRQNoFlags () {4}
                    })
                    Name (_PRS, ResourceTemplate ()
                    {
                        StartDependentFn (0x00, 0x00)
                        {
                            IO (Decode16, 0x03F8, 0x03F8, 0x01, 0x08)
                            IRQNoFlags () {4}
                        }
                        StartDependentFn (0x01, 0x01)
                        {
                            IO (Decode16, 0x02F8, 0x02F8, 0x01, 0x08)
                            IRQNoFlags () {3}
                        }
                        EndDependentFn ()
                    })
                }

                Device (PS2K)
                {
                    Name (_HID, EisaId ("PNP0303"))
                    Name (_CRS, ResourceTemplate ()
                    {
                        IO (Decode16, 0x0060, 0x0060, 0x01, 0x01)
                        IO (Decode16, 0x0064, 0x0064, 0x01, 0x01)
                        IRQNoFlags () {1}
                    })
                    Name (_PRS, ResourceTemplate ()
                    {
                        IO (Decode16, 0x0060, 0x0060, 0x01, 0x01)
                        IO (Decode16, 0x0064, 0x0064, 0x01, 0x01)
                        IRQNoFlags () {1}
                    })
                }
            }
        }
    }
}
