#pragma once

// The texts of the access facade: its error messages, the names of its child loggers and of its
// debugger settings. Each text lives here only.

namespace facade_texts {

// boost::format texts; %s is the identifier's printed form.
constexpr const char* kInvalidTargetIdentifier = "Invalid Target Identifier: %s";
constexpr const char* kTargetInvalid = "Target invalid : %s";
constexpr const char* kNoDebuggerSetting = "No debugger setting with the name %s";

// The child loggers of the facade's logger tee.
constexpr const char* kCommsLogger = "comms";
constexpr const char* kTargetLogger = "target";
constexpr const char* kScanLogger = "scan";

// The debugger setting present from the start, and its first value.
constexpr const char* kReadCodeDataFromPFileMode = "ReadCodeDataFromPFileMode";
constexpr int kReadCodeDataFromPFileModeDefault = 1;

// The thread view's register reads: the message before the unknown names (joined by ", ") and
// the argument the error names.
constexpr const char* kInvalidRegisterNames = "Invalid register names : ";
constexpr const char* kRegisterNamesArgument = "RegisterNames";
constexpr const char* kRegisterNameSeparator = ", ";

// A change of the trace configuration words of a thread whose target keeps none.
constexpr const char* kNoTraceConfiguration = "The target keeps no trace configuration words";

} // namespace facade_texts
