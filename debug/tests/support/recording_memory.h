#pragma once

// A target memory for tests of the layers above a thread's memory view (caches, translators):
// bytes that read as the low byte of their address until written (or as 0), failures injected
// per address (hard: a comms failure; soft: refused by the board description), and a record of
// every access it was asked for, so a test reads back what reached the memory.

#include "debug/threads/memory_view.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace xq_test {

class recording_memory : public MemoryReaderWriter {
public:
    struct access {
        bool write = false;
        MemoryAccessDescriptor selector{};
        TargetAddress address;
        std::uint64_t length = 0;
        std::uint32_t mode = 0;
        std::uint32_t width = 0;
    };

    std::map<std::uint64_t, std::uint8_t> written;
    std::set<std::uint64_t> hardFailures;
    std::set<std::uint64_t> softFailures;
    std::vector<access> accesses;
    // Unwritten bytes read as the low byte of their address; else as 0.
    bool addressBytes = true;

    MemoryAccessResults Read(const MemoryAccessDescriptor& selector, const TargetAddress& address,
                             std::uint64_t length, void* buffer, std::uint32_t mode, std::uint32_t,
                             std::uint32_t width) override {
        accesses.push_back({false, selector, address, length, mode, width});
        auto* out = static_cast<std::uint8_t*>(buffer);
        return Serve(address, length, [&](std::uint64_t i, std::uint64_t a) {
            if (out != nullptr) {
                const auto found = written.find(a);
                out[i] = found != written.end() ? found->second
                         : addressBytes         ? static_cast<std::uint8_t>(a)
                                                : 0;
            }
        });
    }
    MemoryAccessResults Write(const MemoryAccessDescriptor& selector, const TargetAddress& address,
                              std::uint64_t length, const void* data, std::uint32_t mode,
                              std::uint32_t, std::uint32_t width) override {
        accesses.push_back({true, selector, address, length, mode, width});
        const auto* in = static_cast<const std::uint8_t*>(data);
        return Serve(address, length,
                     [&](std::uint64_t i, std::uint64_t a) { written[a] = in[i]; });
    }

    std::size_t Reads() const {
        std::size_t count = 0;
        for (const access& a : accesses) {
            count += a.write ? 0 : 1;
        }
        return count;
    }

    // "<hex address>+<hex length>".
    static std::string Range(const TargetAddress& address, std::uint64_t length) {
        char text[48];
        std::snprintf(text, sizeof text, "%llx+%llx",
                      static_cast<unsigned long long>(address.value),
                      static_cast<unsigned long long>(length));
        return text;
    }

private:
    // One result per run of bytes with the same outcome.
    template <typename Each>
    MemoryAccessResults Serve(const TargetAddress& address, std::uint64_t length, Each each) {
        MemoryAccessResults results;
        for (std::uint64_t i = 0; i < length; ++i) {
            const std::uint64_t a = address.value + i;
            const std::int32_t code = hardFailures.count(a) != 0   ? CommsFailure
                                      : softFailures.count(a) != 0 ? 1
                                                                   : Successful;
            if (code == Successful) {
                each(i, a);
            }
            TargetAddress at = address;
            at.value = a;
            results.AddResult(at, 1, code);
        }
        return results;
    }
};

} // namespace xq_test
