#pragma once

// The demonstration comms: one target simulated entirely in memory, so that scripts and tests run
// with no probe at all. Two register blocks, two memory banks and a run state; every operation
// on a target first checks that the target is the comms' current one.

#include "debug/comms/comms.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CDEMOComms : public CGenericCommsImpl {
public:
    // The size of each register block store and of each memory bank.
    static constexpr std::uint32_t kRegisterStoreSize = 1024;
    static constexpr std::uint64_t kBankSize = 0xC00000;
    // Address bits ignored when a byte of a bank is chosen: bit 22 and bits 24 and up.
    static constexpr std::uint64_t kBankOffsetMask = 0xBFFFFF;
    // The register ids that own a store.
    static constexpr std::uint32_t kRegistersA = 2;
    static constexpr std::uint32_t kRegistersB = 4;
    // The run states Inquiry reports.
    static constexpr std::uint16_t kStopped = 0;
    static constexpr std::uint16_t kRunning = 1;
    static constexpr std::uint16_t kTraced = 252;
    static constexpr std::uint16_t kJustReset = 255;

    CDEMOComms(zel::logger& logger, CommsNotifier notify);

    std::vector<std::string> GetDiagnosticFileList(const STPID& target) override;
    std::string GetDiagnosticFile(const STPID& target, const std::string& name) override;
    std::vector<std::string> ReadSettingList(const STPID& target) override;
    void WriteSetting(const STPID& target, const std::string& name, const integer_variant& value,
                      std::uint32_t size) override;
    integer_variant ReadSetting(const STPID& target, const std::string& name) override;
    bool Inquiry(const STPID& target, StatusWords& status) override;
    // A single register by index: index n is the 8-byte slot n of the id's store, read as an
    // unsigned 8-byte value and written from the value's 8-byte extension.
    bool ReadRegister(const STPID& target, std::uint32_t type, integer_variant& value,
                      std::uint32_t index) override;
    bool WriteRegister(const STPID& target, std::uint32_t type, const integer_variant& value,
                       std::uint32_t index) override;
    // A register block: ids 2 and 4 copy size bytes from or to the start of their store (at most
    // the store's 1024 bytes; a larger size is refused).
    bool ReadRegisterBuffer(const STPID& target, std::uint32_t type, void* buffer,
                            std::uint32_t size) override;
    bool WriteRegisterBuffer(const STPID& target, std::uint32_t type, const void* buffer,
                             std::uint32_t size) override;
    std::vector<integer_variant> ReadRegisters(const STPID& target,
                                               const std::vector<std::uint32_t>& ids) override;
    void WriteRegisters(const STPID& target, const std::vector<std::uint32_t>& ids,
                        const std::vector<integer_variant>& values) override;
    bool ReadDataBuffer(const STPID& target, std::uint32_t memoryType, const TargetAddress& address,
                        std::uint64_t size, void* data, std::uint32_t accessSize,
                        std::uint64_t& transferred, std::uint32_t options) override;
    bool WriteDataBuffer(const STPID& target, std::uint32_t memoryType,
                         const TargetAddress& address, std::uint64_t size, const void* data,
                         std::uint32_t accessSize, std::uint64_t& transferred,
                         std::uint32_t options) override;
    bool Reset(const STPID& target, std::uint32_t kind) override;
    bool GetTargetStatus(const STPID& target, std::uint32_t& status,
                         std::uint32_t& detail) override;
    bool Run(const STPID& target, std::uint32_t status, std::uint32_t mode, bool defer,
             const std::vector<STPID>& others) override;
    bool Stop(const STPID& target, bool defer) override;
    // The next Run of the target is a single step: it ends stopped at once.
    void EnableHWSingleStep(const STPID& target) override;
    bool UpdateStatus(const STPID& target, bool force) override;
    STPID TranslateSTPID(const STPID& target) override;
    Nail::OptionMap GetProbeOptions(const VrellSerialNum& probe) override;
    bool AcquireTarget(const STPID& target) override;
    bool ReleaseTarget(const STPID& target) override;
    bool CheckTargetAvailable(const STPID& target) override;
    // Every demonstration target serves the recorded trace of CDemoMipsTraceStore.
    std::unique_ptr<MipsTraceStore> MakeMipsTraceStore(const STPID& target) override;
    // Every demonstration target serves the recorded Korva trace of MakeDemoKorvaTraceRecording
    // (the registry asks only for a target of the Korva family: "demo qlv1").
    std::unique_ptr<KorvaTraceRecording> MakeKorvaTraceRecording(const STPID& target) override;

    // The first address served from the high bank; all ones here, so the low bank serves all.
    virtual std::uint64_t HighMemoryStart();
    // What the low bank is filled with on reset.
    virtual std::uint8_t MemoryFillByte();

    std::uint16_t RunState() const { return runState; }

protected:
    // Why a register block transfer did not happen.
    enum class BlockResult { done, unknownId, tooLarge };

    // The register block table for a current target; the caller has made the current check.
    BlockResult ReadBlock(std::uint32_t type, void* buffer, std::uint32_t size);
    BlockResult WriteBlock(std::uint32_t type, const void* buffer, std::uint32_t size);
    // The check that opens every target operation: false (and the session ended) when the target
    // is not the current one.
    bool CheckCurrent(const STPID& target);
    // Zeroes the register stores, refills the banks and, when full, marks the state just reset.
    void ResetContents(bool full);

private:
    // A memory bank of kBankSize bytes kept in pages made on the first write into them: a page
    // not yet made reads as the fill byte the bank had at its last reset.
    struct MemoryBank {
        static constexpr std::uint64_t kPageSize = 0x10000;
        std::vector<std::unique_ptr<std::uint8_t[]>> pages;
        std::uint8_t fill = 0;

        void Reset(std::uint8_t fillByte);
        // Moves size bytes at offset (within the bank) to read, or from write.
        void Copy(std::uint64_t offset, std::uint64_t size, std::uint8_t* read,
                  const std::uint8_t* write);
    };

    std::uint8_t* Store(std::uint32_t type);
    // Moves size bytes between the banks and the buffer, one chunk per bank pass.
    void CopyMemory(std::uint64_t address, std::uint64_t size, std::uint8_t* read,
                    const std::uint8_t* write);

    std::vector<std::uint8_t> registersA;
    std::vector<std::uint8_t> registersB;
    MemoryBank memoryLow;
    MemoryBank memoryHigh;
    std::uint16_t runState = kStopped;
    bool stepPending = false;
};

// The demonstration comms made for demo probes: answers TryConnectDevice with one SoC of one core
// whose processor follows from the probe's serial text ("mips", "arm", "qlv1").
class CDemoProcComms : public CDEMOComms {
public:
    CDemoProcComms(zel::logger& logger, CommsNotifier notify);

    boost::shared_ptr<ProbeDescription> TryConnectDevice(const VrellSerialNum& probe,
                                                         ScanDeviceUI& ui,
                                                         const Nail::OptionMap& options) override;
};

// The processor type a demonstration probe's serial text asks for.
std::uint32_t DemoProcessorType(const std::string& serial);
// "VPE%d" for a processor of the MIPS family, else "Thread%d", with the index.
std::string ProcessorEntryName(std::uint32_t processorType, std::uint32_t index);
