// Super I/O devices: with a _PRS, without one (followed by one that has one), one whose child
// device's _PRS comes before its own, one whose method refers to _PRS before the declaration,
// one whose _PRS is a method, and a name that is no device. Every method evaluates whether or
// not the _PRS objects are hidden.
DefinitionBlock ("", "DSDT", 2, "QUOKKA", "SUPERIO", 1)
{
    Scope (\_SB)
    {
        Device (LPC0)
        {
            Name (_ADR, 0x001F0000)
            Device (UAR1)
            {
                Name (_HID, EisaId ("PNP0501"))
                Name (_CRS, ResourceTemplate () { IO (Decode16, 0x03F8, 0x03F8, 0x01, 0x08, ) })
                Name (_PRS, ResourceTemplate () { IO (Decode16, 0x03F8, 0x03F8, 0x01, 0x08, ) })
            }
            Device (UAR2)
            {
                Name (_HID, EisaId ("PNP0501"))
                Name (_CRS, ResourceTemplate () { IO (Decode16, 0x02F8, 0x02F8, 0x01, 0x08, ) })
            }
            Device (LPT0)
            {
                Name (_HID, EisaId ("PNP0400"))
                Name (_CRS, ResourceTemplate () { IO (Decode16, 0x0378, 0x0378, 0x01, 0x08, ) })
                Name (_PRS, ResourceTemplate () { IO (Decode16, 0x0378, 0x0378, 0x01, 0x08, ) })
            }
            Device (PS2K)
            {
                Name (_HID, EisaId ("PNP0303"))
                Device (KBC0)
                {
                    Name (_ADR, Zero)
                    Name (_PRS, ResourceTemplate () { IRQNoFlags () {1} })
                }
                Name (_PRS, ResourceTemplate () { IRQNoFlags () {1} })
            }
            Name (NDEV, "UAR1")
            Device (COM3)
            {
                Name (_HID, EisaId ("PNP0501"))
                Method (HPRS, 0, NotSerialized)
                {
                    Return (CondRefOf (_PRS))
                }
                Name (_CRS, ResourceTemplate () { IO (Decode16, 0x03E8, 0x03E8, 0x01, 0x08, ) })
                Name (_PRS, ResourceTemplate () { IO (Decode16, 0x03E8, 0x03E8, 0x01, 0x08, ) })
            }
            Device (COM4)
            {
                Name (_HID, EisaId ("PNP0501"))
                Name (_CRS, ResourceTemplate () { IO (Decode16, 0x02E8, 0x02E8, 0x01, 0x08, ) })
                Method (_PRS, 0, NotSerialized)
                {
                    Return (_CRS)
                }
            }
        }
    }
}
