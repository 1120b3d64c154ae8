#include "debug/threads/file_server.h"

#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"
#include "foundation/text/strings.h"

#include <strings.h>

bool FileServer::PositionOrder::operator()(const AssertPosition& a, const AssertPosition& b) const {
    const int files = strcasecmp(a.first.c_str(), b.first.c_str());
    return files != 0 ? files < 0 : a.second < b.second;
}

void FileServer::StorePendingRequest(const FileServerRequest& request) {
    pending_ = std::make_unique<FileServerRequest>(request);
}

void FileServer::SuppressAssert(CGenericThread& thread, const AssertPosition& position) {
    thread.GetBreakpointThread().GetFileServer().suppressedAsserts_.insert(position);
}

bool FileServer::IsAssertSuppressed(CGenericThread& thread, const AssertPosition& position) {
    return thread.GetBreakpointThread().GetFileServer().suppressedAsserts_.count(position) != 0;
}

void FileServer::SuppressAssertAddress(CGenericThread& thread, const TargetAddress& address) {
    thread.GetBreakpointThread().GetFileServer().suppressedAssertAddresses_.insert(address);
}

bool FileServer::IsAssertAddressSuppressed(CGenericThread& thread, const TargetAddress& address) {
    return thread.GetBreakpointThread().GetFileServer().suppressedAssertAddresses_.count(address) !=
           0;
}

void FileServer::ClearSuppressedAsserts(CGenericThread& thread) {
    FileServer& owner = thread.GetBreakpointThread().GetFileServer();
    owner.suppressedAsserts_.clear();
    owner.suppressedAssertAddresses_.clear();
}

bool FileServer::HasSuppressedAsserts(CGenericThread& thread) {
    const FileServer& owner = thread.GetBreakpointThread().GetFileServer();
    return !owner.suppressedAsserts_.empty() || !owner.suppressedAssertAddresses_.empty();
}

std::string FileServer::AssertPositionText(const AssertPosition& position) {
    return position.first + zel::format_text(":%d", position.second);
}

namespace {

void Put16(std::vector<std::uint8_t>& block, std::size_t offset, std::uint64_t value, bool swap) {
    const auto low = static_cast<std::uint8_t>(value);
    const auto high = static_cast<std::uint8_t>(value >> 8);
    block[offset] = swap ? high : low;
    block[offset + 1] = swap ? low : high;
}

void Put32(std::vector<std::uint8_t>& block, std::size_t offset, std::uint64_t value, bool swap) {
    for (std::size_t n = 0; n < 4; ++n) {
        const auto byte = static_cast<std::uint8_t>(value >> (8 * n));
        block[offset + (swap ? 3 - n : n)] = byte;
    }
}

} // namespace

void FileServer::EncodeStatBlock(const struct stat& status, bool swap,
                                 std::vector<std::uint8_t>& block) {
    block.assign(kStatBlockSize, 0);
    Put16(block, 0, static_cast<std::uint64_t>(status.st_dev), swap);
    Put16(block, 2, static_cast<std::uint64_t>(status.st_ino), swap);
    Put32(block, 4, static_cast<std::uint64_t>(status.st_mode), swap);
    Put16(block, 8, static_cast<std::uint64_t>(status.st_nlink), swap);
    Put16(block, 10, static_cast<std::uint64_t>(status.st_uid), swap);
    Put16(block, 12, static_cast<std::uint64_t>(status.st_gid), swap);
    Put16(block, 14, static_cast<std::uint64_t>(status.st_rdev), swap);
    Put32(block, 16, static_cast<std::uint64_t>(status.st_size), swap);
    Put32(block, 20, static_cast<std::uint64_t>(status.st_atime), swap);
    Put32(block, 28, static_cast<std::uint64_t>(status.st_mtime), swap);
    Put32(block, 36, static_cast<std::uint64_t>(status.st_ctime), swap);
}

void FileServer::ForwardChannelText(CGenericThread& thread) {
    for (;;) {
        const std::string text = thread.ReadChannelText(1);
        if (text.empty()) {
            return;
        }
        CGenericTarget* target = thread.target();
        TargetNotifier* notifier = target != nullptr ? target->GetNotifier() : nullptr;
        for (std::size_t at = 0; at < text.size() && notifier != nullptr; at += kForwardPieceSize) {
            notifier->Output(thread.id(), kForwardedTextChannel,
                             text.substr(at, kForwardPieceSize));
        }
    }
}
