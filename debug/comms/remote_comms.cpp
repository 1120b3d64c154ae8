#include "debug/comms/remote_comms.h"

#include "debug/comms/probe_description.h"
#include "debug/gdb/gdb_client.h"
#include "debug/osaware/os_stub_transports.h"
#include "foundation/net/socket_error.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <boost/make_shared.hpp>

const char* const RemoteComms::kDeviceName = "Remote Comms Device";

bool GDB_RSPComms::DescribeRegister(const STPID&, std::uint32_t,
                                    targets::gdb_register_description&) {
    return false;
}

std::uint32_t GDB_RSPComms::ReplyBufferSize(const STPID&) {
    return 0;
}

std::vector<GDB_RSPComms::TargetFeature> GDB_RSPComms::TargetDescriptionFeatures(const STPID&) {
    return {};
}

void GDB_RSPComms::TakeRegisterDescriptions(
    const STPID&, const std::map<std::uint32_t, targets::gdb_register_description>&) {}

const char* const GDB_RSPComms::kNotCarried =
    "The GDB remote protocol has no request for this: the gdbserver cannot be asked";

TargetAddress GDB_RSPComms::ThreadDescriptorAddress(const STPID&) {
    return TargetAddress();
}

bool GDB_RSPComms::ThreadKey(const STPID&, std::uint32_t& key) {
    key = 0;
    return false;
}

std::int64_t GDB_RSPComms::ReadMemory(std::uint64_t, void*, std::uint32_t) {
    return -1;
}

void GDB_RSPComms::SetThreadLoadAddress(const STPID&, std::uint32_t) {}

bool GDB_RSPComms::Disassemble(const STPID&, std::uint64_t, std::string& text,
                               std::uint32_t& length) {
    text = kNotCarried;
    length = 0;
    return false;
}

std::string GDB_RSPComms::ReadString(std::uint64_t address) {
    constexpr std::uint32_t kChunk = 32;
    std::string text;
    char chunk[kChunk];
    while (text.size() < kMaxStringLength) {
        const std::uint32_t want = static_cast<std::uint32_t>(
            std::min<std::size_t>(kChunk, kMaxStringLength - text.size()));
        std::uint32_t got = 0;
        if (ReadMemory(address, chunk, want) == want) {
            got = want;
        } else {
            while (got < want && ReadMemory(address + got, chunk + got, 1) == 1) {
                ++got;
            }
        }
        const char* end = static_cast<const char*>(std::memchr(chunk, '\0', got));
        if (end != nullptr) {
            text.append(chunk, static_cast<std::size_t>(end - chunk));
            break;
        }
        text.append(chunk, got);
        if (got < want) {
            break;
        }
        address += got;
    }
    return text;
}

bool GDB_RSPComms::ReadLibraryList(CGdbPacketLayer& connection) {
    for (const char* object : {"libraries-svr4", "libraries"}) {
        try {
            std::string text = connection.ReadObject(object, "");
            if (!text.empty()) {
                libraryList_ = std::move(text);
                return true;
            }
        } catch (const CGdbPacketLayer::ClientError&) {
            // Refused or malformed: the other object may still serve.
        }
    }
    return false;
}

bool GDB_RSPComms::CopyLibraryList(std::uint8_t* buffer, std::uint32_t capacity,
                                   std::uint32_t& validBytes) const {
    validBytes = 0;
    if (buffer == nullptr || libraryList_.empty() || libraryList_.size() >= capacity)
        return false;
    std::memcpy(buffer, libraryList_.c_str(), libraryList_.size() + 1);
    validBytes = static_cast<std::uint32_t>(libraryList_.size());
    return true;
}

namespace {

const char* const kDefaultTargetTypeOption = "default-target-type";

// Register ids a placeholder target answers without data.
constexpr std::uint32_t kNoDataIds[] = {1024, 2048};

constexpr std::int32_t kDefaultMips32Type = 0x2000;
constexpr std::int32_t kKorvaType = 0x1222;

bool IsNoDataId(std::uint32_t type) {
    for (std::uint32_t id : kNoDataIds) {
        if (id == type) {
            return true;
        }
    }
    return false;
}

} // namespace

DummyComms::DummyComms(zel::logger& logger, CommsNotifier notify, std::string deviceName)
    : CDEMOComms(logger, std::move(notify)), deviceName(std::move(deviceName)) {}

bool DummyComms::ReadRegisterBuffer(const STPID& target, std::uint32_t type, void* buffer,
                                    std::uint32_t size) {
    if (!CheckCurrent(target)) {
        return false;
    }
    if (IsNoDataId(type)) {
        return true;
    }
    switch (ReadBlock(type, buffer, size)) {
    case BlockResult::done:
        return true;
    case BlockResult::unknownId:
        // A register the demonstration does not model reads as zero.
        std::memset(buffer, 0, size);
        SetSessionState(1, 0);
        return true;
    case BlockResult::tooLarge:
        break;
    }
    // A block larger than its store is refused, as the demonstration comms refuse it.
    SetSessionState(0, 0);
    return false;
}

bool DummyComms::ReadRegister(const STPID& target, std::uint32_t type, integer_variant& value,
                              std::uint32_t index) {
    if (!CheckCurrent(target)) {
        return false;
    }
    if (IsNoDataId(type)) {
        return true;
    }
    if (CDEMOComms::ReadRegister(target, type, value, index)) {
        return true;
    }
    if (type == kRegistersA || type == kRegistersB) {
        // An index beyond the store is refused; only unmodelled ids read as zero.
        return false;
    }
    value = integer_variant(std::uint64_t(0));
    SetSessionState(1, 0);
    return true;
}

bool DummyComms::GetTargetStatus(const STPID& target, std::uint32_t& status,
                                 std::uint32_t& detail) {
    status = 1;
    detail = 1;
    if (!CheckCurrent(target)) {
        return false;
    }
    status = 9;
    detail = 9;
    return true;
}

bool DummyComms::IsBreakpointStop(const STPID&, std::uint32_t eventKind, StatusWords status) {
    if (eventKind != 2) {
        return false;
    }
    if (status.first == 1) {
        return status.second == 16 || (status.second & 0x100) != 0;
    }
    return status.first == 2 && status.second == 14;
}

RemoteComms::RemoteComms(zel::logger& logger, CommsNotifier notify)
    : DummyComms(logger, std::move(notify), kDeviceName) {}

std::int32_t DefaultTargetTypeFromOptions(const Nail::OptionMap& options) {
    const auto found = options.find(kDefaultTargetTypeOption);
    if (found == options.end()) {
        return 0;
    }
    const std::string& value = found->second;
    if (value.find("mips") != std::string::npos) {
        return value.find("64") != std::string::npos ? kDefaultMips32Type + 1 : kDefaultMips32Type;
    }
    if (value.find("korva") != std::string::npos) {
        return kKorvaType;
    }
    return 0;
}

boost::shared_ptr<ProbeDescription> RemoteComms::TryConnectDevice(const VrellSerialNum& probe,
                                                                  ScanDeviceUI& ui,
                                                                  const Nail::OptionMap& options) {
    auto description = boost::make_shared<ProbeDescription>(probe, std::string(), options);
    ConnectedCore& core = description->AddSoC(0).AddCore();
    const std::uint32_t type = ProcessorTypeFor(probe, ui);
    const std::uint32_t word = IsBigEndian(options);
    ProcessorEntry processor = core.NewProcessor();
    processor.processorType = type;
    processor.threadWord = word;
    processor.name = ProcessorEntryName(type, processor.index);
    core.AddProcessor(processor);
    defaultTargetType = DefaultTargetTypeFromOptions(options);
    return description;
}

LinuxAgentComms::LinuxAgentComms(zel::logger& logger, CommsNotifier notify)
    : LinuxAgentComms(logger, std::move(notify), [](const std::string& address) {
          return std::shared_ptr<xq::debug::OSStubComms::Transport>(
              xq::debug::ConnectOSStubAt(address));
      }) {}

LinuxAgentComms::LinuxAgentComms(zel::logger& logger, CommsNotifier notify, TransportMaker maker)
    : RemoteComms(logger, std::move(notify)), makeTransport(std::move(maker)) {}

std::uint32_t LinuxAgentComms::ProcessorTypeFor(const VrellSerialNum& probe, ScanDeviceUI&) {
    std::shared_ptr<xq::debug::OSStubComms::Transport> transport;
    try {
        transport = makeTransport(probe.serial);
    } catch (const zel::sockets::error&) {
        return 0;
    }
    // The agent speaks for the whole system, so the question names the first hardware thread.
    return transport ? xq::debug::OSStubComms::StubGetWord(
                           *transport, STPID::ForThread(STPIDCore(probe, 0, 0), 0))
                     : 0;
}

std::uint32_t LinuxAgentComms::IsBigEndian(const Nail::OptionMap&) {
    return 0;
}
