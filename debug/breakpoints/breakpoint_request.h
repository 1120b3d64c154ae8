#pragma once

// The complete description of one breakpoint as the user asked for it, with the addresses and
// values last resolved from its expression texts. It is a plain value: copied whole whenever it
// crosses a layer; a breakpoint is reconfigured by handing it a modified copy.

#include "debug/targets/stpid.h"
#include "debug/threads/program_file_context.h"
#include "foundation/numbers/target_address.h"
#include "objfile/handles.h"

#include <cstdint>
#include <string>

class CGenericThread;

// Breakpoint types.
namespace breakpoint_types {
constexpr std::int32_t kCode = 1;
constexpr std::int32_t kWatchAccess = 2;
constexpr std::int32_t kWatchData = 3;
constexpr std::int32_t kWatchRange = 4;
} // namespace breakpoint_types

// Origins: who asked for the breakpoint.
namespace breakpoint_origins {
constexpr std::int32_t kUser = 1;
constexpr std::int32_t kOneShot = 2;
constexpr std::int32_t kNeverHalts = 3;
} // namespace breakpoint_origins

struct CBreakpointRequest {
    explicit CBreakpointRequest(std::int32_t type = breakpoint_types::kCode,
                                bool threadGroup = true);

    std::uint64_t data_value = 0;
    std::uint64_t location_mask_value = 0;
    std::uint64_t data_mask_value = 0;
    TargetAddress address;
    TargetAddress range_end;
    bool is_range = false;
    bool range_flag = false;
    std::uint32_t reserved_word = 0;
    bool reserved_flag = true;
    // 0 tuple, 1 qualified, 2 primed, -1 none.
    std::int32_t complex_type = -1;
    std::int32_t primed_index = -1;
    std::uint32_t tuple_id = 0;
    STPID qualifier_owner;
    std::string data_qualified_id;
    std::string primed_id;
    std::int32_t complex_kind = 3;
    std::int32_t create_idx = -1;
    // Qualifiers; negative: not used.
    std::int32_t asid = -1;
    std::int32_t tc = -1;
    std::int32_t guest = -1;
    std::int32_t vpe = -1;
    std::int32_t location_expression_kind = 0;
    std::int32_t data_expression_kind = 0;
    // 1, 2, 4 or 8; 0: the processor's word.
    std::uint32_t access_size = 0;
    std::uint32_t access_type = 3;
    std::string location_expression;
    std::string range_end_address;
    std::string data_expression;
    // "file:line" of a source location, else the start address text.
    std::string location_text;
    std::string data_value_text;
    std::string location_mask;
    std::string data_mask;
    bool break_after_execution = false;
    bool all_threads = false;
    bool thread_group = true;
    std::int32_t type = breakpoint_types::kCode;
    // 1 user, 2 one-shot internal, 3 never halts.
    std::int32_t origin = breakpoint_origins::kUser;
    // 0 automatic, 1 software, 2 hardware.
    std::int32_t mechanism = 0;
    // Which object the target creates: 1 software op-code, 2 and 3 hardware of the thread, 4
    // another thread-specific breakpoint.
    std::int32_t creation_kind = 0;
    // Selects the break op-code of a software breakpoint (size or instruction mode).
    std::int32_t opcode_size = 0;
    bool enabled = true;
    bool invalid = false;
    // 0 to 7: how hits are filtered and counted.
    std::int32_t breakpoint_condition = 0;
    std::int32_t condition_expression_kind = 0;
    std::string condition_expression;
    bool armed = false;
    std::int32_t count = 0;
    std::int32_t trigger = 1;
    bool halt_execution = true;
    bool message_box = false;
    bool reserved_flag2 = false;
    bool single_shot = false;
    bool single_shot_second = false;
    bool trace_flag_a = false;
    bool trace_flag_b = true;
    bool trigger_callback = false;
    bool trigger_start = true;
    std::uint32_t reserved_word2 = 0;
    std::int32_t trigger_action = 0;
    std::int32_t trigger_type = 0;
    // The overlay a stop at an overlay-manager breakpoint concerns (the area and overlay the
    // manager asked for), with the event kind (0 none, 1 the manager's entry, 2 the deferred
    // activation at its return) and the manager's request code.
    handles::OverlayAreaHandle action_overlay_area = handles::NullOverlayAreaHandle();
    handles::OverlayHandle action_overlay = handles::NullOverlayHandle();
    std::int32_t overlay_event = 0;
    std::uint32_t overlay_request = 0;
    // Set on the deferred activation's breakpoint: its stop completes an overlay change.
    bool overlay_deferred = false;
    std::int32_t reserved_word3 = -1;
    bool log = false;
    bool log_second = true;
    std::string log_expression;
    bool run_script = false;
    bool prompt_for_script_arguments = false;
    std::string script_file;
    std::string script_arguments;
    bool in_overlayed_area = false;
    bool any_overlay = false;
    handles::OverlayAreaHandle overlay_area = handles::NullOverlayAreaHandle();
    handles::OverlayHandle overlay = handles::NullOverlayHandle();
    bool is_source = false;
    std::string source_file;
    handles::FileHandle source_file_handle = handles::NullFileHandle();
    std::int32_t source_line = 0;
    bool reserved_flag3 = true;

    // What the target's creation strategy reads to choose a mechanism. Each asks for a hardware
    // implementation; softwareChoice 0 leaves the choice to the thread's soft-breakpoint
    // settings, and a locationKind of 0, 1 or 2 asks for hardware (-1: none given).
    bool forceHardware = false;
    bool hardwareIfNoAddress = false;
    bool hardwareHint = false;
    std::int32_t locationKind = -1;
    std::uint32_t softwareChoice = 1;
    // A breakpoint that reports a failure is kept rather than dropped, unless overridden.
    bool keepOnFailure = false;
    bool keepOnFailureOverride = false;

    // Evaluates the texts for the thread and updates the resolved fields; true when every
    // evaluation succeeded. Problems are logged as warnings and mark the request invalid.
    bool Resolve(CGenericThread& thread);
    // Whether the breakpoint's overlay is absent from target memory, so that it must neither be
    // inserted nor reported as covering memory.
    bool IsOverlayAbsent(CGenericThread& thread, bool& overlayChecked,
                         handles::OverlayHandle& mapped, bool byArea) const;
    // Logs the text as a warning through the thread's target, while enabled and not invalid.
    void ReportProblem(CGenericThread& thread, const std::string& text) const;

    // The values the scripting layer reports under keys of their own.
    // range_type: 0 no range and no location mask, 1 only a location mask, 2 an address range,
    // 3 an address range with the second range flag.
    std::int32_t RangeType() const;
    // single_shot: 0 not one-shot, else 2 with the second flag and 1 without.
    std::int32_t SingleShotCode() const;
    // log: 0 no log, else 1 when only logging (no halt reported) and 2 otherwise.
    std::int32_t LogCode() const;
    // include_data_condition: a Watch Data breakpoint compares the data.
    bool IncludesDataCondition() const { return type == breakpoint_types::kWatchData; }
    // The value reported under the key enabled: wanted and not invalid.
    bool ReportedEnabled() const { return enabled && !invalid; }
    // A stop there goes to the thread's shared-library handling, which runs on: the debugger's
    // own breakpoint on the dynamic loader's notification function.
    bool IsSharedLibraryNotifier() const { return trigger_callback && !trigger_start; }
};

// One breakpoint as the thread layer lists it for the scripting layer.
struct BreakpointListEntry {
    explicit BreakpointListEntry(std::int32_t type = breakpoint_types::kCode) : request(type) {}
    BreakpointListEntry(const STPID& owner, std::uint32_t id, const CBreakpointRequest& request)
        : owner(owner), id(id), request(request) {}

    STPID owner;
    std::uint32_t id = 0;
    CBreakpointRequest request;
};

// "0x%08x" of the value: 8 digits at least, more when the value needs them.
std::string FormatHex64(std::uint64_t value);
// Evaluates an address text for the thread. An empty text receives the current value's text and
// succeeds. The error text, empty on success.
std::string EvaluateAddressText(CGenericThread& thread, std::int32_t mode, std::string& text,
                                TargetAddress& value, handles::FileHandle& file);
std::string EvaluateValueText(CGenericThread& thread, std::int32_t mode, std::string& text,
                              std::uint64_t& value);
