/* Bit-fields for the tests of bit-field reads and assignments: a structure with one field of
   every width from 1 to 31, signedness alternating (g_widths_a starts signed, g_widths_b
   unsigned), packed by the compiler into int storage units so that fields straddle bytes, and
   a packed structure whose fields straddle their storage units. The fields start with values of
   mixed bits, negative ones among them. Built for the simulated board (its start-up code calls
   main) and as a Linux program for qemu-user entered at main; main loops for ever without
   touching the fields (line:loop). */

struct widths_a {
    signed int f1 : 1;
    unsigned int f2 : 2;
    signed int f3 : 3;
    unsigned int f4 : 4;
    signed int f5 : 5;
    unsigned int f6 : 6;
    signed int f7 : 7;
    unsigned int f8 : 8;
    signed int f9 : 9;
    unsigned int f10 : 10;
    signed int f11 : 11;
    unsigned int f12 : 12;
    signed int f13 : 13;
    unsigned int f14 : 14;
    signed int f15 : 15;
    unsigned int f16 : 16;
    signed int f17 : 17;
    unsigned int f18 : 18;
    signed int f19 : 19;
    unsigned int f20 : 20;
    signed int f21 : 21;
    unsigned int f22 : 22;
    signed int f23 : 23;
    unsigned int f24 : 24;
    signed int f25 : 25;
    unsigned int f26 : 26;
    signed int f27 : 27;
    unsigned int f28 : 28;
    signed int f29 : 29;
    unsigned int f30 : 30;
    signed int f31 : 31;
};

struct widths_b {
    unsigned int f1 : 1;
    signed int f2 : 2;
    unsigned int f3 : 3;
    signed int f4 : 4;
    unsigned int f5 : 5;
    signed int f6 : 6;
    unsigned int f7 : 7;
    signed int f8 : 8;
    unsigned int f9 : 9;
    signed int f10 : 10;
    unsigned int f11 : 11;
    signed int f12 : 12;
    unsigned int f13 : 13;
    signed int f14 : 14;
    unsigned int f15 : 15;
    signed int f16 : 16;
    unsigned int f17 : 17;
    signed int f18 : 18;
    unsigned int f19 : 19;
    signed int f20 : 20;
    unsigned int f21 : 21;
    signed int f22 : 22;
    unsigned int f23 : 23;
    signed int f24 : 24;
    unsigned int f25 : 25;
    signed int f26 : 26;
    unsigned int f27 : 27;
    signed int f28 : 28;
    unsigned int f29 : 29;
    signed int f30 : 30;
    unsigned int f31 : 31;
};

struct __attribute__((packed)) straddle {
    unsigned char tag;
    unsigned int u20 : 20;
    signed int s31 : 31;
    unsigned int u9 : 9;
    signed short s12 : 12;
    unsigned char u4 : 4;
};

struct widths_a g_widths_a = {-1, 0, -1, 6, -7, 48, -61, 98, -179, 92, -617, 2702, -3615, 4600, -15829, 3114, -64907, 47972, -261441, 734806, -1047799, 1944704, -4193453, 1367026, -16776291, 63919660, -67107865, 92392734, -268434383, 947419208, -1073740677};
struct widths_b g_widths_b = {1, -2, 7, -4, 25, -2, 11, -88, 197, -142, 311, -1604, 7265, -7674, 19283, -32176, 115085, -130406, 294143, -523548, 2026281, -2096338, 7431707, -8387720, 2858325, -33553470, 81922951, -134216692, 446990065, -536869802, 2032090403};
struct straddle g_straddle = {0x7e, 0xabcde, -123456789, 0x155, -1000, 0xa};
unsigned int g_turns;

int main(void) {
    for (;;) {
        g_turns = g_turns + 1u; /* line:loop */
    }
    return 0;
}
