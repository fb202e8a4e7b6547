// One object of each kind the scanner locates, declared one after another at the root so that
// each term ends where the next begins.
DefinitionBlock ("", "DSDT", 2, "QUOKKA", "KINDS", 1)
{
    Scope (\_SB)
    {
        Name (SBNM, One)
    }
    Name (KNAM, 0x1234)
    Processor (KCPU, 0x01, 0x00000410, 0x06)
    {
    }
    ThermalZone (KTZN)
    {
        Method (_TMP, 0, NotSerialized)
        {
            Return (0x0BB8)
        }
    }
    Device (KDEV)
    {
        Name (_HID, "QUO0001")
    }
    Method (KMTH, 2, Serialized)
    {
        Return ((Arg0 + Arg1))
    }
    PowerResource (KPWR, 0x03, 0x0001)
    {
        Method (_STA, 0, NotSerialized)
        {
            Return (One)
        }
        Method (_ON, 0, NotSerialized)
        {
        }
        Method (_OFF, 0, NotSerialized)
        {
        }
    }
    OperationRegion (KOPR, SystemIO, 0x80, One)
    Device (KPAR)
    {
        Name (_HID, "QUO0002")
        Device (KCHD)
        {
            Name (_ADR, Zero)
            Scope (\KTZN)
            {
                Name (KRTZ, Zero)
            }
        }
        Scope (^KDEV)
        {
            Name (KSUB, Zero)
        }
    }
}
