// Each integer encoding the compiler emits, and data objects that hold no integer. A method
// before them stores 8 into IWRD: its reference follows the byte 0x08 like a Name's would.
DefinitionBlock ("", "DSDT", 2, "QUOKKA", "INTS", 1)
{
    Method (SETW, 0, NotSerialized)
    {
        Store (0x08, IWRD)
        Return (Zero)
    }
    Name (IZER, Zero)
    Name (IONE, One)
    Name (IBYT, 0x05)
    Name (IWRD, 0x1234)
    Name (IDWD, 0x12345678)
    Name (IQWD, 0x123456789ABCDEF0)
    Name (IONS, Ones)
    Name (ISTR, "ab")
    Name (IPKG, Package (0x01) { One })
    // Its PkgLength byte must not be 0x08, or the scanner would take it for a NameOp.
    Method (IMTH, 0, NotSerialized)
    {
        Return (0x1234)
    }
}
