#pragma once

// The entry points of the XQtiny C library that the stand-in exports, and the test hooks it adds.
//
// Handles are small positive numbers from XQtiny_Create. Every call records its outcome on the
// handle: XQtiny_GetLastError is 0 after a call that succeeded, XQtiny_GetLastErrorString null;
// after a failure they give a non-zero code and the text. Calls with an unknown handle record
// their failure where XQtiny_GetLastError of any unknown handle finds it. Calls that do not
// return a value of their own return 0 on success and -1 on failure.
//
// The stand-in's probe is a JTAG chain model built at XQtiny_ConnectProbe from the environment:
//
//   FAKE_XQTINY_CHAIN   the TAPs from the one nearest TDO on, read as FAKE_LIBUSB_CHAIN is
//                       (testing/fake_libusb/fake_bus.h): "irlen:idcode" items, idcode a number
//                       or "none", or TAP descriptions of the chain server separated by
//                       semicolons ("korva,..." a Korva debug port); empty: no TAP (default
//                       "5:0x1234567f,4:none,7:0x0bad1001")
//   FAKE_XQTINY_PROBES  comma-separated probe names that connect (default: any name)
//   FAKE_XQTINY_FAIL    the name of an entry point that fails on every call, for tests of the
//                       callers' error handling
//   FAKE_XQTINY_HANG_WHEN  a file: once it exists, the next memory read or write never returns
//
// Every handle has a chain of its own. Scans are texts of '0' and '1', most significant bit
// first (the last character is shifted first); XQtiny_Scan shifts the IR text (when not empty)
// and then the DR text (when not empty), each from the current state through Shift-IR or
// Shift-DR back to Run-Test/Idle, and returns the captured DR bits (or the IR bits for an IR
// alone) as a text of the same length, valid until the next call on the handle.
//
// Probe settings: "assert nhardreset", "assert ntrst" and "assert dint", compared without regard
// to case (so "Assert nTRST" too); 1 asserts the line, 0 releases it.
//
// Behind the probe sit SoCs of cores with hardware threads, also built at XQtiny_ConnectProbe,
// from the environment:
//
//   FAKE_XQTINY_SOCS    SoCs separated by ";", each a list of cores separated by ",", each core
//                       "kind[:threads[:jtag id[:a[:b[:c]]]]]" (numbers in C notation); empty: no
//                       SoC (default "korva:2,quv:1;device")
//
// Kinds: "korva" (family 3), "quv" (family 4), "device" (family 255) or a family number. Every
// thread of a Korva or Quv core has a plain memory of its own (every byte reads 0 until written;
// words are little-endian) and a register file of its own (every index reads 0 until written).
//
// A Korva core's first four threads run code: they are the threads of the chain's Korva core
// model (testing/jtag_chain/korva_core_model.h), which holds the words from 0x04800000 to
// 0x0483FFFF for every thread of the core, and fetches each thread's instructions from the
// thread's own memory. Every call on a device of the core first lets each running thread execute
// one instruction, so that threads advance while the host looks at them. The registers PC and
// PCX (indices 40, 41), A0 (48-63), A1 (64-79), D0 (80-111), D1 (112-143) and FX (291-306) by
// index are the model's, the same that the register-transfer port (TXUXXRXRQ 0x0480FFF8 and
// TXUXXRXDT 0x0480FFF0; 0x048000FC and 0x048000F8 in the Pyrn layout) moves. a is TXENABLE of
// thread 0 (default 0): every thread's TXENABLE reads as a, bit 0 the thread's running bit; a
// write of bit 0 starts the thread, of 0 stops it. Bit 11 of a selects the Pyrn register layout
// (CT.n at 0x04800000 + 4 n, single step in 0x04800204). b is the identification word at
// 0x04830000 (default 0x02010000), c the core-id word at 0x04831000 (default 0). HWSTATKORVA
// (0x04820000) shows bit 4 t for a stop of thread t; writing the bit clears it. A hard reset
// stops the threads at reset with every register 0. Korva cores outside the Pyrn layout fetch
// through an instruction cache (korva_icache.h) whose RAMs are memory types 10 to 15: the
// memory calls take the type in bits 0-7 of their flags (0 plain memory; other types fail).
//
// A Quv core's thread 0 is the Jov of the chain's Quv system model
// (testing/jtag_chain/quv_system_model.h), of the generation its identification a gives (Quv
// 220 without one): the model holds the Jov's words (the code bus from 0x80000000 after the Quv
// 220), and its PC (141, in code words), CONTROL (142), DEBUG_ENABLE (205), REG_RD_ENABLE (206)
// and REG_WR_ENABLE (207) by index; a write of 1 to SINGLE_STEP (160, read as written) steps
// it, and every call on the core lets a running Jov execute one code word. A Quv core's
// threads start with a in register 147, the Jov identification register, when a is given and
// not 0. A device is
// memory-mapped over a sparse memory: only the a words from the address b exist (defaults 64 and
// 0x10000000), every other access fails, a block read stops at the first word that does not
// exist, and register n is the word at b + 4 * n. Defaults: 1 thread, JTAG id 0x0000100f.
//
// Device handles (from XQtiny_SelectDevice, one per SoC, core and thread of a handle) record the
// outcome of their calls on the connection handle they came from. XQtiny_SelectDevice also makes
// its core the handle's current core, the one XQtiny_GetThreadCount counts. Memory calls take
// words of size 4 only. XQtiny_HardReset clears the registers of every thread of the core.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int XQtiny_Create(void);
int XQtiny_ConnectProbe(int handle, const char* probe, int flags);
int XQtiny_GetLastError(int handle);
const char* XQtiny_GetLastErrorString(int handle);
// Resets the TAPs by TMS.
int XQtiny_Reset(int handle);
// "tap_async" pulses nTRST, "tap_sync" resets by TMS, "tap_both" does both.
int XQtiny_Reset2(int handle, const char* reset_type);
int XQtiny_Delete(int handle);
// Puts the probe side back to its start: side-band lines released, TAPs reset to Run-Test/Idle.
int XQtiny_XQReset(int handle);
int XQtiny_TapReset(int handle);
// The probe divides 50 MHz by a whole number: the actual clock is the fastest such clock that
// does not exceed the request; 0 keeps the clock in force. `actual_khz` may be null.
int XQtiny_SetJTAGClock(int handle, double khz, double* actual_khz);
int XQtiny_GetJTAGClock(int handle, double* khz);
const char* XQtiny_Scan(int handle, const char* ir, const char* dr);
int XQtiny_ReadXQSetting(int handle, const char* name, int32_t* value);
int XQtiny_WriteXQSetting(int handle, const char* name, int level);

int XQtiny_GetSoCCount(int handle, int32_t* count);
int XQtiny_SelectDevice(int handle, int32_t soc, int32_t core, int32_t thread, int32_t* device);
int XQtiny_GetCoreCount(int32_t device, int32_t* count);
int XQtiny_GetThreadCount(int handle, int32_t* count);
// Leaves the family as it is for a device that does not exist.
int XQtiny_GetTargetFamily(int32_t device, uint32_t* family);
int XQtiny_GetJTAGId(int32_t device, uint32_t* id);
int XQtiny_ReadMemory(int32_t device, uint64_t address, int32_t size, int32_t flags,
                      uint32_t* word);
// `words_read` (may be null) counts the words read, also when the call fails part way.
int XQtiny_ReadMemoryBlock(int32_t device, uint64_t address, int32_t count, int32_t size,
                           int32_t flags, uint32_t* words, int32_t* words_read);
int XQtiny_WriteMemoryBlock(int32_t device, uint64_t address, int32_t count, int32_t size,
                            int32_t flags, const uint32_t* words);
int XQtiny_ReadRegistersByIndex(int32_t device, int32_t count, const uint32_t* indices,
                                uint32_t* values);
int XQtiny_WriteRegistersByIndex(int32_t device, int32_t count, const uint32_t* indices,
                                 const uint32_t* values);
int XQtiny_HardReset(int32_t device);

// Test hooks.
struct fake_xqtiny_counts {
    uint64_t clocks;
    uint64_t trst_pulses;
    uint64_t ir_scans;
    uint64_t dr_scans;
};
// 0, or -1 for a handle without a connected probe.
int fake_xqtiny_get_counts(int handle, struct fake_xqtiny_counts* out);
// A chain line's level by name ("trst", "hard_reset", "debug_interrupt", "target_power"), or -1.
int fake_xqtiny_get_line(int handle, const char* line);
// The TAP controller state's name ("Run-Test/Idle" ...), or null.
const char* fake_xqtiny_tap_state(int handle);
// The clock of the last XQtiny_SetJTAGClock call that reached a handle, in kHz as requested;
// -1 before any.
double fake_xqtiny_last_clock_request(void);
// How often the device's core was hard-reset, or -1 for a device that does not exist.
int fake_xqtiny_hard_resets(int32_t device);

#ifdef __cplusplus
}
#endif
