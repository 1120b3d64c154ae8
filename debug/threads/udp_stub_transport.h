#pragma once

// The transport to an OS debug stub that listens on a UDP port of the target. Each question is
// one datagram and each answer one datagram; a question that gets no answer within the receive
// time-out is asked again a few times and then counts as unanswered.
//
// Every datagram starts with a header of big-endian fields:
//   question: sequence (4 bytes), question code (2), thread kind (2), software thread (2),
//             thread context (1), zero (1), then the question's own data;
//   answer:   sequence (4), question code with bit 15 set (2), status (2, 0 = answered), then
//             the answer's data.
// Answers that do not repeat the sequence and code of the question in flight (late answers to
// an earlier attempt, stray datagrams) are skipped.

#include "debug/threads/os_stub_transport.h"
#include "foundation/net/udp.h"

#include <cstdint>
#include <string>
#include <vector>

class UdpStubTransport : public OSStubTransport {
public:
    // The port a stub listens on when the address text names none.
    static constexpr std::uint16_t kDefaultPort = 4712;
    // The address a thread's stub is looked for at when the user gives none.
    static const char* const kDefaultAddress;

    // The question codes; the answer data follows each.
    enum Question : std::uint16_t {
        // Answer: OS kind (4), thread count (4), stub version (4, signed).
        kOSKind = 1,
        // Answer: instruction size (1), instruction (8), property count (4), the properties.
        kBreakInstruction = 2,
        // Data: the flag (1). Answer: nothing.
        kSoftBreakSetting = 3,
        kAllStopMode = 4,
        // Data: the item number (4). Answer: the item's value (4).
        kItem = 5,
        // Data: the loader data address (4). Answer: the list's byte count (4), then the list.
        kLoadedObjects = 117,
    };
    static constexpr std::uint16_t kAnswerBit = 0x8000;
    static constexpr std::size_t kHeaderSize = 12;
    static constexpr std::size_t kAnswerHeaderSize = 8;

    // "host:port" or "host" (kDefaultPort). Throws zel::sockets::error when the host cannot be
    // found or no socket can be made.
    explicit UdpStubTransport(const std::string& address);

    // How long one attempt waits for its answer, in microseconds, and how many attempts a
    // question gets.
    void SetReceiveTimeout(std::uint64_t microseconds) { receiveTimeout_ = microseconds; }
    std::uint64_t receiveTimeout() const { return receiveTimeout_; }
    void SetAttempts(unsigned attempts) { attempts_ = attempts == 0 ? 1 : attempts; }
    const zel::sockets::ip_address_with_port& stubAddress() const { return stub_; }

    bool QueryOSKind(const STPID& thread, std::uint32_t& osKind, std::uint32_t& threadCount,
                     int& stubVersion) override;
    bool QueryBreakInstruction(const STPID& thread, std::uint8_t& size,
                               std::array<std::uint8_t, 8>& instruction,
                               std::set<COSInfo::Property>& properties) override;
    bool SendSoftBreakSetting(const STPID& thread, bool useSoftBreaks) override;
    bool SendAllStopMode(const STPID& thread, bool allStop) override;
    // A 4-byte item of the stub's agent; 0 when the stub does not answer.
    std::uint32_t QueryItem(const STPID& thread, std::uint32_t item) override;
    bool ReadLoadedObjectList(const STPID& thread, std::uint32_t loaderData, std::uint8_t* buffer,
                              std::uint32_t capacity, std::uint32_t& validBytes) override;

private:
    // Sends the question and waits for its answer; the answer's data, or false.
    bool Ask(const STPID& thread, Question question, const std::vector<std::uint8_t>& data,
             std::vector<std::uint8_t>& answer);

    zel::sockets::ip_address_with_port stub_;
    zel::sockets::udp::socket socket_;
    std::uint32_t sequence_ = 0;
    std::uint64_t receiveTimeout_ = 1000000;
    unsigned attempts_ = 3;
};

// Reads "host:port" or "host" (port kDefaultPort). Throws zel::sockets::error for an unknown
// host or a port that is not a number from 1 to 65535.
zel::sockets::ip_address_with_port ParseStubAddress(const std::string& address);
