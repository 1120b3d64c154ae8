#include "debug/breakpoints/breakpoint_request.h"

#include "debug/targets/breakpoint_log_text.h"
#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"
#include "foundation/log/logger.h"
#include "library/message_catalogue.h"

#include <boost/format.hpp>

namespace {

const char* const kNotAnAddress = "Must be a non-negative integral value";

std::string Format2(msg::Number message, const std::string& a, const std::string& b) {
    return FormatMessage2(Messages[message], a, b);
}

std::string Format3(msg::Number message, const std::string& a, const std::string& b,
                    const std::string& c) {
    return FormatMessage3(Messages[message], a, b, c);
}

// Evaluates text for the thread; the error text, empty with value and file set on success.
std::string EvaluateNumber(CGenericThread& thread, std::int32_t mode, const std::string& text,
                           std::uint64_t& value, handles::FileHandle& file) {
    const BreakpointTextValue outcome = EvaluateBreakpointText(thread, text, mode);
    if (!outcome.error.empty()) {
        return outcome.error;
    }
    if (!outcome.nonNegative) {
        return kNotAnAddress;
    }
    value = outcome.number;
    file = outcome.file;
    return std::string();
}

} // namespace

CBreakpointRequest::CBreakpointRequest(std::int32_t type, bool threadGroup)
    : thread_group(threadGroup), type(type), message_box(type != breakpoint_types::kCode) {}

std::string FormatHex64(std::uint64_t value) {
    return (boost::format("0x%08x") % value).str();
}

std::string EvaluateAddressText(CGenericThread& thread, std::int32_t mode, std::string& text,
                                TargetAddress& value, handles::FileHandle& file) {
    if (text.empty()) {
        text = value.ToString();
        return std::string();
    }
    std::uint64_t number = 0;
    handles::FileHandle valueFile = handles::NullFileHandle();
    std::string error = EvaluateNumber(thread, mode, text, number, valueFile);
    if (error.empty()) {
        value = TargetAddress(number, thread.addressKind());
        file = valueFile;
    }
    return error;
}

std::string EvaluateValueText(CGenericThread& thread, std::int32_t mode, std::string& text,
                              std::uint64_t& value) {
    if (text.empty()) {
        text = FormatHex64(value);
        return std::string();
    }
    handles::FileHandle file = handles::NullFileHandle();
    return EvaluateNumber(thread, mode, text, value, file);
}

void CBreakpointRequest::ReportProblem(CGenericThread& thread, const std::string& text) const {
    if (!enabled || invalid) {
        return;
    }
    zel::logger* logger = thread.MessageLogger();
    if (logger != nullptr) {
        logger->log(zel::log_level::warning, std::string(), text);
    }
}

bool CBreakpointRequest::Resolve(CGenericThread& thread) {
    bool ok = true;
    // Source location.
    if (is_source && location_expression.empty()) {
        location_text = source_file + ":" + std::to_string(source_line);
        location_expression = location_text;
    }
    // Start address.
    handles::FileHandle file = handles::NullFileHandle();
    TargetAddress start = address;
    std::string error =
        EvaluateAddressText(thread, location_expression_kind, location_expression, start, file);
    if (!error.empty()) {
        address = TargetAddress(0, thread.addressKind());
        ok = false;
        ReportProblem(thread, Format2(msg::kInvalidLocation, location_expression, error));
    } else {
        address = start;
        if (is_source) {
            source_file_handle = file;
        }
    }
    // Range end.
    TargetAddress end = range_end.kind != TargetAddress::kind_unset
                            ? range_end
                            : TargetAddress(0, thread.addressKind());
    handles::FileHandle endFile = handles::NullFileHandle();
    error = EvaluateAddressText(thread, location_expression_kind, range_end_address, end, endFile);
    if (!error.empty()) {
        range_end = TargetAddress(0, thread.addressKind());
        ok = false;
        ReportProblem(thread, Format2(msg::kInvalidLocation, range_end_address, error));
    } else {
        range_end = end;
    }
    if (!is_source) {
        location_text = address.ToString();
    }
    if (is_range) {
        const bool swapped = address.kind != range_end.kind ? range_end.kind < address.kind
                                                            : range_end.value < address.value;
        if (swapped) {
            std::swap(address, range_end);
        }
    }
    // Location mask.
    error = EvaluateValueText(thread, 0, location_mask, location_mask_value);
    if (!error.empty()) {
        if (ok) {
            ReportProblem(thread, Format3(msg::kInvalidAddressMask, location_expression,
                                          location_mask, error));
        }
        ok = false;
    }
    if (type == breakpoint_types::kWatchData || type == breakpoint_types::kWatchRange) {
        error = EvaluateValueText(thread, data_expression_kind, data_expression, data_value);
        if (!error.empty()) {
            if (ok) {
                ReportProblem(thread, Format3(type == breakpoint_types::kWatchRange
                                                  ? msg::kInvalidRangeEnd
                                                  : msg::kInvalidWatchData,
                                              location_expression, data_expression, error));
            }
            ok = false;
        }
        error = EvaluateValueText(thread, 0, data_mask, data_mask_value);
        if (!error.empty()) {
            if (ok) {
                ReportProblem(
                    thread, Format3(msg::kInvalidWatchMask, location_expression, data_mask, error));
            }
            ok = false;
        }
        // A Watch Range runs from the resolved start address to its end value: an end below
        // the start watches nothing.
        if (type == breakpoint_types::kWatchRange && ok && data_value < address.value) {
            ReportProblem(thread,
                          Format2(msg::kRangeStartAfterEnd, location_expression, data_expression));
            ok = false;
        }
    } else {
        if (data_expression.empty()) {
            data_expression = FormatHex64(data_value);
        }
        if (data_mask.empty()) {
            data_mask = FormatHex64(data_mask_value);
        }
    }
    data_value_text = FormatHex64(data_value);
    if (!ok) {
        invalid = true;
    }
    return ok;
}

bool CBreakpointRequest::IsOverlayAbsent(CGenericThread& thread, bool& overlayChecked,
                                         handles::OverlayHandle& mapped, bool byArea) const {
    overlayChecked = false;
    if (!in_overlayed_area) {
        return false;
    }
    ProgramFileContainer* files = thread.GetOverlayProgramFile();
    ProgramFileContext* context = thread.GetProgramFileContext();
    if (files == nullptr || context == nullptr || !context->UsesOverlays()) {
        return true;
    }
    mapped = files->LoadedOverlayIn(overlay_area);
    if (byArea) {
        // The overlay is checked when the one mapped in the area is not loaded.
        overlayChecked = mapped == handles::NullOverlayHandle();
    } else {
        overlayChecked = mapped != handles::NullOverlayHandle();
    }
    if (!overlayChecked) {
        return true;
    }
    return any_overlay ? mapped == handles::NullOverlayHandle() : mapped != overlay;
}

std::int32_t CBreakpointRequest::RangeType() const {
    if (is_range) {
        return range_flag ? 3 : 2;
    }
    return location_mask_value != 0 ? 1 : 0;
}

std::int32_t CBreakpointRequest::SingleShotCode() const {
    if (!single_shot) {
        return 0;
    }
    return single_shot_second ? 2 : 1;
}

std::int32_t CBreakpointRequest::LogCode() const {
    if (!log) {
        return 0;
    }
    return log_second ? 1 : 2;
}
