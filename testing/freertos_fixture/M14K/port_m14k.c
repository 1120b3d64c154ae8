/* The microMIPS core's port, which saves the PIC32MZ frame of 40 words. */
#define portFRAME_WORDS 40
#define portEPC_WORD 38
#define portSTATUS_WORD 39
#include "../port_pic32.h"
