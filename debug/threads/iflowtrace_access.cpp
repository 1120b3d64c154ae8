/*
 * Moves 32-bit values to and from a thread's registers, tests its configuration for the trace
 * revision, and prepares header lines and register pairs for a capture file. The helpers keep no
 * state between calls and need no order. Byte order comes from the thread's description, where a
 * nonzero threadWord means big-endian.
 */
#include "debug/threads/iflowtrace_access.h"

#include "debug/threads/generic_thread.h"
#include "targets/mips_config.h"

#include <cstdio>
#include <utility>

std::uint32_t ReadTraceRegister(RegisterAddressAccess& thread, std::uint32_t number) {
    TargetAddress address;
    if (!thread.ReadRegisterAsAddress(number, address)) {
        return 0;
    }
    return static_cast<std::uint32_t>(address.value);
}

void WriteTraceRegister(RegisterAddressAccess& thread, std::uint32_t number, std::uint32_t value) {
    thread.WriteRegisterAsAddress(number, TargetAddress(value, TargetAddress::kind_32));
}

bool HasTraceRevisionFeature(const CGenericThread& thread) {
    const auto* config =
        dynamic_cast<const targets::mips::config*>(thread.description().cpuInfo.get());
    if (config == nullptr) {
        return false;
    }
    // All three fields must match: config0 = 0x800 gives 2 in bits 10 to 12, and config3 = 0xC4000
    // gives 1 in bits 14 and 15 and 3 in bits 18 to 20, so that pair passes.
    const std::uint32_t config0 = config->config_register(0);
    const std::uint32_t config3 = config->config_register(3);
    return ((config0 >> 10) & 7u) == 2 && ((config3 >> 14) & 3u) == 1 &&
           ((config3 >> 18) & 7u) >= 3;
}

void WriteHeaderLine(std::ostream& stream, const std::string& name, std::uint64_t value) {
    char digits[17];
    std::snprintf(digits, sizeof digits, "%08llx", static_cast<unsigned long long>(value));
    stream << name << "=0x" << digits << '\n';
}

void ConvertRegisterPairs(std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs,
                          const CGenericThread& thread) {
    const bool bigEndian = thread.description().threadWord != 0;
    // Converts in place, and a second call restores the input. Big-endian turns 0x12345678 into
    // 0x78563412 without moving it; otherwise (0x10, 0x1234) becomes (0x1234, 0x10).
    for (auto& pair : pairs) {
        if (bigEndian) {
            pair.first = __builtin_bswap32(pair.first);
            pair.second = __builtin_bswap32(pair.second);
        } else {
            std::swap(pair.first, pair.second);
        }
    }
}
