/* The PIC32MZ port: a frame of 40 words with the DSP accumulators and control in words 31 to 37. */
#define portFRAME_WORDS 40
#define portEPC_WORD 38
#define portSTATUS_WORD 39
#include "../port_pic32.h"
