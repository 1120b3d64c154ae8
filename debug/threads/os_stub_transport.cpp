#include "debug/threads/os_stub_transport.h"

OSStubTransport::~OSStubTransport() = default;

std::uint32_t OSStubTransport::QueryItem(const STPID&, std::uint32_t) {
    return 0;
}

bool ChannelTransport::QueryOSKind(const STPID&, std::uint32_t& osKind, std::uint32_t& threadCount,
                                   int& stubVersion) {
    osKind = COSInfo::kNoOS;
    threadCount = 0;
    stubVersion = 0;
    return false;
}

bool ChannelTransport::QueryBreakInstruction(const STPID&, std::uint8_t& size,
                                             std::array<std::uint8_t, 8>& instruction,
                                             std::set<COSInfo::Property>& properties) {
    size = 0;
    instruction.fill(0);
    properties.clear();
    return false;
}

bool ChannelTransport::SendSoftBreakSetting(const STPID&, bool) {
    return false;
}

bool ChannelTransport::SendAllStopMode(const STPID&, bool) {
    return false;
}

bool OSStubTransport::ReadLoadedObjectList(const STPID&, std::uint32_t, std::uint8_t*,
                                           std::uint32_t, std::uint32_t& validBytes) {
    validBytes = 0;
    return false;
}
