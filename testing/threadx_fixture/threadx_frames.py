"""The frames the ThreadX-shaped program saves (threadx_switch.S), as register values: what the
program's own restore loads from a frame's 32-bit words. Solicited (kind 0): word 1 the frame
pointer, which is also the stack pointer at the switch (the program is built -O0), words 2 to 9
s7 down to s0, 10 hi, 11 lo, 12 the pc, 13 the status; the return address is not kept.
Interrupt (kind 1): words 1 to 11 as above, 12 t9, 13 t8, 14 to 28 registers 15 down to 1, 29 ra,
30 the status, 31 the interrupted pc; the stack pointer is the frame's address plus 128."""

INTERRUPT_WORDS = 32
INTERRUPT_BYTES = 4 * INTERRUPT_WORDS
NAMES = ["zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5",
         "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp",
         "sp", "s8", "ra"]


def registers(frame, words):
    """{register name: value} of the frame at its address with its words."""
    kind = words[0]
    found = {"s8": words[1], "hi": words[10], "lo": words[11]}
    for i in range(8):
        found[NAMES[23 - i]] = words[2 + i]
    if kind == 0:
        found.update(sp=words[1], ra=0, pc=words[12], status=words[13])
    elif kind == 1:
        found.update(t9=words[12], t8=words[13], ra=words[29], status=words[30], pc=words[31],
                     sp=(frame + INTERRUPT_BYTES) & 0xFFFFFFFF)
        for number in range(1, 16):
            found[NAMES[number]] = words[14 + 15 - number]
    else:
        raise ValueError("frame kind %d" % kind)
    return found
