"""The frames the ThreadX-shaped program saves (threadx_switch.S), as
register values: what the program's own restore loads from a frame's words (32-bit words in the
o32 builds, doublewords in the n64 ones). Solicited (kind 0): word 1 the frame pointer, which is
also the stack pointer at the switch (the program is built -O0), words 2 to 9 s7 down to s0 (r23
to r16), 10 hi, 11 lo, 12 the pc, 13 the status; the return address is not kept. Interrupt (kind
1): words 1 to 11 as above, 12 r25, 13 r24, 14 to 28 registers 15 down to 1, 29 ra, 30 the
status, 31 the interrupted pc; the stack pointer is the frame's address plus 32 words. Registers
by number ("r1" .. "r31"), and "hi", "lo", "pc", "status"."""

INTERRUPT_WORDS = 32


def registers(frame, words, word_bytes):
    """{register: value} of the frame at its address with its words."""
    kind = words[0]
    found = {"r30": words[1], "hi": words[10], "lo": words[11]}
    for i in range(8):
        found["r%d" % (23 - i)] = words[2 + i]
    if kind == 0:
        found.update(r29=words[1], r31=0, pc=words[12], status=words[13])
    elif kind == 1:
        found.update(r25=words[12], r24=words[13], r31=words[29], status=words[30],
                     pc=words[31],
                     r29=(frame + INTERRUPT_WORDS * word_bytes) & ((1 << (8 * word_bytes)) - 1))
        for number in range(1, 16):
            found["r%d" % number] = words[14 + 15 - number]
    else:
        raise ValueError("frame kind %d" % kind)
    return found
