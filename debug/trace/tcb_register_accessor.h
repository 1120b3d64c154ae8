#pragma once

// The two ways to a PDtrace trace control block (TCB). The EJTAG accessor reaches the TCB
// control registers as EJTAG TAP registers and the TCB's own registers through TCBCONTROLB and
// TCBDATA; the MDH accessor reaches the same controls as registers of the core's register table,
// beside the trace funnel (TFCONTROL, TFCONFIG) and the coherence manager's debug registers.
// Callers name the control registers by their EJTAG numbers.

#include "debug/trace/trace_config_words.h"

#include <cstdint>
#include <map>
#include <string>

class CGenericThread;

namespace tcb {

// EJTAG numbers of the control registers, and the TCB registers selected through TCBCONTROLB.
enum : std::uint32_t {
    kControlA = 16,
    kControlB = 17,
    kData = 18,
    kControlC = 19,
    kControlD = 21,
    kControlE = 22,
    kConfig = 0,
    kReadPointer = 5,
    kWritePointer = 6,
};

// The buffer bytes a size code gives, 2^(code + 8); 0 when that passes the 32-bit space.
std::uint64_t BufferBytes(std::uint32_t sizeCode);
// Whole entries of words per entry 64-bit words in a byte count; 0 for 0 words per entry.
std::int32_t EntriesIn(std::uint64_t bytes, std::uint32_t wordsPerEntry);

// One 32-bit word of the memory type at the address, in the core's byte order on the wire;
// std::runtime_error when the comms move other than four bytes.
std::uint32_t ReadFourBytes(CGenericThread& thread, std::uint32_t memoryType, std::uint64_t address,
                            bool bigEndian);
void WriteFourBytes(CGenericThread& thread, std::uint32_t memoryType, std::uint64_t address,
                    bool bigEndian, std::uint32_t value);

} // namespace tcb

class TCBregAccessor {
public:
    virtual std::uint32_t ReadControl(std::uint32_t number) = 0;
    virtual bool WriteControl(std::uint32_t number, std::uint32_t value) = 0;
    virtual std::uint32_t ReadTcbRegister(std::uint32_t number) = 0;
    // Writes nothing: the TCB's registers are left as the hardware has them.
    virtual std::uint32_t WriteTcbRegister(std::uint32_t number, std::uint32_t value) = 0;
    virtual std::int32_t GetNumEntries(std::uint32_t wordsPerEntry) = 0;
    virtual std::uint32_t GetTraceTypes() = 0;
    virtual void StartSystem() = 0;
    virtual void StopSystem() = 0;
    virtual void ConfigureSystem(const TraceConfigWords& words, std::uint32_t clockRatio,
                                 std::uint32_t direction, std::uint32_t offChip) = 0;
    virtual std::string GetCaptureFileHeader() = 0;
    virtual std::map<std::string, std::int32_t> GetCapabilities() = 0;
    virtual void SetReadPointer(std::uint32_t startEntry, std::uint32_t wordsPerEntry) = 0;
    virtual void BeginRead() = 0;
    virtual void EndRead() = 0;
    virtual std::int32_t ProbeWidth() = 0;
    virtual void Calibrate(std::uint32_t n, bool flag) = 0;
    virtual void InitCalibration(std::uint32_t n) = 0;
    virtual bool IsSystemBlock() = 0;
    // TCBCONTROLC from a prepared value and the CPU and TC filter words (number + 1, 0 for all).
    virtual std::uint32_t EncodeFilters(std::uint32_t value, std::uint32_t cpuWord,
                                        std::uint32_t tcWord) = 0;
    virtual ~TCBregAccessor() = default;
};

class ejtagTCBregAccessor : public TCBregAccessor {
public:
    // systemThread: the thread is the coherence manager's, whose calibration starts differently.
    ejtagTCBregAccessor(CGenericThread& thread, bool bigEndian, bool systemThread);

    std::uint32_t ReadControl(std::uint32_t number) override;
    bool WriteControl(std::uint32_t number, std::uint32_t value) override;
    std::uint32_t ReadTcbRegister(std::uint32_t number) override;
    std::uint32_t WriteTcbRegister(std::uint32_t number, std::uint32_t value) override;
    std::int32_t GetNumEntries(std::uint32_t wordsPerEntry) override;
    std::uint32_t GetTraceTypes() override;
    void StartSystem() override;
    void StopSystem() override;
    void ConfigureSystem(const TraceConfigWords& words, std::uint32_t clockRatio,
                         std::uint32_t direction, std::uint32_t offChip) override;
    std::string GetCaptureFileHeader() override;
    std::map<std::string, std::int32_t> GetCapabilities() override;
    void SetReadPointer(std::uint32_t startEntry, std::uint32_t wordsPerEntry) override;
    void BeginRead() override {}
    void EndRead() override {}
    std::int32_t ProbeWidth() override;
    void Calibrate(std::uint32_t n, bool flag) override;
    void InitCalibration(std::uint32_t n) override;
    bool IsSystemBlock() override { return false; }
    std::uint32_t EncodeFilters(std::uint32_t value, std::uint32_t cpuWord,
                                std::uint32_t tcWord) override;

private:
    CGenericThread& thread_;
    bool bigEndian_;
    bool systemThread_;
};

class mdhTCBregAccessor : public TCBregAccessor {
public:
    enum : std::uint32_t {
        kTfControl = 7686,
        kTfConfig = 7687,
        kTraceWritePointer = 7688,
        kTraceReadPointer = 7689,
        kDrsegTcbConfig = 7710,
        kGcrDbTcbControlD = 1308,
    };

    explicit mdhTCBregAccessor(CGenericThread& thread);

    std::uint32_t ReadControl(std::uint32_t number) override;
    bool WriteControl(std::uint32_t number, std::uint32_t value) override;
    std::uint32_t ReadTcbRegister(std::uint32_t number) override;
    std::uint32_t WriteTcbRegister(std::uint32_t number, std::uint32_t value) override;
    std::int32_t GetNumEntries(std::uint32_t wordsPerEntry) override;
    std::uint32_t GetTraceTypes() override;
    void StartSystem() override;
    void StopSystem() override;
    void ConfigureSystem(const TraceConfigWords& words, std::uint32_t clockRatio,
                         std::uint32_t direction, std::uint32_t offChip) override;
    std::string GetCaptureFileHeader() override;
    std::map<std::string, std::int32_t> GetCapabilities() override;
    void SetReadPointer(std::uint32_t startEntry, std::uint32_t wordsPerEntry) override;
    void BeginRead() override;
    void EndRead() override;
    std::int32_t ProbeWidth() override;
    void Calibrate(std::uint32_t n, bool flag) override;
    void InitCalibration(std::uint32_t n) override;
    bool IsSystemBlock() override { return true; }
    std::uint32_t EncodeFilters(std::uint32_t value, std::uint32_t cpuWord,
                                std::uint32_t tcWord) override;

private:
    std::uint32_t Read(std::uint32_t index);
    void Write(std::uint32_t index, std::uint32_t value);
    std::uint32_t Index(std::uint32_t number) const;

    CGenericThread& thread_;
    std::map<std::uint32_t, std::uint32_t> registers_;
};

namespace tcb {

// TCBCONTROLD from word 1 of the configuration words over the register's old value.
std::uint32_t ControlD(std::uint32_t old, std::uint32_t word1);

} // namespace tcb
