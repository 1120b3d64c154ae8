#pragma once

// The registers of a Korva core's hardware threads, among them the trace registers, reached
// through two memory-mapped ports of the core: the request port takes a register number, the
// hardware thread (shifted left by 12) and, for a read, the read flag; the data port carries the
// value. The port polls the request port's ready bit before and after each request, a bounded
// busy loop without pauses.

#include <cstdint>

class CGenericThread;

class CKorvaRegPort {
public:
    // The register field of a request: a number reaching bit 12 would spill into the thread and
    // read-flag fields (another thread's register written, or a read sent), so it is refused.
    static constexpr std::uint32_t kRegisterFieldLimit = 0x1000;
    static constexpr unsigned kThreadShift = 12;

    CKorvaRegPort(CGenericThread* thread, std::uint32_t dataPort, std::uint32_t requestPort,
                  std::uint32_t readyMask, std::uint32_t readFlag, std::int32_t tries,
                  std::uint32_t threadCount);
    virtual ~CKorvaRegPort();

    // One 4-byte value in host order at the core address; value is 0 first. True when every
    // access succeeded.
    bool ReadWord(std::uint32_t address, std::uint32_t& value);
    bool WriteWord(std::uint32_t address, std::uint32_t value);
    // Polls the request port until its ready bits show, at most tries times; false at once for
    // an index past the port's threads or on a failed read. The same request port serves every
    // hardware thread: the index only bounds the call.
    bool WaitReady(std::uint32_t index);
    // out is 0 whenever the read fails.
    bool ReadRegister(std::uint32_t index, std::uint32_t reg, std::uint32_t& out);
    bool WriteRegister(std::uint32_t index, std::uint32_t reg, std::uint32_t value);

private:
    CGenericThread* thread;
    std::uint32_t dataPort;
    std::uint32_t requestPort;
    std::uint32_t readyMask;
    std::uint32_t readFlag;
    std::int32_t tries;
    std::uint32_t threadCount;
};

// The port of the Korva 2 core: data at 0x0480FFF0, requests at 0x0480FFF8, ready in bit 31, the
// read flag bit 16, 100 polls, four hardware threads.
class CQLV2RegPort : public CKorvaRegPort {
public:
    static constexpr std::uint32_t kDataPort = 0x0480FFF0;
    static constexpr std::uint32_t kRequestPort = 0x0480FFF8;
    static constexpr std::uint32_t kReadyMask = 0x80000000;
    static constexpr std::uint32_t kReadFlag = 0x00010000;
    static constexpr std::int32_t kTries = 100;
    static constexpr std::uint32_t kThreadCount = 4;

    explicit CQLV2RegPort(CGenericThread* thread);
};

// The trace registers by their numbers in the Korva thread register table.
namespace korva_trace_registers {
constexpr std::uint32_t kTTEXEC = 248;
constexpr std::uint32_t kTTCTRL = 249;
constexpr std::uint32_t kTTMARK = 250;
constexpr std::uint32_t kTTREC = 251;
constexpr std::uint32_t kGTEXEC = 252;

// The port register of a trace register: (number - 248) * 16 + 8. Only TTEXEC to GTEXEC (248
// to 252) live behind the port; false for any other number, which the formula would turn into
// some other register of the port (or, past the register field, another thread's).
bool PortRegister(std::uint32_t traceRegister, std::uint32_t& portRegister);
// A trace register of hardware thread index through the port; false (out 0) for a number
// PortRegister refuses, without any access.
bool Read(CKorvaRegPort& port, std::uint32_t index, std::uint32_t traceRegister,
          std::uint32_t& out);
bool Write(CKorvaRegPort& port, std::uint32_t index, std::uint32_t traceRegister,
           std::uint32_t value);
} // namespace korva_trace_registers
