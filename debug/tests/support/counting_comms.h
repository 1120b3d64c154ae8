#pragma once

// A comms of the tests with real session state: it counts the acquisitions and releases that
// selecting and deselecting make, answers availability as the test sets it, and holds a byte
// queue per channel. Faults are set on request.

#include "debug/comms/comms.h"
#include "foundation/log/logger_tee.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace xq_test {

class counting_comms : public CGenericCommsImpl {
public:
    explicit counting_comms(CommsNotifier notifier = CommsNotifier());

    // Faults and answers, set by the tests.
    bool acquireFails = false;
    bool releaseFails = false;
    bool available = true;
    // Written into the target state when availability is checked, as a status refresh would.
    std::int32_t stateOnCheck = 1;
    bool updateFails = false;
    std::uint32_t status = 0;
    // Bytes waiting in each channel; reads take them from the front.
    std::map<std::uint32_t, std::uint64_t> channelBytes;

    // What happened.
    int acquisitions = 0;
    int releases = 0;
    std::vector<std::uint32_t> readSizes;

    std::vector<std::string> GetDiagnosticFileList(const STPID&) override { return {}; }
    std::string GetDiagnosticFile(const STPID&, const std::string&) override { return {}; }
    std::vector<std::string> ReadSettingList(const STPID&) override { return {}; }
    void WriteSetting(const STPID&, const std::string&, const integer_variant&,
                      std::uint32_t) override {}
    integer_variant ReadSetting(const STPID&, const std::string&) override { return {}; }
    bool Inquiry(const STPID&, StatusWords&) override { return false; }
    bool ReadRegister(const STPID&, std::uint32_t, integer_variant&, std::uint32_t) override {
        return false;
    }
    bool WriteRegister(const STPID&, std::uint32_t, const integer_variant&,
                       std::uint32_t) override {
        return false;
    }
    std::vector<integer_variant> ReadRegisters(const STPID&,
                                               const std::vector<std::uint32_t>&) override {
        return {};
    }
    void WriteRegisters(const STPID&, const std::vector<std::uint32_t>&,
                        const std::vector<integer_variant>&) override {}
    bool ReadDataBuffer(const STPID&, std::uint32_t, const TargetAddress&, std::uint64_t, void*,
                        std::uint32_t, std::uint64_t&, std::uint32_t) override {
        return false;
    }
    bool WriteDataBuffer(const STPID&, std::uint32_t, const TargetAddress&, std::uint64_t,
                         const void*, std::uint32_t, std::uint64_t&, std::uint32_t) override {
        return false;
    }
    bool Reset(const STPID&, std::uint32_t) override { return false; }
    bool GetTargetStatus(const STPID&, std::uint32_t& first, std::uint32_t& second) override;
    bool Run(const STPID&, std::uint32_t, std::uint32_t, bool, const std::vector<STPID>&) override {
        return false;
    }
    bool Stop(const STPID&, bool) override { return false; }
    bool UpdateStatus(const STPID&, bool) override { return !updateFails; }
    STPID TranslateSTPID(const STPID& target) override { return target; }
    Nail::OptionMap GetProbeOptions(const VrellSerialNum&) override { return {}; }

    bool ChannelDataReady(const STPID&, std::uint32_t channel, bool& ready) override;
    bool ReadChannel(const STPID&, std::uint32_t channel, std::uint32_t size, std::uint32_t& count,
                     void* buffer, bool useTimeout, std::uint32_t timeoutMs) override;

    bool AcquireTarget(const STPID& target) override;
    bool ReleaseTarget(const STPID& target) override;
    bool CheckTargetAvailable(const STPID& target) override;

private:
    // Without members: the comms' messages go nowhere.
    zel::logger_tee logger_;
};

} // namespace xq_test
