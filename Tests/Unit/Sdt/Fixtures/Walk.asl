// A definition block with the shapes a walk and a path search meet: nested scopes and devices,
// methods with control flow, a method invocation used as a statement, Notify of the parent
// scope, fields, buffers and packages.
DefinitionBlock ("", "SSDT", 2, "QUOKKA", "WALK    ", 0x00000001)
{

    Name (GINT, 0x12345678)
    Name (GSTR, "walk")
    Name (GPKG, Package () { One, "two", Package () { 0x03 } })

    Scope (\_SB)
    {
        Device (PCI0)
        {
            Name (_HID, EisaId ("PNP0A08"))
            Name (_ADR, Zero)
            OperationRegion (GPIO, SystemIO, 0x0500, 0x40)
            Field (GPIO, ByteAcc, NoLock, Preserve)
            {
                GP00, 8,
                GP01, 8
            }
            Name (CRS0, ResourceTemplate ()
            {
                IO (Decode16, 0x0CF8, 0x0CF8, 0x01, 0x08)
            })

            Method (_STA, 0, NotSerialized)
            {
                Notify (^, 0x80)
                Name (AFTR, One)
                If (LEqual (GP00, One))
                {
                    Name (INIF, Zero)
                    Return (0x0F)
                }
                Else
                {
                    Return (Zero)
                }
            }

            Method (HELP, 1, Serialized)
            {
                Store (Arg0, Local0)
                While (LLess (Local0, 0x10))
                {
                    Increment (Local0)
                }
                Return (Local0)
            }

            Method (CALL, 0, Serialized)
            {
                Name (BEFR, Zero)
                HELP (0x05)
                Name (LATE, Zero)
            }

            Device (LPC0)
            {
                Name (_ADR, 0x001F0000)
                Device (SIO1)
                {
                    Name (_HID, EisaId ("PNP0501"))
                    Name (_UID, One)
                }
            }
        }

        Device (\_SB.PCI0.LPC0.EC0)
        {
            Name (_HID, EisaId ("PNP0C09"))
        }
    }

    Scope (\_SB.PCI0)
    {
        Method (_INI, 0, NotSerialized)
        {
            Store (Zero, GINT)
        }
    }

    Processor (\_PR.CPU0, 0x01, 0x00000410, 0x06) {}
    ThermalZone (\_TZ.TZ00)
    {
        Method (_TMP, 0, NotSerialized) { Return (0x0BB8) }
    }
    PowerResource (PWR0, 0x00, 0x0000)
    {
        Method (_STA, 0, NotSerialized) { Return (One) }
    }
    Mutex (MUT0, 0x00)
    Event (EVT0)
}
