"""The frames the FreeRTOS-shaped program saves (portasm.S) as register values: what the
program's own restore loads from a frame's 32-bit words. PIC32MZ and PIC32MX: word 0 the stack
pointer, 1 hi, 2 lo, 3 s2, 4 at, 5 to 9 s3 to s7, 10 k1, 11 gp, 12 t8, 13 to 28 registers 2 to
17, 29 fp, 30 ra, then (PIC32MZ) 31 to 37 the DSP words, 38 the EPC, 39 the status, or (PIC32MX)
31 the EPC, 32 the status. Registers by number ("r1" .. "r31"), and "hi", "lo", "pc", "status";
a PIC32MZ frame's DSP words as "dsp" (words 31 to 37, in frame order)."""

# By layout: (frame words, EPC word, status word).
PIC32 = {"pic32mz": (40, 38, 39), "pic32mx": (33, 31, 32)}
# Register number by frame word, the same in both PIC32 layouts.
PIC32_WORDS = {0: 29, 3: 18, 4: 1, 5: 19, 6: 20, 7: 21, 8: 22, 9: 23, 10: 27, 11: 28, 12: 24,
               29: 30, 30: 31}
PIC32_WORDS.update({13 + n - 2: n for n in range(2, 18)})
# The largest frame a walk reads.
FRAME_WORDS = 40


def pic32_registers(layout, words):
    """{register: value} of a PIC32 frame's words."""
    size, epc, status = PIC32[layout]
    found = {"r%d" % number: words[word] for word, number in PIC32_WORDS.items()}
    found.update(hi=words[1], lo=words[2], pc=words[epc], status=words[status])
    if layout == "pic32mz":
        found["dsp"] = words[31:38]
    return found
