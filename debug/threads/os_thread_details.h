#pragma once

// How a thread model reads operating-system thread information from target memory. The no-OS
// form answers that there is nothing to read, so that callers never test for its absence.

#include <cstdint>
#include <memory>
#include <stdexcept>

class CGenericThread;

// What the operating system says about the thread it runs now.
struct OSThreadRecord {
    std::uint32_t identifier = 0;
    std::uint32_t state = 0;
};

class OSThreadDetails {
public:
    // An expression over the kernel's data that cannot be evaluated: the operating system's
    // structures are not those the reader knows.
    class Error : public std::runtime_error {
    public:
        static constexpr const char* kText = "Unable to evaulate expression";
        Error() : std::runtime_error(kText) {}
    };

    virtual ~OSThreadDetails() = default;
    // Rescans the operating system's thread list and announces new threads.
    virtual void ScanThreads() = 0;
    // Describes the thread the operating system runs now; false when it cannot be told.
    virtual bool GetCurrentThreadInfo(OSThreadRecord& record) = 0;
    // Reads the saved registers of a thread that is not running into buffer (size bytes).
    virtual bool ReadThreadRegisters(std::uint32_t blockCode, void* buffer, std::uint32_t size) = 0;
    // Selects the thread the other operations work on.
    virtual void SelectThread(std::uint64_t value) = 0;
    // A details object of the same kind for another thread.
    virtual std::unique_ptr<OSThreadDetails> CreateForThread(CGenericThread& thread) = 0;
};

class NullOSThreadDetails : public OSThreadDetails {
public:
    void ScanThreads() override {}
    bool GetCurrentThreadInfo(OSThreadRecord&) override { return false; }
    // Nothing is saved anywhere: the buffer is left as it is.
    bool ReadThreadRegisters(std::uint32_t, void*, std::uint32_t) override { return true; }
    void SelectThread(std::uint64_t) override {}
    std::unique_ptr<OSThreadDetails> CreateForThread(CGenericThread&) override {
        return std::make_unique<NullOSThreadDetails>();
    }
};
