#pragma once

// An OS debug stub of a Linux target on a loopback UDP port, with state: the OS it reports, its
// breakpoint instruction and properties, its agent's items, the settings it was sent, and the
// list of objects the target's dynamic loader has mapped, which the test changes as a loader
// would (the list's state word is non-zero while a change is under way). Faults on request:
// questions it leaves unanswered, a stale answer sent before the real one, damaged answers, a
// refusal, a list of the test's own bytes or with a wrong count.

#include "foundation/net/udp.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace xq_test {

class linux_stub_stand_in {
public:
    using Bytes = std::vector<std::uint8_t>;
    // The question codes of the UDP stub protocol it answers.
    static constexpr std::uint16_t kOSKind = 1;
    static constexpr std::uint16_t kBreakInstruction = 2;
    static constexpr std::uint16_t kItem = 5;
    static constexpr std::uint16_t kLoadedObjects = 117;

    linux_stub_stand_in();
    ~linux_stub_stand_in();
    linux_stub_stand_in(const linux_stub_stand_in&) = delete;
    linux_stub_stand_in& operator=(const linux_stub_stand_in&) = delete;

    // Ends the server once it has taken every question already sent.
    void Stop();
    zel::sockets::ip_address_with_port Address() const;
    std::string AddressText() const;

    // What the stub knows; set before the transport asks.
    std::uint32_t osKind = 1;
    std::uint32_t threadCount = 3;
    std::atomic<std::int32_t> version{4};
    Bytes breakInstruction{0x00, 0x00, 0x00, 0x0d, 0, 0, 0, 0};
    std::uint8_t breakSize = 4;
    std::vector<std::array<std::uint8_t, 20>> properties{{{1, 2, 3}}, {{9}}};
    std::uint32_t item116 = 0x12345678;
    // Faults.
    std::atomic<int> unanswered{0};
    bool staleAnswerFirst = false;
    bool refuse = false;
    // A property count larger than the properties sent.
    bool overstateProperties = false;
    bool truncate = false;

    // --- The loader's list. ---
    // Objects are kept in the order they were mapped; a base of 0 is the main program.
    void MapObject(const std::string& name, std::uint32_t base);
    void UnmapObject(const std::string& name);
    // While a change is under way the list's state word is 1.
    void BeginChange();
    void EndChange();
    // The list as the stub sends it: state word, then per object its record length, base and
    // NUL-terminated name, each record padded to a multiple of four bytes; big-endian.
    Bytes LoadedObjectList() const;
    // Sent instead of the list, with the count given (the list's size when none is).
    void ReplaceList(Bytes bytes, std::optional<std::uint32_t> count = std::nullopt);
    // The loader data addresses the list was asked for.
    std::vector<std::uint32_t> ListRequests() const;

    // "code kind/software/tc data..." of each question received.
    std::vector<std::string> Received();

private:
    void Serve();
    void AppendData(std::uint16_t code, const Bytes& question, Bytes& answer);
    static std::string Describe(const Bytes& question);

    zel::sockets::udp::bound_socket bound_;
    mutable std::mutex mutex_;
    std::vector<std::string> received_;
    std::vector<std::pair<std::string, std::uint32_t>> objects_;
    std::uint32_t listState_ = 0;
    std::optional<Bytes> replacement_;
    std::optional<std::uint32_t> replacementCount_;
    std::vector<std::uint32_t> listRequests_;
    std::thread server_;
};

} // namespace xq_test
