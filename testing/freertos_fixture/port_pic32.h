/* The first frame of a new task in the PIC32 ports' frame of 32-bit words (the layouts of
   portasm.S), for a port file that defines portFRAME_WORDS, portEPC_WORD and portSTATUS_WORD:
   the task starts at its function with its parameter in a0 and the stack pointer of word 0. */
#include "FreeRTOS.h"

StackType_t ulPortStatusWord = 0x0000FF01;

StackType_t* pxPortInitialiseStack(StackType_t* top, TaskFunction_t code, void* parameters) {
    StackType_t* sp = top - 4; /* the argument words of the task function's caller */
    StackType_t* frame = sp - portFRAME_WORDS - 2;
    for (int i = 0; i < portFRAME_WORDS; ++i)
        frame[i] = 0;
    frame[0] = (StackType_t)sp;
    frame[15] = (StackType_t)parameters; /* a0: words 13 to 28 hold v0 to s1 */
    frame[portEPC_WORD] = (StackType_t)code;
    frame[portSTATUS_WORD] = ulPortStatusWord;
    return frame;
}
