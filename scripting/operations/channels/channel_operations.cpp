// The handler's channel operations: bytes a target exchanges with the host over the probe's
// numbered channels. Reads go through a receive buffer per target and channel, so that a block
// read can wait for its bytes while shorter reads take what is there.

#include "foundation/text/strings.h"
#include "scripting/handler/handler.h"
#include "scripting/operations/channels/channel_state.h"
#include "scripting/operations/channels/channel_transfers.h"
#include "scripting/values/any.h"
#include "scripting/values/element_list.h"

#include <chrono>
#include <thread>
#include <vector>

namespace Scripting {

namespace {

const char* const channel_argument = "ChannelNo";
const char* const not_reserved_format = "The requested channel (%d) has not been reserved.";
const char* const validate_failed_format = "Failed to %s channel %d";
const char* const read_byte_timeout_format = "Timed out whilst reading one byte from channel %d";
const char* const read_failed_format = "Failed to read from channel %d";
// The size is printed whole: a count of wide elements can ask for more than 32 bits of bytes.
const char* const block_too_big_format = "Asked for 0x%llX bytes from Channel %d : Max is 0x%X";
const char* const block_timeout_format =
    "Asked for 0x%X bytes from Channel %d : Timed out waiting for 0x%X bytes";
const char* const write_byte_failed_format = "Failed to write byte to channel %d";
const char* const write_failed_format = "Failed to write to channel %d";
const char* const write_too_big_format =
    "Error : Array too big. Tried to write 0x%X bytes to channel %d. Maximum allowed in a single "
    "write is 0x%X bytes";
const char* const endless_flush_format =
    "Error : Possible infinite flush detected : something is filling Channel %d. Please make "
    "sure all applications filling this channel have ceased before calling ChannelFlush.";

// How long the comms may wait for a transfer when they are asked to wait.
constexpr std::uint32_t transfer_timeout_ms = 5000;
// What one drain read of a flush may take, and how many non-empty reads a flush accepts.
constexpr std::uint32_t flush_read_size = 0x200000;
constexpr int flush_reads_accepted = 9;
// Channels 1 to 16 have an output kind of their own; channel 1's is the LogF kind.
constexpr std::uint32_t first_channel_output_kind = 0x10000;
constexpr int output_kind_channels = 16;

// Byte-order arguments of typed blocks.
constexpr int order_as_target = 0;
constexpr int order_swapped = 2;

// A negative number wraps to a large one, -1 to 0xFFFFFFFF, so it is left to the channel check to
// turn it down.
std::uint32_t ChannelNumber(int channel) {
    return static_cast<std::uint32_t>(channel);
}

} // namespace

// Made on the first channel operation that needs it and kept afterwards, so bytes fetched by one
// call are still there for the next.
Handler::ChannelsState& Handler::channelsState() {
    if (!channelsState_) {
        channelsState_ = std::make_shared<ChannelsState>(*registry_);
    }
    return *channelsState_;
}

// Guards the data operations and blames the ChannelNo argument through InvalidArgError.
// ChannelValidate makes the same query but raises a plain Error, so scripts can tell the two
// apart.
void Handler::CheckChannel(const STPID& target, int channel) {
    if (!registry_->targetView.ValidateChannel(target, ChannelNumber(channel))) {
        throw InvalidArgError(zel::format_text(not_reserved_format, channel), channel_argument);
    }
}

// Order 2 always swaps, and order 0 swaps when the core's configuration word is not zero. Any
// other value leaves the bytes as they are, without asking the target.
bool Handler::SwapsChannelElements(const STPID& target, int byteOrder) {
    if (byteOrder == order_swapped) {
        return true;
    }
    return byteOrder == order_as_target && registry_->targetView.GetCoreConfigWord(target) != 0;
}

// Returns 0 when all count bytes were taken, otherwise how many are still missing. On a shortfall
// the output is empty and the bytes that did arrive stay buffered for a later read.
std::uint32_t Handler::ReadChannelBytes(int channel, std::uint32_t count, std::int32_t timeout,
                                        std::vector<std::uint8_t>& bytes) {
    const ReadDeadline deadline = ReadDeadline::FromSeconds(timeout, ReadDeadline::Clock::now());
    bytes.clear();
    // The buffer can never hold this many bytes, so waiting would only run into the deadline. The
    // whole count is reported missing at once.
    if (count > ChannelBuffer::capacity) {
        return count;
    }
    for (;;) {
        ChannelBuffer& buffer =
            channelsState().buffers.For(CurrentTarget(), ChannelNumber(channel));
        // Bytes fetched earlier are used first, so a read they can satisfy causes no traffic on
        // the probe.
        if (buffer.Available() >= count) {
            bytes.resize(count);
            buffer.Take(bytes.data(), count);
            return 0;
        }
        const std::uint32_t available = ChannelDataReady(channel);
        // Going round again takes the bytes before the deadline is looked at. Data brought in by
        // the last fetch is therefore delivered even if the time has just run out, and each read
        // gets at least one fetch.
        if (available >= count) {
            continue;
        }
        if (deadline.Passed(ReadDeadline::Clock::now())) {
            // If 8 bytes were asked for and 5 are held, the answer is 3 and the 5 stay in the
            // buffer.
            return count - available;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void Handler::ChannelValidate(int channel) {
    BeginCall();
    const STPID target = CheckTarget(CurrentTarget(), true);
    if (!registry_->targetView.ValidateChannel(target, ChannelNumber(channel))) {
        throw Error(zel::format_text(validate_failed_format, "validate", channel));
    }
}

void Handler::ChannelReserve(int channel) {
    ChannelValidate(channel);
}

void Handler::ChannelRelease(int channel) {
    ChannelValidate(channel);
}

// Moves bytes from the probe into the receive buffer, and the waiting reads poll through it. The
// result is everything held, including bytes from earlier calls, not just what arrived now.
std::uint32_t Handler::ChannelDataReady(int channel) {
    BeginCall();
    const STPID target = CheckTarget(CurrentTarget(), true);
    CheckChannel(target, channel);
    ChannelBuffer& buffer = channelsState().buffers.For(target, ChannelNumber(channel));
    const std::size_t free = buffer.Free();
    // A full buffer skips the fetch, since there is no room to store anything until a script reads
    // some of it.
    if (free != 0) {
        std::vector<std::uint8_t> arrived(free);
        std::uint32_t count = 0;
        // A failed read is not raised here: the caller simply gets the count already buffered.
        if (registry_->targetView.ChannelRead(target, ChannelNumber(channel),
                                              static_cast<std::uint32_t>(free), arrived.data(),
                                              count, false, transfer_timeout_ms)) {
            // Comms never deliver more than asked; the buffer keeps what fits.
            buffer.Append(arrived.data(), std::min<std::size_t>(count, free));
        }
    }
    return static_cast<std::uint32_t>(buffer.Available());
}

int Handler::ChannelRead(int channel) {
    std::vector<std::uint8_t> bytes;
    // A shortage has to be raised rather than returned, because each value from 0 to 255 is a
    // possible byte.
    if (ReadChannelBytes(channel, 1, 0, bytes) != 0) {
        throw Error(zel::format_text(read_byte_timeout_format, channel));
    }
    return bytes[0];
}

std::string Handler::ChannelReadString(int channel) {
    // The count comes first, so the read below asks for exactly what is already buffered and need
    // not wait. An idle channel gives an empty string, not an error.
    const std::uint32_t available = ChannelDataReady(channel);
    if (available == 0) {
        return std::string();
    }
    std::vector<std::uint8_t> bytes;
    if (ReadChannelBytes(channel, available, 0, bytes) != 0) {
        throw Error(zel::format_text(read_failed_format, channel));
    }
    return std::string(bytes.begin(), bytes.end());
}

Any Handler::ChannelReadBlock(int channel, const Any& count) {
    return ChannelReadBlock(channel, count, 1, 0, order_as_target);
}

Any Handler::ChannelReadBlock(int channel, const Any& count, int kind) {
    return ChannelReadBlock(channel, count, kind, 0, order_as_target);
}

Any Handler::ChannelReadBlock(int channel, const Any& count, int kind, int timeout) {
    return ChannelReadBlock(channel, count, kind, timeout, order_as_target);
}

// The arguments are checked before any byte is taken, so a refused call loses no data. The
// connection object lives until the method returns and so spans the whole wait.
Any Handler::ChannelReadBlock(int channel, const Any& count, int kind, int timeout, int byteOrder) {
    BeginCall();
    const STPID target = CheckTarget(CurrentTarget(), true);
    std::unique_ptr<CVORN::ScopedConnection> connection;
    ConnectOrRaise(connection, target);
    CheckElementType(kind);
    CheckChannel(target, channel);
    const std::uint32_t elements = ToUInt32(count, target);
    const std::uint32_t elementSize = ElementTypeSize(kind);
    // Kept in 64 bits until the limit is checked: 0x40000000 elements of 4 bytes make 0x100000000,
    // which would become 0 in 32 bits and pass for an empty request.
    const std::uint64_t size = BlockByteCount(elements, elementSize);
    if (size > channel_read_limit) {
        throw Error(zel::format_text(block_too_big_format, static_cast<unsigned long long>(size),
                                     channel, channel_read_limit));
    }
    if (size == 0) {
        return Any::MakeList({});
    }
    const auto byteCount = static_cast<std::uint32_t>(size);
    std::vector<std::uint8_t> bytes;
    const std::uint32_t missing = ReadChannelBytes(channel, byteCount, timeout, bytes);
    if (missing != 0) {
        // With timeout 0 the call is a poll, so too few bytes give an empty list and remain
        // buffered. Any other timeout makes the shortage an error that states how many bytes were
        // missing.
        if (timeout == 0) {
            return Any::MakeList({});
        }
        throw Error(zel::format_text(block_timeout_format, byteCount, channel, missing));
    }
    if (SwapsChannelElements(target, byteOrder)) {
        SwapElementBytes(bytes, elementSize);
    }
    return ListFromMemoryBlock(bytes.data(), elements, kind);
}

void Handler::ChannelWrite(int channel, std::uint8_t value) {
    BeginCall();
    const STPID target = CheckTarget(CurrentTarget(), true);
    CheckChannel(target, channel);
    std::uint32_t written = 0;
    const bool sent = registry_->targetView.ChannelWrite(target, ChannelNumber(channel), 1, &value,
                                                         written, false, transfer_timeout_ms);
    // Both results count: the transfer can report success and still have written nothing.
    if (!sent || written != 1) {
        throw Error(zel::format_text(write_byte_failed_format, channel));
    }
    RefreshStatus(target, false);
}

void Handler::ChannelWriteString(int channel, const std::string& text) {
    BeginCall();
    const STPID target = CheckTarget(CurrentTarget(), true);
    CheckChannel(target, channel);
    std::uint32_t written = 0;
    const bool sent = registry_->targetView.ChannelWrite(
        target, ChannelNumber(channel), static_cast<std::uint32_t>(text.size()), text.data(),
        written, false, transfer_timeout_ms);
    // A partly sent string is raised as a failure, without saying how much went out. The status
    // refresh below is reached only after a complete write.
    if (!sent || written != text.size()) {
        throw Error(zel::format_text(write_failed_format, channel));
    }
    RefreshStatus(target, false);
}

int Handler::ChannelWriteBlock(const Any& data, int channel) {
    return ChannelWriteBlock(data, channel, 1, order_as_target);
}

int Handler::ChannelWriteBlock(const Any& data, int channel, int kind) {
    return ChannelWriteBlock(data, channel, kind, order_as_target);
}

int Handler::ChannelWriteBlock(const Any& data, int channel, int kind, int byteOrder) {
    BeginCall();
    const STPID target = CheckTarget(CurrentTarget(), true);
    CheckElementType(kind);
    CheckChannel(target, channel);
    const std::string packed = MemoryBlockFromList(data, kind);
    // An empty list ends here with 0, before anything is sent.
    if (packed.empty()) {
        return 0;
    }
    if (packed.size() > channel_write_limit) {
        throw Error(zel::format_text(write_too_big_format, static_cast<unsigned>(packed.size()),
                                     channel, channel_write_limit));
    }
    // Swapping works in place, so the packed text is copied into a byte vector first.
    std::vector<std::uint8_t> bytes(packed.begin(), packed.end());
    if (SwapsChannelElements(target, byteOrder)) {
        SwapElementBytes(bytes, ElementTypeSize(kind));
    }
    std::uint32_t written = 0;
    const bool sent = registry_->targetView.ChannelWrite(target, ChannelNumber(channel),
                                                         static_cast<std::uint32_t>(bytes.size()),
                                                         bytes.data(), written, false, 0);
    RefreshStatus(target, false);
    // Unlike the byte and string writes, a short or failed transfer is not raised. The caller gets
    // the number of bytes written, not elements, and has to compare it with what was sent.
    return sent ? static_cast<int>(written) : 0;
}

void Handler::ChannelFlush(int channel) {
    BeginCall();
    const STPID target = CheckTarget(CurrentTarget(), true);
    CheckChannel(target, channel);
    // Bytes already fetched are dropped first, then the loop drains what the target still has.
    // Without this, a read after the flush could return old data.
    channelsState().buffers.For(target, ChannelNumber(channel)).Clear();
    std::vector<std::uint8_t> scratch(flush_read_size);
    for (int reads = 0;; ++reads) {
        std::uint32_t count = 0;
        // A failed read ends the flush quietly, just as an empty one does.
        if (!registry_->targetView.ChannelRead(target, ChannelNumber(channel), flush_read_size,
                                               scratch.data(), count, false, transfer_timeout_ms) ||
            count == 0) {
            return;
        }
        // reads holds the number of earlier non-empty reads, so nine are accepted and the tenth
        // raises. Without the limit, a target that keeps writing would hold the script here for
        // good.
        if (reads == flush_reads_accepted) {
            throw Error(zel::format_text(endless_flush_format, channel));
        }
    }
}

void Handler::ChannelSetCallback(int channel, const Any& callback) {
    BeginCall();
    const STPID target = CheckTarget(CurrentTarget(), true);
    // Only channels 1 to 16 have an output kind; any other number would shift it out of range.
    if (channel < 1 || channel > output_kind_channels) {
        throw InvalidArgError(zel::format_text(not_reserved_format, channel), channel_argument);
    }
    // Each channel has one bit: channel 1 gives 0x10000 and channel 16 gives 0x80000000, the top
    // bit of the 32-bit kind.
    RegisterWriter(target, first_channel_output_kind << (channel - 1), callback);
}

} // namespace Scripting
