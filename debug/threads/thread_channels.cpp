#include "debug/threads/thread_channels.h"

#include "debug/threads/generic_thread.h"

#include <algorithm>
#include <vector>

namespace {
constexpr std::uint32_t kChannelTimeoutMs = 5000;
}

std::uint32_t ChannelEventCode(std::uint32_t channel) {
    return 0x10000u << (channel - 1);
}

void CGenericThread::AddChannelListener(std::uint32_t channel,
                                        const std::shared_ptr<ChannelListener>& listener) {
    channelListeners_[channel].insert(listener);
}

void CGenericThread::RemoveChannelListener(std::uint32_t channel,
                                           const std::shared_ptr<ChannelListener>& listener) {
    auto found = channelListeners_.find(channel);
    if (found != channelListeners_.end()) {
        found->second.erase(listener);
    }
}

std::string CGenericThread::ReadChannelText(std::uint32_t channel) {
    std::vector<char> buffer(kChannelReadSize, '\0');
    bool ready = false;
    if (!comms_->ChannelDataReady(id_, channel, ready) || !ready) {
        return {};
    }
    std::uint32_t count = 0;
    if (!comms_->ReadChannel(id_, channel, kChannelReadSize, count, buffer.data(), false,
                             kChannelTimeoutMs)) {
        return {};
    }
    // The comms' count is not trusted past the buffer.
    const auto end = buffer.begin() + std::min(count, kChannelReadSize);
    std::string text;
    std::copy_if(buffer.begin(), end, std::back_inserter(text), [](char c) { return c != '\0'; });
    return text;
}

void CGenericThread::PollChannelListeners() {
    for (const auto& entry : channelListeners_) {
        if (entry.second.empty()) {
            continue;
        }
        const std::uint32_t code = ChannelEventCode(entry.first);
        // A copy, so that a listener may remove itself while being told.
        const std::set<std::shared_ptr<ChannelListener>> listeners = entry.second;
        for (std::uint32_t reads = 0; reads < kChannelReadsPerPoll; ++reads) {
            const std::string text = ReadChannelText(entry.first);
            if (text.empty()) {
                break;
            }
            for (const auto& listener : listeners) {
                listener->OnChannelText(id_, code, text);
            }
        }
    }
}

bool CGenericThread::DrainChannel(std::uint32_t channel, std::uint64_t limit) {
    return comms_->DrainChannel(id_, channel, limit);
}

void CGenericThread::CacheOperation(std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                    std::uint32_t d, std::uint32_t e) {
    comms_->CacheOperation(id_, a, b, c, d, e);
}

std::vector<std::uint32_t> CGenericThread::GetTCs() {
    return comms_->GetTCs(id_);
}

void CGenericThread::SetActiveTc(std::uint32_t tc) {
    comms_->SetActiveTc(id_, tc);
}

void CGenericThread::BindTC(std::uint32_t tc, std::uint64_t word) {
    comms_->BindTC(id_, tc, word);
}

Nail::TlbEntry CGenericThread::ReadTLB(std::uint32_t index, std::uint32_t guest) {
    return comms_->ReadTLB(id_, index, guest);
}

void CGenericThread::WriteTLB(std::uint32_t index, std::uint32_t guest,
                              const Nail::TlbEntry& entry) {
    comms_->WriteTLB(id_, index, guest, entry);
}

bool CGenericThread::StartProgram(const std::string& program,
                                  const std::vector<std::string>& arguments, bool first,
                                  bool second, StartedProgram& started) {
    return comms_->StartProgram(id_, program, arguments, first, second, started);
}

VersionRecord CGenericThread::GetOSVersion() {
    return comms_->GetOSVersion();
}

void CGenericThread::SetABI(std::uint32_t abiCode) {
    if (abiCode == abi_ && abiPending_ == 0) {
        return;
    }
    abiPending_ = 0;
    abi_ = abiCode;
    ApplyABI(abiCode);
}

void CGenericThread::SetExecutionMode(std::uint32_t first, std::uint32_t second) {
    if (executionMode_[0] == first && executionMode_[1] == second) {
        return;
    }
    executionMode_[0] = first;
    executionMode_[1] = second;
    OnRegisterNamingChanged();
}

void CGenericThread::ApplyABI(std::uint32_t) {}

void CGenericThread::OnRegisterNamingChanged() {}

bool CGenericThread::GetSingleStepOption(std::uint8_t& out) {
    if (description_.processorType == kGdbServer || HasStub(*osInfo_)) {
        out = 0;
        return false;
    }
    out = modelFlag_;
    bool hardware = false;
    bool software = false;
    GetSingleStepSupport(hardware, software);
    return software;
}
