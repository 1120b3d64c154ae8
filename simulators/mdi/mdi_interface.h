#pragma once

// The C interface of simulator libraries that implement the MIPS Debug Interface: its scalar
// types, the records its calls exchange (laid out as the published interface lays them out) and
// the signatures of its entry points. Both the links and the test stand-in use this header.

#include <cstdint>

extern "C" {

using MDIInt32 = std::int32_t;
using MDIUint32 = std::uint32_t;
using MDIUint64 = std::uint64_t;
using MDIHandleT = std::uint32_t;
using MDIVersionT = std::uint32_t;
using MDIResourceT = std::uint32_t;
using MDIOffsetT = std::uint64_t;
using MDIBpIdT = std::uint32_t;

struct MDIVersionRangeT {
    MDIVersionT oldest;
    MDIVersionT newest;
};

using MDIOutputCallback = MDIInt32 (*)(MDIHandleT device, MDIInt32 type, char* buffer,
                                       MDIInt32 count);
using MDIInputCallback = MDIInt32 (*)(MDIHandleT device, MDIInt32 type, MDIInt32 mode,
                                      char** buffer, MDIInt32* count);
using MDIOtherCallback = void (*)();

struct MDIConfigT {
    char User[80];
    char Implementer[80];
    MDIUint32 MDICapability;
    MDIOutputCallback MDICBOutput;
    MDIInputCallback MDICBInput;
    MDIOtherCallback MDICBEvaluate;
    MDIOtherCallback MDICBLookup;
    MDIOtherCallback MDICBPeriodic;
    MDIOtherCallback MDICBSync;
};

struct MDITGDataT {
    MDIUint32 TGId;
    char TGName[81];
};

struct MDIDDataT {
    MDIUint32 Id;
    char DName[81];
    char Family[15];
    char FClass[15];
    char FPart[15];
    char FISA[15];
    char Vendor[15];
    char VFamily[15];
    char VPart[15];
    char VPartRev[15];
    char VPartData[15];
    char Endian; // 0 big-endian
};

struct MDIRunStateT {
    MDIUint32 Status;
    union {
        MDIUint32 Value;
        const char* Description;
    } Info;
};

struct MDIBpDataT {
    MDIBpIdT Id;
    MDIUint32 Type;
    MDIUint32 Enabled;
    MDIResourceT Resource;
    MDIOffsetT RangeStart;
    MDIOffsetT RangeEnd;
    MDIUint64 Data;
    MDIUint64 DataMask;
    MDIUint32 PassCount;
    MDIUint32 PassesToGo;
};

struct MDICacheInfoT {
    MDIUint32 Type;
    MDIUint32 LineSize;
    MDIUint32 LinesPerSet;
    MDIUint32 Sets;
};

struct MDIRangeT {
    MDIOffsetT Offset;
    MDIResourceT Resource;
    MDIUint32 Count;
};

struct MDITCDataT {
    MDIUint32 TCId;
    MDIUint32 Status;
};

} // extern "C"

static_assert(sizeof(MDITGDataT) == 88, "target-group record");
static_assert(sizeof(MDIDDataT) == 224, "device record");
// The configuration record holds six callback pointers: 188 bytes with 32-bit pointers.
static_assert(sizeof(void*) != 4 || sizeof(MDIConfigT) == 188, "configuration record");

namespace mdi {

constexpr MDIVersionT required_version = 0x20020; // 2.32

// Capability bits of the configuration record.
constexpr MDIUint32 capability_target_groups = 0x10;

// Run states.
constexpr MDIUint32 status_not_running = 1;
constexpr MDIUint32 status_running = 2;
constexpr MDIUint32 status_halted = 3;
constexpr MDIUint32 status_breakpoint = 6;
constexpr MDIUint32 status_description = 0x400;

// Resources.
constexpr MDIResourceT resource_pc = 2;
constexpr MDIResourceT resource_cp0 = 10;
constexpr MDIResourceT resource_icache = 20;
constexpr MDIResourceT resource_dcache = 21;
constexpr MDIResourceT resource_physical = 24;
constexpr MDIResourceT resource_virtual = 25;
constexpr MDIResourceT resource_ejtag = 26;
constexpr MDIResourceT resource_fpr = 28;
constexpr MDIResourceT resource_slot_state = 41;
constexpr MDIResourceT resource_virtual_asid = 0x1000;

constexpr MDIInt32 err_src_resource = -3;
constexpr MDIInt32 err_unsupported = -27;

} // namespace mdi
