// A table that opens a scope on a path no table declares: an operating system refuses the
// scope's contents while loading it.
DefinitionBlock ("", "SSDT", 2, "QUOKKA", "NOSCOPE ", 0x00000001)
{
    External (\_SB.MISS, DeviceObj)

    Scope (\_SB.MISS)
    {
        Name (_HID, EisaId ("PNP0C02"))
    }
}
