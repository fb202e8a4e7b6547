// External declarations as a table that uses objects of other tables makes them; our compiler
// puts each into an If (Zero) block at the top of the table. A walk goes past them, and a path
// search finds a name only where a term really declares it.
DefinitionBlock ("", "SSDT", 2, "QUOKKA", "EXTERNAL", 0x00000001)
{
    External (\_SB.PCI0, DeviceObj)
    External (\_SB.PCI0.LPC0.EC0_.ECRD, MethodObj)
    External (\GNVS, OpRegionObj)
    External (\SDNV, IntObj)

    Scope (\_SB.PCI0)
    {
        Device (EXT1)
        {
            Name (_ADR, 0x00020000)
            Method (_STA, 0, NotSerialized)
            {
                If (CondRefOf (\SDNV))
                {
                    Return (\SDNV)
                }
                Return (0x0F)
            }
            Method (RDEC, 1, NotSerialized)
            {
                Return (\_SB.PCI0.LPC0.EC0.ECRD (Arg0))
            }
        }
    }
    Name (LAST, One)
}
