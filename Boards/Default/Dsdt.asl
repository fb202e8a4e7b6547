/*
 * DSDT of the default board: a two-socket server with two PCI root bridges, an LPC bridge
 * with a Super I/O (two serial ports, a parallel port, a PS/2 keyboard controller) and the
 * usual ISA system devices.
 *
 * The firmware rewrites some of these objects in place at ReadyToBoot, without changing the
 * table's size:
 *   TOPM            top of low memory (DWord)
 *   IOST            Super I/O device status, one bit per device (Word)
 *   SS1 .. SS4      1 when the sleep state is offered (Zero, becomes One)
 *   _S1, _S3, _S4   renamed (first character "X") when setup withholds the state
 *   _PRS            of each Super I/O device, renamed when setup asks for fixed resources
 * The integer placeholders are full width because the compiler always picks the smallest
 * encoding, and the firmware can only write inside the encoding it finds. Each of these names
 * is declared once, before any other use of its name segment: the firmware finds it by a byte
 * search. IOST bits: 0 UAR1, 1 UAR2, 3 LPT0, 10 PS2K.
 */
DefinitionBlock ("", "DSDT", 2, "QUOKKA", "Z O V ", 0x01072009)
{
    Name (TOPM, 0xFFFFFFFF)
    Name (IOST, 0xFFFF)
    Name (SS1, Zero)
    Name (SS2, Zero)
    Name (SS3, Zero)
    Name (SS4, Zero)

    // SLP_TYP values of the chipset's PM1 control register.
    Name (_S0, Package (0x04) { 0x00, 0x00, 0x00, 0x00 })
    Name (_S1, Package (0x04) { 0x01, 0x00, 0x00, 0x00 })
    Name (_S3, Package (0x04) { 0x05, 0x00, 0x00, 0x00 })
    Name (_S4, Package (0x04) { 0x06, 0x00, 0x00, 0x00 })
    Name (_S5, Package (0x04) { 0x07, 0x00, 0x00, 0x00 })

    Name (PICM, Zero)
    Method (_PIC, 1, NotSerialized)
    {
        PICM = Arg0
    }

    // Deepest sleep state a wake device can wake the system from.
    Method (DSLP, 0, NotSerialized)
    {
        If (SS4)
        {
            Return (0x04)
        }
        If (SS3)
        {
            Return (0x03)
        }
        If (SS1)
        {
            Return (0x01)
        }
        Return (Zero)
    }

    // Wake package for GPE Arg0, limited to the sleep states setup offers.
    Method (WAKP, 1, NotSerialized)
    {
        Local0 = Package (0x02) { Zero, Zero }
        Local0 [Zero] = Arg0
        Local0 [One] = DSLP ()
        Return (Local0)
    }

    OperationRegion (DBG0, SystemIO, 0x80, One)
    Field (DBG0, ByteAcc, NoLock, Preserve)
    {
        P80H,   8
    }

    Method (_PTS, 1, NotSerialized)
    {
        P80H = (Arg0 | 0x50)
    }

    Method (_WAK, 1, NotSerialized)
    {
        P80H = (Arg0 | 0xE0)
        Return (Package (0x02) { Zero, Zero })
    }

    Scope (_GPE)
    {
        // PME from the root ports.
        Method (_L09, 0, NotSerialized)
        {
            Notify (\_SB.PCI0, 0x02)
            Notify (\_SB.PCI1, 0x02)
        }
    }

    Scope (_SB)
    {
        Device (SCK0)
        {
            Name (_HID, "ACPI0004")
            Name (_UID, Zero)
            Device (C000)
            {
                Name (_HID, "ACPI0007")
                Name (_UID, 0x00)
            }
            Device (C001)
            {
                Name (_HID, "ACPI0007")
                Name (_UID, 0x01)
            }
            Device (C002)
            {
                Name (_HID, "ACPI0007")
                Name (_UID, 0x02)
            }
            Device (C003)
            {
                Name (_HID, "ACPI0007")
                Name (_UID, 0x03)
            }
            Device (C004)
            {
                Name (_HID, "ACPI0007")
                Name (_UID, 0x04)
            }
            Device (C005)
            {
                Name (_HID, "ACPI0007")
                Name (_UID, 0x05)
            }
            Device (C006)
            {
                Name (_HID, "ACPI0007")
                Name (_UID, 0x06)
            }
            Device (C007)
            {
                Name (_HID, "ACPI0007")
                Name (_UID, 0x07)
            }
            Device (C008)
            {
                Name (_HID, "ACPI0007")
                Name (_UID, 0x08)
            }
            Device (C009)
            {
                Name (_HID, "ACPI0007")
                Name (_UID, 0x09)
            }
            Device (C00A)
            {
                Name (_HID, "ACPI0007")
                Name (_UID, 0x0A)
            }
            Device (C00B)
            {
                Name (_HID, "ACPI0007")
                Name (_UID, 0x0B)
            }
            Device (C00C)
            {
                Name (_HID, "ACPI0007")
                Name (_UID, 0x0C)
            }
            Device (C00D)
            {
                Name (_HID, "ACPI0007")
                Name (_UID, 0x0D)
            }
            Device (C00E)
            {
                Name (_HID, "ACPI0007")
                Name (_UID, 0x0E)
            }
            Device (C00F)
            {
                Name (_HID, "ACPI0007")
                Name (_UID, 0x0F)
            }
        }

        Device (SCK1)
        {
            Name (_HID, "ACPI0004")
            Name (_UID, One)
            Device (C040)
            {
                Name (_HID, "ACPI0007")
                Name (_UID, 0x40)
            }
            Device (C041)
            {
                Name (_HID, "ACPI0007")
                Name (_UID, 0x41)
            }
            Device (C042)
            {
                Name (_HID, "ACPI0007")
                Name (_UID, 0x42)
            }
            Device (C043)
            {
                Name (_HID, "ACPI0007")
                Name (_UID, 0x43)
            }
            Device (C044)
            {
                Name (_HID, "ACPI0007")
                Name (_UID, 0x44)
            }
            Device (C045)
            {
                Name (_HID, "ACPI0007")
                Name (_UID, 0x45)
            }
            Device (C046)
            {
                Name (_HID, "ACPI0007")
                Name (_UID, 0x46)
            }
            Device (C047)
            {
                Name (_HID, "ACPI0007")
                Name (_UID, 0x47)
            }
            Device (C048)
            {
                Name (_HID, "ACPI0007")
                Name (_UID, 0x48)
            }
            Device (C049)
            {
                Name (_HID, "ACPI0007")
                Name (_UID, 0x49)
            }
            Device (C04A)
            {
                Name (_HID, "ACPI0007")
                Name (_UID, 0x4A)
            }
            Device (C04B)
            {
                Name (_HID, "ACPI0007")
                Name (_UID, 0x4B)
            }
            Device (C04C)
            {
                Name (_HID, "ACPI0007")
                Name (_UID, 0x4C)
            }
            Device (C04D)
            {
                Name (_HID, "ACPI0007")
                Name (_UID, 0x4D)
            }
            Device (C04E)
            {
                Name (_HID, "ACPI0007")
                Name (_UID, 0x4E)
            }
            Device (C04F)
            {
                Name (_HID, "ACPI0007")
                Name (_UID, 0x4F)
            }
        }

        Device (PCI0)
        {
            Name (_HID, EisaId ("PNP0A08"))
            Name (_CID, EisaId ("PNP0A03"))
            Name (_UID, Zero)
            Name (_SEG, Zero)
            Name (_BBN, Zero)
            Name (_PRW, Package (0x02) { 0x09, 0x04 })

            Name (RBUF, ResourceTemplate ()
            {
                WordBusNumber (ResourceProducer, MinFixed, MaxFixed, PosDecode,
                    0x0000, 0x0000, 0x007F, 0x0000, 0x0080,,,)
                IO (Decode16, 0x0CF8, 0x0CF8, 0x01, 0x08,)
                WordIO (ResourceProducer, MinFixed, MaxFixed, PosDecode, EntireRange,
                    0x0000, 0x0000, 0x0CF7, 0x0000, 0x0CF8,,, , TypeStatic, DenseTranslation)
                WordIO (ResourceProducer, MinFixed, MaxFixed, PosDecode, EntireRange,
                    0x0000, 0x1000, 0x7FFF, 0x0000, 0x7000,,, , TypeStatic, DenseTranslation)
                DWordMemory (ResourceProducer, PosDecode, MinFixed, MaxFixed, Cacheable, ReadWrite,
                    0x00000000, 0x000A0000, 0x000BFFFF, 0x00000000, 0x00020000,,, , AddressRangeMemory, TypeStatic)
                DWordMemory (ResourceProducer, PosDecode, MinFixed, MaxFixed, NonCacheable, ReadWrite,
                    0x00000000, 0x90000000, 0xC7FFFFFF, 0x00000000, 0x38000000,,, MW32, AddressRangeMemory, TypeStatic)
                QWordMemory (ResourceProducer, PosDecode, MinFixed, MaxFixed, Prefetchable, ReadWrite,
                    0x0000000000000000, 0x0000380000000000, 0x0000383FFFFFFFFF, 0x0000000000000000,
                    0x0000004000000000,,, , AddressRangeMemory, TypeStatic)
            })

            // The low MMIO window starts at the top of low memory when the firmware knows it.
            Method (_CRS, 0, Serialized)
            {
                CreateDWordField (RBUF, \_SB.PCI0.MW32._MIN, MMIN)
                CreateDWordField (RBUF, \_SB.PCI0.MW32._LEN, MLEN)
                If ((TOPM && (TOPM < 0xC8000000)))
                {
                    MMIN = TOPM
                    MLEN = (0xC8000000 - TOPM)
                }
                Return (RBUF)
            }

            Name (PR00, Package (0x0D)
            {
                Package (0x04) { 0x0001FFFF, Zero, LNKA, Zero },
                Package (0x04) { 0x0001FFFF, One, LNKB, Zero },
                Package (0x04) { 0x0001FFFF, 0x02, LNKC, Zero },
                Package (0x04) { 0x0001FFFF, 0x03, LNKD, Zero },
                Package (0x04) { 0x0017FFFF, Zero, LNKA, Zero },
                Package (0x04) { 0x001CFFFF, Zero, LNKA, Zero },
                Package (0x04) { 0x001CFFFF, One, LNKB, Zero },
                Package (0x04) { 0x001CFFFF, 0x02, LNKC, Zero },
                Package (0x04) { 0x001CFFFF, 0x03, LNKD, Zero },
                Package (0x04) { 0x001FFFFF, Zero, LNKA, Zero },
                Package (0x04) { 0x001FFFFF, One, LNKB, Zero },
                Package (0x04) { 0x001FFFFF, 0x02, LNKC, Zero },
                Package (0x04) { 0x001FFFFF, 0x03, LNKD, Zero }
            })
            // I/O APIC 8 serves GSI 0 to 23, I/O APIC 9 GSI 24 to 55.
            Name (AR00, Package (0x0D)
            {
                Package (0x04) { 0x0001FFFF, Zero, Zero, 0x18 },
                Package (0x04) { 0x0001FFFF, One, Zero, 0x19 },
                Package (0x04) { 0x0001FFFF, 0x02, Zero, 0x1A },
                Package (0x04) { 0x0001FFFF, 0x03, Zero, 0x1B },
                Package (0x04) { 0x0017FFFF, Zero, Zero, 0x10 },
                Package (0x04) { 0x001CFFFF, Zero, Zero, 0x10 },
                Package (0x04) { 0x001CFFFF, One, Zero, 0x11 },
                Package (0x04) { 0x001CFFFF, 0x02, Zero, 0x12 },
                Package (0x04) { 0x001CFFFF, 0x03, Zero, 0x13 },
                Package (0x04) { 0x001FFFFF, Zero, Zero, 0x10 },
                Package (0x04) { 0x001FFFFF, One, Zero, 0x11 },
                Package (0x04) { 0x001FFFFF, 0x02, Zero, 0x12 },
                Package (0x04) { 0x001FFFFF, 0x03, Zero, 0x13 }
            })
            Method (_PRT, 0, NotSerialized)
            {
                If (PICM)
                {
                    Return (AR00)
                }
                Return (PR00)
            }

            Device (LNKA)
            {
                Name (_HID, EisaId ("PNP0C0F"))
                Name (_UID, One)
                Name (_PRS, ResourceTemplate () { IRQ (Level, ActiveLow, Shared, ) {10} })
                Name (_CRS, ResourceTemplate () { IRQ (Level, ActiveLow, Shared, ) {10} })
                Method (_SRS, 1, NotSerialized)
                {
                }
                Method (_DIS, 0, NotSerialized)
                {
                }
            }
            Device (LNKB)
            {
                Name (_HID, EisaId ("PNP0C0F"))
                Name (_UID, 0x02)
                Name (_PRS, ResourceTemplate () { IRQ (Level, ActiveLow, Shared, ) {11} })
                Name (_CRS, ResourceTemplate () { IRQ (Level, ActiveLow, Shared, ) {11} })
                Method (_SRS, 1, NotSerialized)
                {
                }
                Method (_DIS, 0, NotSerialized)
                {
                }
            }
            Device (LNKC)
            {
                Name (_HID, EisaId ("PNP0C0F"))
                Name (_UID, 0x03)
                Name (_PRS, ResourceTemplate () { IRQ (Level, ActiveLow, Shared, ) {5} })
                Name (_CRS, ResourceTemplate () { IRQ (Level, ActiveLow, Shared, ) {5} })
                Method (_SRS, 1, NotSerialized)
                {
                }
                Method (_DIS, 0, NotSerialized)
                {
                }
            }
            Device (LNKD)
            {
                Name (_HID, EisaId ("PNP0C0F"))
                Name (_UID, 0x04)
                Name (_PRS, ResourceTemplate () { IRQ (Level, ActiveLow, Shared, ) {15} })
                Name (_CRS, ResourceTemplate () { IRQ (Level, ActiveLow, Shared, ) {15} })
                Method (_SRS, 1, NotSerialized)
                {
                }
                Method (_DIS, 0, NotSerialized)
                {
                }
            }

            Device (LPC0)
            {
                Name (_ADR, 0x001F0000)

                // Super I/O configuration: index and data ports.
                OperationRegion (SIOR, SystemIO, 0x2E, 0x02)
                Field (SIOR, ByteAcc, NoLock, Preserve)
                {
                    SIDX,   8,
                    SDAT,   8
                }
                IndexField (SIDX, SDAT, ByteAcc, NoLock, Preserve)
                {
                    Offset (0x07),
                    LDN,    8,
                    Offset (0x30),
                    ACTR,   8,
                    Offset (0x60),
                    IOAH,   8,
                    IOAL,   8,
                    Offset (0x70),
                    INTR,   8
                }
                Mutex (SIOM, 0x00)

                // Programs logical device Arg0 with base Arg1 and IRQ Arg2; IRQ 0 disables it.
                Method (SIOS, 3, Serialized)
                {
                    Acquire (SIOM, 0xFFFF)
                    SIDX = 0x87
                    SIDX = 0x87
                    LDN = Arg0
                    ACTR = Zero
                    If (Arg2)
                    {
                        IOAH = (Arg1 >> 0x08)
                        IOAL = (Arg1 & 0xFF)
                        INTR = Arg2
                        ACTR = One
                    }
                    SIDX = 0xAA
                    Release (SIOM)
                }

                // Base port and IRQ number of an IO and an IRQNoFlags descriptor at the start of
                // resource buffer Arg0, for SIOS.
                Method (SIOB, 1, Serialized)
                {
                    CreateWordField (Arg0, 0x02, IOMN)
                    Return (IOMN)
                }
                Method (SIOI, 1, Serialized)
                {
                    CreateWordField (Arg0, 0x09, IRQM)
                    FindSetRightBit (IRQM, Local0)
                    If (Local0)
                    {
                        Local0--
                    }
                    Return (Local0)
                }

                Device (UAR1)
                {
                    Name (_HID, EisaId ("PNP0501"))
                    Name (_UID, One)
                    Method (_STA, 0, NotSerialized)
                    {
                        If ((IOST & One))
                        {
                            Return (0x0F)
                        }
                        Return (Zero)
                    }
                    Name (_CRS, ResourceTemplate ()
                    {
                        IO (Decode16, 0x03F8, 0x03F8, 0x01, 0x08,)
                        IRQNoFlags () {4}
                    })
                    Name (_PRS, ResourceTemplate ()
                    {
                        StartDependentFn (0x00, 0x00)
                        {
                            IO (Decode16, 0x03F8, 0x03F8, 0x01, 0x08,)
                            IRQNoFlags () {4}
                        }
                        StartDependentFnNoPri ()
                        {
                            IO (Decode16, 0x03E8, 0x03E8, 0x01, 0x08,)
                            IRQNoFlags () {3,4,5,7}
                        }
                        EndDependentFn ()
                    })
                    Method (_SRS, 1, NotSerialized)
                    {
                        SIOS (0x02, SIOB (Arg0), SIOI (Arg0))
                    }
                    Method (_DIS, 0, NotSerialized)
                    {
                        SIOS (0x02, Zero, Zero)
                    }
                }

                Device (UAR2)
                {
                    Name (_HID, EisaId ("PNP0501"))
                    Name (_UID, 0x02)
                    Method (_STA, 0, NotSerialized)
                    {
                        If ((IOST & 0x02))
                        {
                            Return (0x0F)
                        }
                        Return (Zero)
                    }
                    Name (_CRS, ResourceTemplate ()
                    {
                        IO (Decode16, 0x02F8, 0x02F8, 0x01, 0x08,)
                        IRQNoFlags () {3}
                    })
                    Name (_PRS, ResourceTemplate ()
                    {
                        StartDependentFn (0x00, 0x00)
                        {
                            IO (Decode16, 0x02F8, 0x02F8, 0x01, 0x08,)
                            IRQNoFlags () {3}
                        }
                        StartDependentFnNoPri ()
                        {
                            IO (Decode16, 0x02E8, 0x02E8, 0x01, 0x08,)
                            IRQNoFlags () {3,4,5,7}
                        }
                        EndDependentFn ()
                    })
                    Method (_SRS, 1, NotSerialized)
                    {
                        SIOS (0x03, SIOB (Arg0), SIOI (Arg0))
                    }
                    Method (_DIS, 0, NotSerialized)
                    {
                        SIOS (0x03, Zero, Zero)
                    }
                }

                Device (LPT0)
                {
                    Name (_HID, EisaId ("PNP0400"))
                    Name (_UID, One)
                    Method (_STA, 0, NotSerialized)
                    {
                        If ((IOST & 0x08))
                        {
                            Return (0x0F)
                        }
                        Return (Zero)
                    }
                    Name (_CRS, ResourceTemplate ()
                    {
                        IO (Decode16, 0x0378, 0x0378, 0x01, 0x08,)
                        IRQNoFlags () {7}
                    })
                    Name (_PRS, ResourceTemplate ()
                    {
                        StartDependentFn (0x00, 0x00)
                        {
                            IO (Decode16, 0x0378, 0x0378, 0x01, 0x08,)
                            IRQNoFlags () {7}
                        }
                        StartDependentFnNoPri ()
                        {
                            IO (Decode16, 0x0278, 0x0278, 0x01, 0x08,)
                            IRQNoFlags () {5,7}
                        }
                        EndDependentFn ()
                    })
                    Method (_SRS, 1, NotSerialized)
                    {
                        SIOS (0x01, SIOB (Arg0), SIOI (Arg0))
                    }
                    Method (_DIS, 0, NotSerialized)
                    {
                        SIOS (0x01, Zero, Zero)
                    }
                }

                Device (PS2K)
                {
                    Name (_HID, EisaId ("PNP0303"))
                    Name (_CID, EisaId ("PNP030B"))
                    Method (_STA, 0, NotSerialized)
                    {
                        If ((IOST & 0x0400))
                        {
                            Return (0x0F)
                        }
                        Return (Zero)
                    }
                    Name (_CRS, ResourceTemplate ()
                    {
                        IO (Decode16, 0x0060, 0x0060, 0x00, 0x01,)
                        IO (Decode16, 0x0064, 0x0064, 0x00, 0x01,)
                        IRQNoFlags () {1}
                    })
                    Name (_PRS, ResourceTemplate ()
                    {
                        StartDependentFn (0x00, 0x00)
                        {
                            IO (Decode16, 0x0060, 0x0060, 0x00, 0x01,)
                            IO (Decode16, 0x0064, 0x0064, 0x00, 0x01,)
                            IRQNoFlags () {1}
                        }
                        EndDependentFn ()
                    })
                    Method (_PRW, 0, NotSerialized)
                    {
                        Return (WAKP (0x1D))
                    }
                }

                Device (PIC)
                {
                    Name (_HID, EisaId ("PNP0000"))
                    Name (_CRS, ResourceTemplate ()
                    {
                        IO (Decode16, 0x0020, 0x0020, 0x01, 0x02,)
                        IO (Decode16, 0x00A0, 0x00A0, 0x01, 0x02,)
                        IO (Decode16, 0x04D0, 0x04D0, 0x01, 0x02,)
                        IRQNoFlags () {2}
                    })
                }

                Device (DMAC)
                {
                    Name (_HID, EisaId ("PNP0200"))
                    Name (_CRS, ResourceTemplate ()
                    {
                        IO (Decode16, 0x0000, 0x0000, 0x01, 0x20,)
                        IO (Decode16, 0x0081, 0x0081, 0x01, 0x11,)
                        IO (Decode16, 0x00C0, 0x00C0, 0x01, 0x20,)
                        DMA (Compatibility, NotBusMaster, Transfer8_16, ) {4}
                    })
                }

                Device (TMR)
                {
                    Name (_HID, EisaId ("PNP0100"))
                    Name (_CRS, ResourceTemplate ()
                    {
                        IO (Decode16, 0x0040, 0x0040, 0x01, 0x04,)
                        IRQNoFlags () {0}
                    })
                }

                Device (RTC)
                {
                    Name (_HID, EisaId ("PNP0B00"))
                    Name (_CRS, ResourceTemplate ()
                    {
                        IO (Decode16, 0x0070, 0x0070, 0x01, 0x08,)
                        IRQNoFlags () {8}
                    })
                }

                Device (SPKR)
                {
                    Name (_HID, EisaId ("PNP0800"))
                    Name (_CRS, ResourceTemplate ()
                    {
                        IO (Decode16, 0x0061, 0x0061, 0x01, 0x01,)
                    })
                }

                Device (HPET)
                {
                    Name (_HID, EisaId ("PNP0103"))
                    Name (_CRS, ResourceTemplate ()
                    {
                        Memory32Fixed (ReadOnly, 0xFED00000, 0x00000400,)
                    })
                }

                // Chipset ports the operating system must leave alone: ACPI PM, SMI, reset.
                Device (SYSR)
                {
                    Name (_HID, EisaId ("PNP0C02"))
                    Name (_UID, One)
                    Name (_CRS, ResourceTemplate ()
                    {
                        IO (Decode16, 0x002E, 0x002E, 0x01, 0x02,)
                        IO (Decode16, 0x0080, 0x0080, 0x01, 0x01,)
                        IO (Decode16, 0x00B2, 0x00B2, 0x01, 0x02,)
                        IO (Decode16, 0x0400, 0x0400, 0x01, 0x80,)
                        IO (Decode16, 0x0CF9, 0x0CF9, 0x01, 0x01,)
                        Memory32Fixed (ReadWrite, 0xFEC00000, 0x00100000,)
                        Memory32Fixed (ReadWrite, 0xFEE00000, 0x00100000,)
                    })
                }
            }
        }

        Device (PCI1)
        {
            Name (_HID, EisaId ("PNP0A08"))
            Name (_CID, EisaId ("PNP0A03"))
            Name (_UID, One)
            Name (_SEG, Zero)
            Name (_BBN, 0x80)
            Name (_PRW, Package (0x02) { 0x09, 0x04 })
            Name (_CRS, ResourceTemplate ()
            {
                WordBusNumber (ResourceProducer, MinFixed, MaxFixed, PosDecode,
                    0x0000, 0x0080, 0x00FF, 0x0000, 0x0080,,,)
                WordIO (ResourceProducer, MinFixed, MaxFixed, PosDecode, EntireRange,
                    0x0000, 0x8000, 0xFFFF, 0x0000, 0x8000,,, , TypeStatic, DenseTranslation)
                DWordMemory (ResourceProducer, PosDecode, MinFixed, MaxFixed, NonCacheable, ReadWrite,
                    0x00000000, 0xC8000000, 0xF7FFFFFF, 0x00000000, 0x30000000,,, , AddressRangeMemory, TypeStatic)
                QWordMemory (ResourceProducer, PosDecode, MinFixed, MaxFixed, Prefetchable, ReadWrite,
                    0x0000000000000000, 0x0000384000000000, 0x0000387FFFFFFFFF, 0x0000000000000000,
                    0x0000004000000000,,, , AddressRangeMemory, TypeStatic)
            })
            // The root port at device 2 is wired to I/O APIC 10, GSI 56 to 87.
            Name (_PRT, Package (0x04)
            {
                Package (0x04) { 0x0002FFFF, Zero, Zero, 0x38 },
                Package (0x04) { 0x0002FFFF, One, Zero, 0x39 },
                Package (0x04) { 0x0002FFFF, 0x02, Zero, 0x3A },
                Package (0x04) { 0x0002FFFF, 0x03, Zero, 0x3B }
            })
        }
    }
}
