#pragma once

// What a caller asks of a program load: the file, the parts of it to put on the target, how to
// open it, and what to do with the target once the program is there.

#include <cstdint>
#include <string>

// Request bits that the load reads; the callers keep other bits of their own in the same word.
namespace download_request {
// Write the binary image (and with it: reset, entry point, command line, post-load action).
constexpr std::uint32_t kBinary = 0x1;
constexpr std::uint32_t kSymbols = 0x2;
// A thread that loads programs itself is asked to load even without kBinary.
constexpr std::uint32_t kTargetLoad = 0x4;
// No worker thread, the program-file state is kept and the target is not prepared.
constexpr std::uint32_t kSynchronous = 0x8;
// Keep the program file already open when it has a name.
constexpr std::uint32_t kKeepOpenFile = 0x10;
// Target-side load: the second option handed to the thread is the inverse of this bit.
constexpr std::uint32_t kTargetLoadOption = 0x40;
constexpr std::uint32_t kIncludeBss = 0x80;
constexpr std::uint32_t kGapFilling = 0x2000;
constexpr std::uint32_t kVerify = 0x4000;
constexpr std::uint32_t kCheckSections = 0x8000;
// The instruction-set mode selected on the thread after a load (passed unshifted).
constexpr std::uint32_t kIsaModeMask = 0x0f000000;
} // namespace download_request

// Post-load actions of a request.
namespace post_load_action {
constexpr std::int32_t kInitialise = 0;
constexpr std::int32_t kInitialiseAndRun = 1;
constexpr std::int32_t kRunToLocation = 2;
// The worker posts the stop states once the image is written.
constexpr std::int32_t kRunWithoutSymbols = 3;
constexpr std::int32_t kNone = 4;
} // namespace post_load_action

class CDownLoadRequest {
public:
    std::string path;
    std::uint32_t flags = 0;
    // Copied into the context and handed to the program file when it is opened.
    std::uint8_t debugInfoOption = 0;
    std::uint8_t overlaySupport = 0;
    // Section addresses from segment load addresses.
    std::uint8_t loadAddresses = 0;
    // Given to the thread's file server after a successful load, and the argument text of a
    // target-side load.
    std::string commandLine;
    // 0 no reset, 2 hard reset, any other value soft reset.
    std::int32_t resetKind = 0;
    std::int32_t postLoadAction = post_load_action::kNone;
    // The location expression of post-load action 2.
    std::string runToLocation;
    // Seconds; stored as the context's program-file time stamp.
    std::int32_t fileTime = 0;
    // Non-zero: write the load log file.
    std::int32_t writeLoadLog = 0;
};
