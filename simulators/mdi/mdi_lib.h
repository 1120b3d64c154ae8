#pragma once

// A loaded simulator library of the MIPS Debug Interface bound by name: every one of its 62 entry
// points is looked up when the table is made (a library lacking one is refused), those the links
// call with their signatures. Also the interface's result codes as texts and the checks that
// turn a failed call into the server's failures.

#include "foundation/os/dynamic_library.h"
#include "simulators/mdi/mdi_interface.h"

#include <array>
#include <string>

namespace zel {
class logger;
} // namespace zel

namespace simulator {

// The names of the entry points, in the order the table binds them.
extern const std::array<const char*, 62> mdi_entry_points;

struct mdi_lib {
    // Raises zel::dynamic::symbol_not_found for the first entry point the library lacks.
    explicit mdi_lib(const zel::dynamic::library& library);

    zel::dynamic::library library;
    // Every entry point by position in mdi_entry_points.
    std::array<void*, 62> entries{};

    MDIInt32 (*MDIVersion)(MDIVersionRangeT*);
    MDIInt32 (*MDIConnect)(MDIVersionT, MDIHandleT*, MDIConfigT*);
    MDIInt32 (*MDIDisconnect)(MDIHandleT, MDIUint32);
    MDIInt32 (*MDITGQuery)(MDIHandleT, MDIInt32*, MDITGDataT*);
    MDIInt32 (*MDITGOpen)(MDIHandleT, MDIUint32, MDIUint32, MDIHandleT*);
    MDIInt32 (*MDITGClose)(MDIHandleT, MDIUint32);
    MDIInt32 (*MDIDQuery)(MDIHandleT, MDIInt32*, MDIDDataT*);
    MDIInt32 (*MDIOpen)(MDIHandleT, MDIUint32, MDIUint32, MDIHandleT*);
    MDIInt32 (*MDIClose)(MDIHandleT, MDIUint32);
    MDIInt32 (*MDIRead)(MDIHandleT, MDIResourceT, MDIOffsetT, void*, MDIUint32, MDIUint32);
    MDIInt32 (*MDIWrite)(MDIHandleT, MDIResourceT, MDIOffsetT, const void*, MDIUint32, MDIUint32);
    MDIInt32 (*MDIReadList)(MDIHandleT, MDIUint32, MDIRangeT*, MDIUint32, void*);
    MDIInt32 (*MDIWriteList)(MDIHandleT, MDIUint32, MDIRangeT*, MDIUint32, const void*);
    MDIInt32 (*MDIExecute)(MDIHandleT);
    MDIInt32 (*MDIStep)(MDIHandleT, MDIUint32, MDIUint32);
    MDIInt32 (*MDIStop)(MDIHandleT);
    MDIInt32 (*MDIReset)(MDIHandleT, MDIUint32);
    MDIInt32 (*MDICacheQuery)(MDIHandleT, MDICacheInfoT*);
    MDIInt32 (*MDICacheFlush)(MDIHandleT, MDIUint32, MDIUint32);
    MDIInt32 (*MDIRunState)(MDIHandleT, MDIInt32, MDIRunStateT*);
    MDIInt32 (*MDISetBp)(MDIHandleT, MDIBpDataT*);
    MDIInt32 (*MDIClearBp)(MDIHandleT, MDIBpIdT);
    MDIInt32 (*MDISetTC)(MDIHandleT, MDIUint32);
    MDIInt32 (*MDIGetTC)(MDIHandleT, MDIUint32*);
    MDIInt32 (*MDITCQuery)(MDIHandleT, MDIInt32*, MDITCDataT*);
    MDIInt32 (*MDISetRunMode)(MDIHandleT, MDIInt32, MDIUint32, MDIUint32);
    MDIInt32 (*MDICacheOp)(MDIHandleT, MDIResourceT, MDIInt32, MDIResourceT, MDIOffsetT, MDIUint32);
    MDIInt32 (*MDICacheSync)(MDIHandleT, MDIResourceT, MDIOffsetT, MDIUint32);
};

// The name of a result code and what it means.
std::string mdi_result_name(MDIInt32 result);

// "Failed to <operation>, error = <result> (<name>)".
std::string mdi_failure_text(MDIInt32 result, const std::string& operation);

// Answers a non-negative result unchanged; a negative one raises
// exceptions::mmu_address_not_mapped for the resource and offset errors (-3 to -6), else
// exceptions::simulator_error.
MDIInt32 mdi_result_check(MDIInt32 result, const std::string& operation);

// True for a non-negative result; a negative one is logged as a warning.
bool mdi_result_warn(MDIInt32 result, const std::string& operation, zel::logger& logger);

} // namespace simulator
