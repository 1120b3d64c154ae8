/* The board's Fast Debug Channel echo: every word the probe sends is unpacked into its bytes, each
   byte b arriving on channel c goes back on the same channel as b + 1 + c, packed by the same
   rule the probe uses (a 4-byte word that would read as a shorter form goes as 3 + 1 bytes).
   fdc_echo_words counts the words received, fdc_echo_sent the words sent back.

   The FDC device sits at the start of the CDMM region (kseg1 0xBFC10000, which a 64-bit core
   reaches sign-extended, in ckseg1); each register is read and written as the word at its own
   offset. The same source runs on the 32-bit and the 64-bit cores, built to keep off s0 to s7,
   which tests write while the program is stopped. */

#define FDC_BASE 0xBFC10000u
#define FDSTAT 0x10u
#define FDRX 0x18u
#define FDTX0 0x20u

#define RX_EMPTY (1u << 3)
#define TX_FULL (1u << 0)

volatile unsigned fdc_echo_words;
volatile unsigned fdc_echo_sent;

static volatile unsigned* fdc_register(unsigned offset) {
    return (volatile unsigned*)(long)(int)(FDC_BASE + offset);
}

static unsigned length_of(unsigned word) {
    if ((word >> 8) == 0x808080u)
        return 1;
    if ((word >> 16) == 0x8181u)
        return 2;
    if ((word >> 24) == 0x82u)
        return 3;
    return 4;
}

static unsigned pack(const unsigned char* b, unsigned n) {
    switch (n) {
    case 1:
        return 0x80808000u | b[0];
    case 2:
        return 0x81810000u | (unsigned)b[1] << 8 | b[0];
    case 3:
        return 0x82000000u | (unsigned)b[2] << 16 | (unsigned)b[1] << 8 | b[0];
    default:
        return (unsigned)b[3] << 24 | (unsigned)b[2] << 16 | (unsigned)b[1] << 8 | b[0];
    }
}

static void send(unsigned channel, unsigned word) {
    while ((*fdc_register(FDSTAT) & TX_FULL) != 0) {
    }
    *fdc_register(FDTX0 + 8u * channel) = word;
    fdc_echo_sent = fdc_echo_sent + 1u;
}

int main(void) {
    for (;;) {
        const unsigned status = *fdc_register(FDSTAT);
        if ((status & RX_EMPTY) != 0)
            continue;
        const unsigned channel = (status >> 4) & 0xFu;
        const unsigned word = *fdc_register(FDRX);
        fdc_echo_words = fdc_echo_words + 1u;

        unsigned char bytes[4];
        const unsigned n = length_of(word);
        for (unsigned i = 0; i < n; ++i)
            bytes[i] = (unsigned char)((word >> (8u * i)) + 1u + channel);
        unsigned out = pack(bytes, n);
        if (n == 4 && length_of(out) != 4) {
            send(channel, pack(bytes, 3));
            out = pack(bytes + 3, 1);
        }
        send(channel, out);
    }
    return 0;
}
