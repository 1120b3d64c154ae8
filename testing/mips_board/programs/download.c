/* The program the program-load tests put on the board: code, read-only text, initialised data and
   zero-initialised data, each in a section of its own. The read-only text has an odd length (the
   compiler would pad an array of its own to 16 bytes) and the data a 16-byte alignment, so
   padding lies between them; main is the place to break on. */

__asm__(".section .rodata.download_mark, \"a\"\n"
        ".globl download_mark\n"
        "download_mark: .ascii \"loaded\"\n"
        ".previous");
extern const char download_mark[6];
__attribute__((aligned(16))) volatile unsigned download_table[64] = {
    0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210, 0x0F1E2D3C, 0x4B5A6978, 0x8796A5B4,
    0xC3D2E1F0, 0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00, 0xCAFEBABE, 0xDEADBEEF};
volatile unsigned download_zeros[256];
volatile unsigned download_sum;

int main(void) {
    unsigned sum = 0;
    for (unsigned i = 0; i < 64; ++i) {
        download_zeros[i] = download_table[i] ^ (unsigned char)download_mark[i % 6];
        sum += download_zeros[i];
    }
    download_sum = sum;
    return (int)sum;
}
