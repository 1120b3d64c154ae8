/* The PIC32MX port: a frame of 33 words without DSP state. */
#define portFRAME_WORDS 33
#define portEPC_WORD 31
#define portSTATUS_WORD 32
#include "../port_pic32.h"
