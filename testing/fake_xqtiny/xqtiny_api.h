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
//   FAKE_XQTINY_CHAIN   "irlen:idcode" items from the TAP nearest TDO on, idcode a number or
//                       "none"; empty: no TAP (default "5:0x1234567f,4:none,7:0x0bad1001")
//   FAKE_XQTINY_PROBES  comma-separated probe names that connect (default: any name)
//   FAKE_XQTINY_FAIL    the name of an entry point that fails on every call, for tests of the
//                       callers' error handling
//
// Every handle has a chain of its own. Scans are texts of '0' and '1', most significant bit
// first (the last character is shifted first); XQtiny_Scan shifts the IR text (when not empty)
// and then the DR text (when not empty), each from the current state through Shift-IR or
// Shift-DR back to Run-Test/Idle, and returns the captured DR bits (or the IR bits for an IR
// alone) as a text of the same length, valid until the next call on the handle.
//
// Probe settings: "assert nhardreset", "assert ntrst" and "assert dint", compared without regard
// to case (so "Assert nTRST" too); 1 asserts the line, 0 releases it.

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
// does not exceed the request. `actual_khz` may be null.
int XQtiny_SetJTAGClock(int handle, double khz, double* actual_khz);
int XQtiny_GetJTAGClock(int handle, double* khz);
const char* XQtiny_Scan(int handle, const char* ir, const char* dr);
int XQtiny_ReadXQSetting(int handle, const char* name, int32_t* value);
int XQtiny_WriteXQSetting(int handle, const char* name, int level);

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

#ifdef __cplusplus
}
#endif
