// Firmware hardware accessors, written out instruction by instruction so that their encodings
// never depend on the compiler or its flags. Each performs exactly one hardware access (one
// MMIO load or store of one width, one RDMSR, one CPUID). They sit together, in this order, in
// one section, so a loader running the image on a simulated platform can find this block by
// its bytes and trap and serve precisely these instructions. Microsoft x64 convention: the
// arguments arrive in RCX, RDX, R8, R9, then on the stack above the 32-byte home area.
        .intel_syntax noprefix
        .text
        .p2align 4
        .globl HalMmioRead8
        .globl HalMmioWrite8
        .globl HalMmioRead32
        .globl HalMmioWrite32
        .globl HalReadMsr
        .globl HalCpuid

// UINT8 HalMmioRead8(UINTN Address)
HalMmioRead8:
        movzx   eax, byte ptr [rcx]
        ret

// VOID HalMmioWrite8(UINTN Address, UINT8 Value)
HalMmioWrite8:
        mov     byte ptr [rcx], dl
        ret

// UINT32 HalMmioRead32(UINTN Address)
HalMmioRead32:
        mov     eax, dword ptr [rcx]
        ret

// VOID HalMmioWrite32(UINTN Address, UINT32 Value)
HalMmioWrite32:
        mov     dword ptr [rcx], edx
        ret

// UINT64 HalReadMsr(UINT32 Index): the index is already in ECX.
HalReadMsr:
        rdmsr
        shl     rdx, 32
        or      rax, rdx
        ret

// VOID HalCpuid(UINT32 Leaf, UINT32 *Eax, UINT32 *Ebx, UINT32 *Ecx, UINT32 *Edx), sub-leaf 0;
// any output pointer may be NULL. RBX belongs to the caller, so it is saved around CPUID.
HalCpuid:
        push    rbx
        mov     r10, rdx
        mov     r11, qword ptr [rsp + 48]
        mov     eax, ecx
        xor     ecx, ecx
        cpuid
        test    r10, r10
        jz      1f
        mov     dword ptr [r10], eax
1:      test    r8, r8
        jz      2f
        mov     dword ptr [r8], ebx
2:      test    r9, r9
        jz      3f
        mov     dword ptr [r9], ecx
3:      test    r11, r11
        jz      4f
        mov     dword ptr [r11], edx
4:      pop     rbx
        ret
