/* The board's demonstration program: visible work that never ends. Each round of the loop calls
   demo_tick, the function to break on, which fills a ring buffer and counts. */

volatile unsigned demo_counter;
volatile unsigned demo_buffer[64];
volatile unsigned demo_checksum;

__attribute__((noinline)) void demo_tick(unsigned round) {
    demo_buffer[round % 64] = round * 3u + 1u;
    demo_counter = demo_counter + 1u;
}
__attribute__((mips16)) unsigned demo_mix(unsigned round, unsigned sum);
int main(void) {
    for (unsigned round = 0;; ++round) {
        demo_tick(round);
        demo_checksum = demo_mix(round, demo_checksum * 31u + demo_buffer[round % 64]);
    }
    return 0;
}

/* The checksum's last step, in compressed code (MIPS16e): the loop reaches it through jalx and it
   returns through jr, so the program runs in both instruction sets. In a section of its own: in
   the shared .text the assembler marks the first line rows (demo_tick's) as compressed code. */
__attribute__((mips16, noinline, section(".text.demo_mix"))) unsigned demo_mix(unsigned round,
                                                                              unsigned sum) {
    unsigned mixed = sum ^ (round << 3);
    mixed += round * 5u;
    return mixed - (sum >> 7);
}
