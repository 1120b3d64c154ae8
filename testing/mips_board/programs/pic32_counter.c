/* The PIC32 flash program's work: it counts for ever, so a debugger sees it run from flash. */

volatile unsigned pic32_counter;
volatile unsigned pic32_trail[16];

int main(void) {
    for (unsigned round = 0;; ++round) {
        pic32_trail[round % 16] = round * 7u + 3u;
        pic32_counter = pic32_counter + 1u;
    }
    return 0;
}
