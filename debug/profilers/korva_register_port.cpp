/*
 * Reaches core registers through a pair of memory words, a request port and a data port, using the
 * thread's memory access. Each register transfer waits for the ready mask, puts the register and
 * hardware thread into the request word, and waits again before it counts as done. The functions
 * at the end translate trace register numbers into the port's own numbering and pass them on.
 */
#include "debug/profilers/korva_register_port.h"

#include "debug/interfaces/memory_access.h"
#include "debug/interfaces/memory_access_results.h"
#include "debug/threads/generic_thread.h"
#include "foundation/numbers/target_address.h"

namespace {

constexpr std::uint32_t kWordBytes = 4;

TargetAddress CoreAddress(std::uint32_t address) {
    return TargetAddress(address, TargetAddress::kind_32);
}

} // namespace

CKorvaRegPort::CKorvaRegPort(CGenericThread* thread, std::uint32_t dataPort,
                             std::uint32_t requestPort, std::uint32_t readyMask,
                             std::uint32_t readFlag, std::int32_t tries, std::uint32_t threadCount)
    : thread(thread), dataPort(dataPort), requestPort(requestPort), readyMask(readyMask),
      readFlag(readFlag), tries(tries), threadCount(threadCount) {}

CKorvaRegPort::~CKorvaRegPort() = default;

// The value is cleared first, and success needs the whole access to succeed.
bool CKorvaRegPort::ReadWord(std::uint32_t address, std::uint32_t& value) {
    value = 0;
    return thread
        ->ReadMemoryValue(CoreAddress(address), kWordBytes, &value, MemoryAccessDescriptor{}, 0, 0)
        .AllSucceeded();
}

bool CKorvaRegPort::WriteWord(std::uint32_t address, std::uint32_t value) {
    return thread
        ->WriteMemoryValue(CoreAddress(address), kWordBytes, &value, MemoryAccessDescriptor{}, 0, 0)
        .AllSucceeded();
}

// Reads the request port up to tries times without pausing. A failed read ends the wait at once,
// while running out of tries means the port stayed busy; both give false.
bool CKorvaRegPort::WaitReady(std::uint32_t index) {
    if (index >= threadCount) {
        return false;
    }
    for (std::int32_t i = 0; i < tries; ++i) {
        std::uint32_t word = 0;
        if (!ReadWord(requestPort, word)) {
            return false;
        }
        if ((word & readyMask) != 0) {
            return true;
        }
    }
    return false;
}

bool CKorvaRegPort::ReadRegister(std::uint32_t index, std::uint32_t reg, std::uint32_t& out) {
    out = 0;
    // Lives until the return, so one connection spans the whole request and answer.
    ThreadConnection connection(*thread, false);
    if (!connection.IsConnected() || index >= threadCount || reg >= kRegisterFieldLimit) {
        return false;
    }
    // The order matters: the request may go out only when the port is ready, and the data word
    // holds the answer only once it is ready again. A failing step ends the chain.
    return WaitReady(index) && WriteWord(requestPort, reg | readFlag | (index << kThreadShift)) &&
           WaitReady(index) && ReadWord(dataPort, out);
}

bool CKorvaRegPort::WriteRegister(std::uint32_t index, std::uint32_t reg, std::uint32_t value) {
    ThreadConnection connection(*thread, false);
    if (!connection.IsConnected() || index >= threadCount || reg >= kRegisterFieldLimit) {
        return false;
    }
    // The value must be in the data port before the request that consumes it. Clearing the read
    // flag is what makes the request a write.
    return WaitReady(index) && WriteWord(dataPort, value) &&
           WriteWord(requestPort, (reg | (index << kThreadShift)) & ~readFlag) && WaitReady(index);
}

CQLV2RegPort::CQLV2RegPort(CGenericThread* thread)
    : CKorvaRegPort(thread, kDataPort, kRequestPort, kReadyMask, kReadFlag, kTries, kThreadCount) {}

namespace korva_trace_registers {

bool PortRegister(std::uint32_t traceRegister, std::uint32_t& portRegister) {
    if (traceRegister < kTTEXEC || traceRegister > kGTEXEC) {
        return false;
    }
    // Port registers lie 16 apart starting at 8: kTTEXEC gives 8, and the number two above it
    // gives 2 * 16 + 8 = 40.
    portRegister = (traceRegister - kTTEXEC) * 16 + 8;
    return true;
}

bool Read(CKorvaRegPort& port, std::uint32_t index, std::uint32_t traceRegister,
          std::uint32_t& out) {
    out = 0;
    std::uint32_t portRegister = 0;
    return PortRegister(traceRegister, portRegister) && port.ReadRegister(index, portRegister, out);
}

bool Write(CKorvaRegPort& port, std::uint32_t index, std::uint32_t traceRegister,
           std::uint32_t value) {
    std::uint32_t portRegister = 0;
    return PortRegister(traceRegister, portRegister) &&
           port.WriteRegister(index, portRegister, value);
}

} // namespace korva_trace_registers
