#include "protocol/client/device_base.h"

#include "foundation/os/timer.h"
#include "foundation/text/strings.h"
#include "protocol/client/client_common.h"
#include "protocol/client/transaction_log.h"
#include "protocol/messages/framing.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace Nail {

const char* const kJtagClockSetting = "JTAG Clock";
const char* const kTimeoutScaleSetting = "Timeout Scale";
const char* const kNoSuitableReplyText =
    "The XQ has not given a suitable reply in the timeout period.";

namespace {

const char* const lock_busy_format = "The device lock for %s was not taken immediately.";
const char* const timeout_scale_format =
    "TCK rate = %ukHz, Timeout Scale = %llu, using timeout value of %llu.";
const char* const bad_channel_format = "Bad channel number %u";

constexpr uint32_t busy_number = 0x80002;
constexpr uint32_t bad_channel_number = 0x110003;

constexpr int verbose_data_limit = 8192;
constexpr int quiet_data_limit = 32;
constexpr uint64_t channel_status_lifetime_us = 20000;

constexpr std::array<uint32_t, 8> tck_rates_hz = {20000000, 10000000, 5000000, 2500000,
                                                  1250000,  625000,   312000,  156000};

constexpr uint64_t saturating_multiply(uint64_t a, uint64_t b) {
    return (b != 0 && a > std::numeric_limits<uint64_t>::max() / b)
               ? std::numeric_limits<uint64_t>::max()
               : a * b;
}

// A setting by name, compared without regard to case.
const integer_variant* find_setting(const SettingMap& settings, const std::string& name) {
    const std::string wanted = lower(name);
    for (const auto& entry : settings) {
        if (lower(entry.first) == wanted) {
            return &entry.second;
        }
    }
    return nullptr;
}

uint16_t low16(uint32_t number) {
    return static_cast<uint16_t>(number & 0xFFFFu);
}

} // namespace

uint32_t TckRateKHz(uint32_t code) {
    return tck_rates_hz[std::min<uint32_t>(code, 7)] / 1000;
}

uint32_t JtagClockCode(uint32_t khz) {
    const uint64_t hz = uint64_t{std::min<uint32_t>(khz, 20000)} * 1000;
    uint32_t at_or_below = 0;
    for (uint32_t rate : tck_rates_hz) {
        if (rate <= hz) {
            ++at_or_below;
        }
    }
    return std::min<uint32_t>(8 - at_or_below, 7);
}

bool HasJtagClockCode(const VrellSerialNum& identifier) {
    return identifier.type >= VrellSerialNum::Vrell && identifier.type <= VrellSerialNum::ZaRedad;
}

bool HasJtagClockHz(const VrellSerialNum& identifier) {
    return identifier.type >= VrellSerialNum::Quillbox &&
           identifier.type <= VrellSerialNum::BusBlaster;
}

uint32_t JtagClockKHz(const VrellSerialNum& identifier, const SettingMap& settings) {
    const integer_variant* clock = find_setting(settings, kJtagClockSetting);
    if (HasJtagClockCode(identifier)) {
        return TckRateKHz(clock != nullptr ? clock->to_uint32() : 0);
    }
    if (HasJtagClockHz(identifier)) {
        return (clock != nullptr ? clock->to_uint32() : 30000000u) / 1000;
    }
    return 0;
}

uint32_t JtagClockSettingValue(const VrellSerialNum& identifier, uint32_t khz) {
    if (HasJtagClockCode(identifier)) {
        return JtagClockCode(khz);
    }
    return static_cast<uint32_t>(
        std::min<uint64_t>(uint64_t{khz} * 1000, std::numeric_limits<uint32_t>::max()));
}

uint64_t ScaledCommandTimeout(const VrellSerialNum& identifier, uint32_t khz, uint64_t scale) {
    if (!HasJtagClockCode(identifier) && !HasJtagClockHz(identifier)) {
        return 30000000;
    }
    constexpr uint64_t base_ms = 3000;
    uint64_t factor = 1250 / std::max<uint32_t>(khz, 1);
    if (factor == 0) {
        factor = 1;
    }
    uint64_t ms = saturating_multiply(saturating_multiply(base_ms, scale), factor) / 50;
    ms = std::max(ms, base_ms);
    return saturating_multiply(ms, 1000);
}

DeviceBase::DeviceBase(std::shared_ptr<DeviceTransport> transport, zel::logger& logger,
                       std::shared_ptr<CommandLogger> command_logger)
    : transport_(std::move(transport)), logger_(&logger),
      command_logger_(command_logger ? std::move(command_logger)
                                     : MakeCommandLogger(logger, transport_->GetIdentifier())),
      clock_(zel::monotonic_microseconds) {}

DeviceBase::~DeviceBase() {
    try {
        command_logger_->FlushRepeats();
    } catch (...) {
        // A log that cannot be written must not stop the device from going away.
    }
}

std::string DeviceBase::GetTransportName() {
    return transport_->GetName();
}

bool DeviceBase::HasTimedOut() {
    return transport_->HasTimedOut();
}

uint64_t DeviceBase::RepliesReceived() {
    return transport_->RepliesReceived();
}

bool DeviceBase::IsRebooting() {
    return transport_->IsRebooting();
}

const OptionMap& DeviceBase::GetOptions() {
    return transport_->Options();
}

OptionMap& DeviceBase::GetOptionsMutable() {
    return transport_->MutableOptions();
}

void DeviceBase::CopyOptionsFrom(const std::shared_ptr<IDevice>& other) {
    transport_->CopyOptionsFrom(other);
}

zel::ip_address DeviceBase::GetAddress() {
    return transport_->GetAddress();
}

void DeviceBase::SetClock(zel::clock_function clock) {
    clock_ = clock ? std::move(clock) : zel::clock_function(zel::monotonic_microseconds);
}

uint64_t DeviceBase::Now() const {
    return clock_();
}

uint64_t DeviceBase::GetCommandTimeout() {
    return transport_->GetTimeout();
}

void DeviceBase::SetCommandTimeout(uint64_t microseconds) {
    transport_->SetTimeout(microseconds);
}

void DeviceBase::UpdateTimeoutScale(zel::progress& progress) {
    SettingMap settings;
    const VrellSerialNum identifier = GetIdentifier();
    if (HasJtagClockCode(identifier) || HasJtagClockHz(identifier)) {
        settings[kJtagClockSetting] = ReadSetting(ProbeTarget(), kJtagClockSetting);
        settings[kTimeoutScaleSetting] = ReadSetting(ProbeTarget(), kTimeoutScaleSetting);
    }
    ScaledTimeout(settings, progress);
}

void DeviceBase::ScaledTimeout(const SettingMap& settings, zel::progress& progress) {
    const VrellSerialNum identifier = GetIdentifier();
    const uint32_t khz = JtagClockKHz(identifier, settings);
    const integer_variant* scale_setting = find_setting(settings, kTimeoutScaleSetting);
    const uint64_t scale = scale_setting != nullptr ? scale_setting->to_uint64() : 50;
    const uint64_t scaled = ScaledCommandTimeout(identifier, khz, scale);
    SetCommandTimeout(std::max(GetCommandTimeout(), scaled));
    progress.log(zel::log_level::info, std::string(),
                 zel::format_text(timeout_scale_format, khz, static_cast<unsigned long long>(scale),
                                  static_cast<unsigned long long>(GetCommandTimeout())));
}

uint32_t DeviceBase::SetJtagClockAs(JtagClockForm form, uint32_t khz) {
    const uint32_t value = form == JtagClockForm::code
                               ? JtagClockCode(khz)
                               : static_cast<uint32_t>(std::min<uint64_t>(
                                     uint64_t{khz} * 1000, std::numeric_limits<uint32_t>::max()));
    WriteSetting(ProbeTarget(), kJtagClockSetting, integer_variant(value), kSettingTypeUnsigned32,
                 SettingScope::probe);
    zel::null_progress silent;
    UpdateTimeoutScale(silent);
    return GetJtagClockAs(form);
}

uint32_t DeviceBase::GetJtagClockAs(JtagClockForm form) {
    const uint32_t value = ReadSetting(ProbeTarget(), kJtagClockSetting).to_uint32();
    return form == JtagClockForm::code ? TckRateKHz(value) : value / 1000;
}

void DeviceBase::ClearCoreConfigCache() {
    core_configs_.clear();
}

void DeviceBase::ForgetCoreConfig(const TargetSelector& target) {
    core_configs_.erase(target);
}

CoreConfig DeviceBase::GetCoreConfig(const TargetSelector& target) {
    const TargetSelector key(target.soc, target.core, 0, -1);
    const auto found = core_configs_.find(key);
    if (found != core_configs_.end()) {
        return found->second;
    }
    const CoreConfig config = ReadCoreConfig(key);
    core_configs_[key] = config;
    return config;
}

uint32_t DeviceBase::CheckChannelNumber(const TargetSelector&, uint32_t channel) {
    if (channel >= 256) {
        Error::Raise(bad_channel_number, zel::format_text(bad_channel_format, channel));
    }
    return channel;
}

bool DeviceBase::GetChannelStatus(const TargetSelector& target, uint32_t channel) {
    CheckChannelNumber(target, channel);
    ChannelStatus& status = channel_status_[target];
    const int32_t kind = GetIdentifier().type;
    const bool bitmap_kind =
        kind == VrellSerialNum::Simulator || kind == VrellSerialNum::RemoteSimulator ||
        kind == VrellSerialNum::RemoteImperas || HasJtagClockHz(GetIdentifier());
    const bool mask_path = RepliesCarryChannelMask() && !bitmap_kind && channel < 6;
    const uint64_t deadline = mask_path ? status.mask_deadline : status.bitmap_deadline;
    if (Now() >= deadline) {
        InquiryTarget(target, 0);
    }
    return mask_path ? ((status.ready_mask >> channel) & 1u) != 0 : status.ready.test(channel);
}

bool DeviceBase::HasChannelBitmap() {
    if (!bitmap_known_) {
        InquiryTarget(ProbeTarget(), 0);
        bitmap_known_ = true;
    }
    return bitmap_supported_;
}

void DeviceBase::StoreChannelBitmap(const TargetSelector& target, const uint8_t* bitmap,
                                    uint32_t count) {
    bitmap_known_ = true;
    bitmap_supported_ = true;
    ChannelStatus& status = channel_status_[target];
    for (uint32_t channel = 0; channel < 256; ++channel) {
        if (channel / 8 < count) {
            status.ready.set(channel, ((bitmap[channel / 8] >> (channel % 8)) & 1u) != 0);
        }
    }
    status.bitmap_deadline = Now() + channel_status_lifetime_us;
}

void DeviceBase::NoteChannelMask(const TargetSelector& target, uint8_t status_byte) {
    ChannelStatus& status = channel_status_[target];
    status.ready_mask = status_byte & 0x3Fu;
    status.mask_deadline = Now() + channel_status_lifetime_us;
}

void DeviceBase::ExpectError(uint32_t number) {
    command_logger_->ExpectError(number);
}

void DeviceBase::ClearExpectedErrors() {
    command_logger_->ClearExpectedErrors();
}

void DeviceBase::LogRequest(const CommandBase& command, int data_limit) {
    command_logger_->LogRequest(command, data_limit);
}

void DeviceBase::LogReply(const CommandBase& command, unsigned retries, int data_limit) {
    command_logger_->LogReply(command, retries, data_limit);
}

void DeviceBase::LogFailure(const CommandBase& command, unsigned retries, const std::string& text,
                            uint32_t number, int data_limit) {
    command_logger_->LogFailure(command, retries, text, number, data_limit);
}

RegisterList DeviceBase::RegisterEntries(const std::vector<uint32_t>& ids, uint32_t abi) {
    return MakeRegisterEntries(ids, abi);
}

int DeviceBase::DataLimit() {
    if (logger_->level() > zel::log_level::debug && !GetVerboseTransactions(GetOptions())) {
        return quiet_data_limit;
    }
    return verbose_data_limit;
}

void DeviceBase::Execute(CommandBase& command) {
    zel::null_progress silent;
    ExecuteWithProgress(command, silent);
}

void DeviceBase::ExecuteWithProgress(CommandBase& command, zel::progress& progress) {
    const int data_limit = DataLimit();
    LogRequest(command, data_limit);
    std::unique_lock<std::mutex> lock(device_lock_, std::try_to_lock);
    if (!lock.owns_lock()) {
        const std::string text =
            zel::format_text(lock_busy_format, GetIdentifier().ToString().c_str());
        progress.log(zel::log_level::warning, std::string(), text);
        logger_->log(zel::log_level::warning, std::string(), text);
        lock.lock();
    }
    unsigned retries = 0;
    try {
        command.SetSequenceNumber(low16(transport_->NextSequenceNumber()));
        try {
            Exchange(command, progress, retries);
        } catch (Error::any& error) {
            // A connection that gave up because the caller asked to stop has not timed out.
            if (error.Number() == timeout_number && !progress.should_continue()) {
                Error::code<ERRCAT_NAIL, 4> cancelled;
                NoteFailure(command, cancelled, retries, data_limit);
                throw cancelled;
            }
            NoteFailure(command, error, retries, data_limit);
            throw;
        }
        LogReply(command, retries, data_limit);
        ClearExpectedErrors();
    } catch (...) {
        lock.unlock();
        progress.set_percentage(100.0);
        throw;
    }
    lock.unlock();
    progress.set_percentage(100.0);
}

void DeviceBase::Exchange(CommandBase& command, zel::progress& progress, unsigned& retries) {
    if (transport_->HasTimedOut()) {
        // An earlier exchange timed out: this one starts afresh. A late reply to the earlier
        // request cannot be taken for this one, since replies are matched by their numbers.
        transport_->RecoverAfterTimeout(*this);
        transport_->SetTimedOut(false);
    }
    uint32_t outcome = timeout_number;
    bool awaiting = false;
    {
        zel::timed_progress timed(progress, GetCommandTimeout(), clock_);
        while ((outcome == timeout_number || outcome == busy_number) && timed.should_continue()) {
            uint32_t attempt = 0;
            try {
                if (command.expects_reply) {
                    const MessageBuffer reply =
                        awaiting ? transport_->AwaitReply(*this, command, attempt, *logger_, timed)
                                 : transport_->Transact(*this, command, attempt, *logger_, timed);
                    awaiting = false;
                    transport_->CountReply();
                    command.AcceptReply(reply);
                    NoteReplyStatus(command.RequestHeader(), reply);
                } else {
                    transport_->SendNoReply(command, attempt, *logger_);
                }
                outcome = 0;
                retries += attempt;
            } catch (const invalid_sequence_number&) {
                // The reply answered an earlier request; this request's own reply is still on
                // its way, so wait for it rather than send again.
                awaiting = true;
            } catch (const Error::code<ERRCAT_CON, 8>& busy) {
                outcome = busy.Number();
                retries += attempt;
                awaiting = false;
                command.SetSequenceNumber(low16(transport_->NextSequenceNumber()));
            }
        }
    }
    if (outcome != 0 && !progress.should_continue()) {
        Error::Raise(Error::code<ERRCAT_NAIL, 4>().Number());
    }
    Error::RaiseIfError(outcome, kNoSuitableReplyText);
}

void DeviceBase::NoteFailure(CommandBase& command, Error::any& error, unsigned retries,
                             int data_limit) {
    const uint32_t number = error.Number();
    if (number == timeout_number || number == lost_number) {
        transport_->SetTimedOut(true);
    }
    LogFailure(command, retries, error.what(), number, data_limit);
    error.context = command.Name();
    ClearExpectedErrors();
}

} // namespace Nail
