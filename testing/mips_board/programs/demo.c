/* The board's demonstration program: visible work that never ends. Each round of the loop calls
   demo_tick, the function to break on, which fills a ring buffer and counts. */

volatile unsigned demo_counter;
volatile unsigned demo_buffer[64];
volatile unsigned demo_checksum;

__attribute__((noinline)) void demo_tick(unsigned round) {
    demo_buffer[round % 64] = round * 3u + 1u;
    demo_counter = demo_counter + 1u;
}

int main(void) {
    for (unsigned round = 0;; ++round) {
        demo_tick(round);
        demo_checksum = demo_checksum * 31u + demo_buffer[round % 64];
    }
    return 0;
}
