/*
 * Reaches into a thread's memory for the file server and reports through the target's notifier.
 * ReadTarget and WriteTarget give reads and writes the same access options; ReadTargetString turns
 * bytes into text on top of the read, and MapTargetPath turns that text into a host path with the
 * target's settings. Failures leave the string and path functions as exceptions, except that
 * ReadTargetStringOrEmpty answers a std::runtime_error with an empty text.
 */
#include "debug/semihosting/file_server_request.h"

#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/thread_memory.h"
#include "foundation/text/strings.h"
#include "library/message_catalogue.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

namespace file_server {

namespace {

MemoryAccessOptions AccessOptions() {
    MemoryAccessOptions options;
    options.requestFlags = 0;
    options.modeFlags = 0;
    options.width = 4;
    options.masking = 1;
    return options;
}

} // namespace

MemoryAccessResults ReadTarget(CGenericThread& thread, const TargetAddress& address,
                               std::uint64_t size, void* buffer) {
    return thread.ReadMemoryChecked(address, size, buffer, AccessOptions());
}

MemoryAccessResults WriteTarget(CGenericThread& thread, const TargetAddress& address,
                                std::uint64_t size, const void* data) {
    return thread.WriteMemoryChecked(address, size, data, AccessOptions());
}

// Compares distances from the last address instead of adding, so no sum can wrap. In a 32-bit
// space 0xFFFFFFF0 with 16 bytes fits, since 15 > 15 is false, while 17 bytes pass the end. Length
// 0 leaves early because length - 1 would wrap.
bool PassesAddressSpaceEnd(const TargetAddress& address, std::uint64_t length) {
    if (length == 0) {
        return false;
    }
    const std::uint64_t last = address.kind == TargetAddress::kind_32
                                   ? std::uint64_t(std::numeric_limits<std::uint32_t>::max())
                                   : std::numeric_limits<std::uint64_t>::max();
    // The first test guards the second: a value above last would make last - address.value wrap to
    // a huge distance.
    return address.value > last || length - 1 > last - address.value;
}

std::string ReadTargetString(CGenericThread& thread, const TargetAddress& address,
                             std::uint32_t maximum) {
    if (maximum > kMaxPathLength) {
        throw FileServerError(
            zel::format_text("Path length %u is above the limit of %u", maximum, kMaxPathLength),
            ENAMETOOLONG);
    }
    const std::uint32_t size = maximum == 0 ? kMaxPathLength : maximum;
    // One zeroed byte beyond the read keeps strlen inside the buffer when the text fills all of
    // size.
    std::vector<char> buffer(size + 1, '\0');
    const MemoryAccessResults results = ReadTarget(thread, address, size, buffer.data());
    if (results.AllSucceeded() && !results.empty()) {
        return std::string(buffer.data(), std::strlen(buffer.data()));
    }
    // A default-length read may run into memory that is not there past a short text.
    if (maximum == 0 && !results.empty() && results[0].code == Successful &&
        std::none_of(results.begin(), results.end(), [](const MemoryAccessResult& r) {
            // Unmapped memory past the text is tolerated; another hard failure still makes the
            // whole read fail.
            return IsHardFailureCode(r.code) && r.code != NotMapped;
        })) {
        // The search stops where the first piece ends, because the buffer's own zero padding would
        // otherwise pass for a NUL.
        const std::size_t read = std::min<std::uint64_t>(results[0].length, size);
        const auto end = buffer.begin() + static_cast<std::ptrdiff_t>(read);
        const auto nul = std::find(buffer.begin(), end, '\0');
        if (nul != end) {
            return std::string(buffer.begin(), nul);
        }
    }
    throw std::runtime_error(
        (MessageFormat(Messages[msg::kReadArgumentFailed]) % results.FailureText()).str());
}

std::string ReadTargetStringOrEmpty(CGenericThread& thread, const TargetAddress& address,
                                    std::uint32_t maximum) {
    try {
        return ReadTargetString(thread, address, maximum);
    } catch (const std::runtime_error&) {
        return std::string();
    }
}

FileServerPaths MapTargetPath(CGenericThread& thread, const TargetAddress& address,
                              std::uint32_t maximum) {
    std::string text = ReadTargetString(thread, address, maximum);
    if (text.empty()) {
        throw FileServerError("Invalid path specified", ENOENT);
    }
    std::replace(text.begin(), text.end(), '\n', ' ');
    const FileServerSettings& settings = thread.target()->GetFileServerSettings();
    // An empty root switches the escape check off, so the path is then resolved as written.
    return ResolveFileServerPath(settings.root, settings.currentDirectory, text,
                                 !settings.root.empty(), '/');
}

void Output(CGenericThread& thread, std::uint32_t channel, const std::string& text) {
    CGenericTarget* target = thread.target();
    if (target != nullptr && target->GetNotifier() != nullptr) {
        target->GetNotifier()->Output(thread.id(), channel, text);
    }
}

void Trace(CGenericThread& thread, const std::string& text) {
    CGenericTarget* target = thread.target();
    if (target != nullptr && target->GetFileServerSettings().verbose) {
        Output(thread, kVerbose, text + "\n");
    }
}

} // namespace file_server
