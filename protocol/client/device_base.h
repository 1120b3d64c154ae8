#pragma once

// The part of a connected probe that both protocol dialects share: the exchange of one command
// under the device lock (numbering, retries within the command time-out, logging, typed
// errors), the command time-out scaled to the JTAG clock, the caches of core configurations and
// channel readiness, and the procedures the dialects build on: firmware download, setting value
// coding, registers by context, name and index, channel transfers and an emulated
// read-modify-write of memory.

#include "foundation/numbers/basic_accessor.h"
#include "protocol/client/command_logger.h"
#include "protocol/client/device.h"
#include "protocol/client/device_services.h"
#include "protocol/client/device_transport.h"
#include "protocol/client/register_value_block.h"
#include "protocol/errors/error.h"
#include "protocol/messages/channel_commands.h"
#include "protocol/messages/command_base.h"
#include "protocol/messages/memory_transfer.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Nail {

// The probe target: SoC 0, core 0, thread 0, no thread context.
inline TargetSelector ProbeTarget() {
    return TargetSelector(0, 0, 0, -1);
}

// JTAG clock codes index the TCK rates 20 MHz, 10 MHz, ... 156 kHz (0 to 7).
// The rate of a code in kHz; codes above 7 count as 7.
uint32_t TckRateKHz(uint32_t code);
// The code of the fastest rate not above the request (20000 kHz at most); 7 below 156 kHz.
uint32_t JtagClockCode(uint32_t khz);
// Whether the probe has a JTAG clock: its "JTAG Clock" setting holds a code (kinds 0 to 3) or
// a rate in Hz (kinds 13 to 15).
bool HasJtagClockCode(const VrellSerialNum& identifier);
bool HasJtagClockHz(const VrellSerialNum& identifier);
// The clock in kHz that the settings give ("JTAG Clock", names compared without regard to
// case); 0 for a probe without a JTAG clock.
uint32_t JtagClockKHz(const VrellSerialNum& identifier, const SettingMap& settings);
// The value to write into "JTAG Clock" for a clock in kHz.
uint32_t JtagClockSettingValue(const VrellSerialNum& identifier, uint32_t khz);
// The command time-out in microseconds for a clock and a "Timeout Scale": 3 s times the scale
// over 50 times 1250 kHz over the clock, at least 3 s; 30 s for a probe without a JTAG clock.
// Computed in 64 bits; a product beyond them holds the largest time-out.
uint64_t ScaledCommandTimeout(const VrellSerialNum& identifier, uint32_t khz, uint64_t scale);

// The setting names and texts the base uses.
extern const char* const kJtagClockSetting;
extern const char* const kTimeoutScaleSetting;
extern const char* const kNoSuitableReplyText;

class DeviceBase : public IDevice {
public:
    // The command logger writes the transaction log for the connection's probe; a test may hand
    // in one of its own.
    DeviceBase(std::shared_ptr<DeviceTransport> transport, zel::logger& logger,
               std::shared_ptr<CommandLogger> command_logger = nullptr);
    ~DeviceBase() override;

    std::string GetTransportName() override;
    const CapabilityMap& GetCapabilities() override { return capabilities_; }
    bool HasTimedOut() override;
    uint64_t RepliesReceived() override;
    bool IsRebooting() override;
    const OptionMap& GetOptions() override;
    OptionMap& GetOptionsMutable() override;
    void CopyOptionsFrom(const std::shared_ptr<IDevice>& other) override;
    zel::ip_address GetAddress() override;
    void UpdateTimeoutScale(zel::progress& progress) override;
    void ScaledTimeout(const SettingMap& settings, zel::progress& progress) override;

    void ClearCoreConfigCache() override;
    void ForgetCoreConfig(const TargetSelector& target) override;
    CoreConfig GetCoreConfig(const TargetSelector& target) override;

    void ReadRegister(const TargetSelector& target, uint32_t context, uint32_t byte_count,
                      std::vector<integer_variant>& destination, uint32_t abi) override;
    void WriteRegister(const TargetSelector& target, uint32_t context, uint32_t byte_count,
                       const std::vector<integer_variant>& source, uint32_t abi) override;
    SettingMap ReadRegisterByName(const TargetSelector& target, uint32_t abi,
                                  const std::string& context_name) override;
    void WriteRegisterByName(const TargetSelector& target, uint32_t abi,
                             const std::string& context_name, const SettingMap& values) override;
    void WriteRegistersByIndex(const TargetSelector& target, const std::vector<uint32_t>& ids,
                               const std::vector<integer_variant>& values, uint32_t abi) override;
    std::vector<integer_variant> ReadRegistersByIndex(const TargetSelector& target,
                                                      const std::vector<uint32_t>& ids,
                                                      uint32_t abi) override;
    ReadModWriteResult ReadModWriteRegistersByIndex(const TargetSelector& target,
                                                    const std::vector<uint32_t>& ids,
                                                    uint64_t value, uint64_t mask,
                                                    const ReadModWriteOptions& options,
                                                    uint32_t abi) override;

    // Raises 0x110003 for channel 256 or above.
    uint32_t CheckChannelNumber(const TargetSelector& target, uint32_t channel) override;
    bool GetChannelStatus(const TargetSelector& target, uint32_t channel) override;
    bool HasChannelBitmap() override;
    void StoreChannelBitmap(const TargetSelector& target, const uint8_t* bitmap,
                            uint32_t count) override;

    void ExpectError(uint32_t number) override;
    void ClearExpectedErrors() override;

    virtual uint64_t GetCommandTimeout();
    virtual void SetCommandTimeout(uint64_t microseconds);
    virtual uint32_t MaxTransmitPayload() = 0;
    virtual uint32_t MaxReceivePayload() = 0;
    // ExecuteWithProgress with a progress that ignores everything.
    virtual void Execute(CommandBase& command);
    virtual void LogRequest(const CommandBase& command, int data_limit);
    virtual void LogReply(const CommandBase& command, unsigned retries, int data_limit);
    virtual void LogFailure(const CommandBase& command, unsigned retries, const std::string& text,
                            uint32_t number, int data_limit);

    // What each dialect supplies.
    virtual void WriteRegisters(const TargetSelector& target, const RegisterList& entries,
                                const std::vector<integer_variant>& values, uint32_t abi) = 0;
    virtual std::vector<integer_variant>
    ReadRegisters(const TargetSelector& target, const RegisterList& entries, uint32_t abi) = 0;
    virtual ReadModWriteResult
    ReadModWriteRegisters(const TargetSelector& target, const RegisterList& entries, uint64_t value,
                          uint64_t mask, const ReadModWriteOptions& options, uint32_t abi) = 0;
    virtual void FlashStart(uint32_t image_size) = 0;
    virtual void FlashData(const uint8_t* data, uint32_t length) = 0;
    virtual void FlashEnd(zel::progress& progress) = 0;
    virtual CoreConfig ReadCoreConfig(const TargetSelector& target) = 0;
    virtual void ReadVersion() = 0;
    MessageBuffer ReadContext(const TargetSelector& target, uint32_t context, uint32_t byte_count,
                              uint32_t abi) override = 0;
    void WriteContext(const TargetSelector& target, uint32_t context, const MessageBuffer& data,
                      uint32_t abi) override = 0;
    virtual RegisterLayout RegisterFormat(const CoreConfig& config) = 0;
    // Called with every accepted reply (the whole message, header first).
    virtual void NoteReplyStatus(const TargetSelector& target, const MessageBuffer& reply) = 0;
    // Whether the dialect's replies carry the ready mask of channels 0 to 5 (NoteChannelMask).
    // A dialect whose replies do not leaves every channel to the inquiry's channel bitmap:
    // a mask that nothing ever sets would report those channels empty for ever.
    virtual bool RepliesCarryChannelMask() const { return true; }
    // One (id, size) entry per id, sized by the register tables for the ABI.
    virtual RegisterList RegisterEntries(const std::vector<uint32_t>& ids, uint32_t abi);

    // Exchanges one command: numbered, resent within the command time-out while the probe is
    // busy, matched to its reply, logged, and every failure raised as a protocol error that
    // names the command. After a time-out the next exchange tries again (the connection
    // recovers first); a stop asked by the progress raises 0x40003.
    void ExecuteWithProgress(CommandBase& command, zel::progress& progress);
    // Sends a firmware image in chunks, lets the probe write it and waits for it to restart.
    void ReflashFromStream(std::istream& image, const std::string& name, zel::progress& progress);
    // The first 32-bit word of a setting reply's value bytes (type 4 only).
    integer_variant DecodeSettingValue(const std::string& name, const MessageBuffer& bytes,
                                       uint32_t type, uint32_t byte_count, bool swap);
    // (type, 4 value bytes) of a setting to write (type 4 only).
    std::pair<uint32_t, MessageBuffer> EncodeSettingValue(const std::string& name,
                                                          const integer_variant& value,
                                                          uint32_t type, bool swap);
    // A memory read-modify-write made of plain reads and writes of 32-bit words. The flags
    // word holds restore, new values, old values and the operation in bytes 0 to 3.
    ReadModWriteResult EmulatedReadModWrite(const TargetSelector& target,
                                            const TargetAddress& address, uint32_t count,
                                            uint32_t flags, uint32_t value, uint32_t mask,
                                            uint32_t element_size, bool swap, uint32_t memory_type);
    void NoteChannelMask(const TargetSelector& target, uint8_t status);
    ReadModWriteResult GenericReadModWriteRegisters(const TargetSelector& target,
                                                    const RegisterList& entries, uint64_t value,
                                                    uint64_t mask,
                                                    const ReadModWriteOptions& options,
                                                    uint32_t abi);

    DeviceTransport& Transport() const { return *transport_; }
    zel::logger& Logger() const { return *logger_; }
    // The clock of time-outs and channel deadlines; a test may give its own.
    void SetClock(zel::clock_function clock);

protected:
    // The JTAG clock operations in the dialects' two forms: the setting holds a code (xq) or
    // a rate in Hz (Tamsel).
    enum class JtagClockForm { code, hertz };
    uint32_t SetJtagClockAs(JtagClockForm form, uint32_t khz);
    uint32_t GetJtagClockAs(JtagClockForm form);

    // The channel transfers of a dialect, after the channel number check.
    template <class Dialect>
    uint32_t ChannelRead(const TargetSelector& target, uint32_t channel, uint32_t count,
                         uint8_t* destination, uint64_t budget_us, uint32_t* moved) {
        if (moved != nullptr) {
            *moved = 0;
        }
        CheckChannelNumber(target, channel);
        return Nail::ReadChannel<Dialect>(*this, target, channel, count, destination, budget_us,
                                          moved);
    }
    template <class Dialect>
    uint32_t ChannelWrite(const TargetSelector& target, uint32_t channel, uint32_t count,
                          const uint8_t* source, uint64_t budget_us, uint32_t* moved) {
        if (moved != nullptr) {
            *moved = 0;
        }
        CheckChannelNumber(target, channel);
        return Nail::WriteChannel<Dialect>(*this, target, channel, count, source, budget_us, moved);
    }

    CapabilityMap& MutableCapabilities() { return capabilities_; }

private:
    struct ChannelStatus {
        std::bitset<256> ready;
        uint64_t bitmap_deadline = 0;
        uint32_t ready_mask = 0;
        uint64_t mask_deadline = 0;
    };

    int DataLimit();
    uint64_t Now() const;
    // The byte order of the registers of a context, the old Quillbox MSA quirk included.
    bool RegistersBigEndian(const TargetSelector& target, bool msa_context);
    void Exchange(CommandBase& command, zel::progress& progress, unsigned& retries);
    // Marks a time-out, logs the failure and names the command in the error.
    void NoteFailure(CommandBase& command, Error::any& error, unsigned retries, int data_limit);

    std::shared_ptr<DeviceTransport> transport_;
    zel::logger* logger_;
    std::mutex device_lock_;
    std::map<TargetSelector, CoreConfig> core_configs_;
    CapabilityMap capabilities_;
    std::shared_ptr<CommandLogger> command_logger_;
    std::map<TargetSelector, ChannelStatus> channel_status_;
    bool bitmap_known_ = false;
    bool bitmap_supported_ = false;
    zel::clock_function clock_;
};

// The library's memory interface over a device and a target: each request is one ReadMemory
// or WriteMemory of 32-bit elements, with no ASID and the core's data order; a transfer that
// moves fewer words than asked raises 0xd0002.
template <class Word>
class nail_mem_accessor : public memory::basic_accessor {
public:
    nail_mem_accessor(IDevice& device, const TargetSelector& target)
        : device_(&device), target_(target) {}

    void read(memory::request& r) override {
        uint32_t done = 0;
        const uint32_t words = Words(r);
        device_->ReadMemory(target_, r.type, Start(r), sizeof(Word), words, r.buffer, done,
                            std::nullopt, nullptr, std::nullopt);
        Check(done, words);
    }
    void write(const memory::request& r) override {
        uint32_t done = 0;
        const uint32_t words = Words(r);
        device_->WriteMemory(target_, r.type, Start(r), sizeof(Word), words, r.buffer, done,
                             std::nullopt, nullptr, std::nullopt);
        Check(done, words);
    }

private:
    static TargetAddress Start(const memory::request& r) {
        return TargetAddress(r.range.start, r.range.kind == TargetAddress::kind_32
                                                ? TargetAddress::kind_32
                                                : TargetAddress::kind_64);
    }
    static uint32_t Words(const memory::request& r) {
        return static_cast<uint32_t>(range_length(r.range) / sizeof(Word));
    }
    static void Check(uint32_t done, uint32_t words) {
        if (done != words) {
            Error::Raise(0xd0002);
        }
    }

    IDevice* device_;
    TargetSelector target_;
};

} // namespace Nail
