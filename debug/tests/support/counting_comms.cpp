#include "debug/tests/support/counting_comms.h"

#include <algorithm>

namespace xq_test {

counting_comms::counting_comms(CommsNotifier notifier)
    : CGenericCommsImpl(logger_, std::move(notifier)) {}

bool counting_comms::GetTargetStatus(const STPID&, std::uint32_t& first, std::uint32_t& second) {
    first = status;
    second = 0;
    return true;
}

bool counting_comms::ChannelDataReady(const STPID&, std::uint32_t channel, bool& ready) {
    auto found = channelBytes.find(channel);
    if (found == channelBytes.end()) {
        return false;
    }
    ready = found->second != 0;
    return true;
}

bool counting_comms::ReadChannel(const STPID&, std::uint32_t channel, std::uint32_t size,
                                 std::uint32_t& count, void* buffer, bool, std::uint32_t) {
    auto found = channelBytes.find(channel);
    if (found == channelBytes.end() || buffer == nullptr) {
        return false;
    }
    readSizes.push_back(size);
    count = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, found->second));
    found->second -= count;
    return true;
}

bool counting_comms::AcquireTarget(const STPID&) {
    ++acquisitions;
    return !acquireFails;
}

bool counting_comms::ReleaseTarget(const STPID&) {
    ++releases;
    return !releaseFails;
}

bool counting_comms::CheckTargetAvailable(const STPID&) {
    SetTargetState(stateOnCheck, 0);
    return available;
}

} // namespace xq_test
