#pragma once

// The connection of an XQtiny and everything learnt from its probe: the device, the XQ mode, the
// board table read from the probe's target detection data and the core numbering drawn from it,
// and the per-target caches. Every XQtiny method reaches the probe through GetDevice. The
// operations are defined beside the feature they serve (configuration cache, ABI, register
// transfers, memory views, disassembly), each in its own source file.

#include "bsp/legacy_board_table.h"
#include "foundation/log/logger.h"
#include "foundation/numbers/integer_variant.h"
#include "protocol/client/connection_options.h"
#include "protocol/client/device.h"
#include "protocol/client/probe_identifier.h"
#include "protocol/messages/target_selector.h"
#include "scripting/values/any.h"
#include "scripting/values/script_error.h"
#include "scripting/xqtiny/breakpoint_records.h"
#include "scripting/xqtiny/target_selection.h"
#include "scripting/xqtiny/xqtiny.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace targets {
class cpu_info;
namespace mips {
class config;
}
namespace korva {
class config;
}
namespace jov {
class config;
}
} // namespace targets

namespace Scripting {

struct MemoryViewTranslation;

// The exception policy of callbacks whose script errors must leave the operation at once: nothing
// is deferred, the error is raised again where the callback failed.
class PassThroughExceptions : public ExceptionDeferer {
public:
    void DeferException(const Error& error) override;
    bool HasDeferredException() const override;
};

// The XQ mode codes, as GetXQMode reads them from the probe.
enum XQMode : std::int32_t {
    XQModeUncommitted = 0,
    XQModeAutodetected = 1,
    XQModeTable = 2,
    XQModeScanOnly = 3,
    XQModeFailsafe = 4,
};

class XQtinyImpl {
public:
    // Opens the device for the identifier; nothing is sent to the probe until the first
    // GetDevice. Raises InvalidArgError "Invalid target identifier '<text>'" (argument
    // "Identifier") for a text that names no probe.
    XQtinyImpl(const std::shared_ptr<Nail::Interface>& interface, const std::string& identifier,
               const Nail::OptionMap& options, const Any& logger);
    XQtinyImpl(const XQtinyImpl&) = delete;
    XQtinyImpl& operator=(const XQtinyImpl&) = delete;
    ~XQtinyImpl();

    // The connected device: reconnects a device that timed out or is rebooting, reads the XQ
    // mode when it is not known, auto-detects in mode 0 when detect is set, and loads the board
    // table in modes 1 and 2 while it is empty. Detect asks for the board table: in scan-only
    // mode that raises Error.
    std::shared_ptr<Nail::IDevice> GetDevice(bool detect,
                                             const std::vector<std::uint8_t>& autodetect = {});

    // The name of the probe's XQ mode, read again from the probe.
    std::string ReadXQModeName();

    void SetLogger(const Any& value);
    void RefreshLoggerLevels();
    // The script logger, or null.
    zel::logger* Logger() const { return logger.get(); }

    // Breakpoint handles: never 0, never all ones.
    std::uint64_t NextHandle();

    // The target record of a selection for this probe: flat core numbers for the hardware
    // probes, SoC and core indices otherwise. A SoC, core or thread number that the connected
    // device's request header cannot carry raises InvalidArgError before anything is sent.
    Nail::TargetSelector MakeTargetId(std::int32_t socIndex, std::int32_t coreIndex,
                                      std::int32_t threadIndex) const;
    Nail::TargetSelector MakeTargetId(std::int32_t socIndex, std::int32_t coreIndex) const;
    Nail::TargetSelector MakeTargetId(const TargetSelection& selection) const;

    // Whether the identifier names one of the hardware probe kinds (0 to 3), which number cores
    // flat across the board.
    bool IsHardwareProbe() const;

    // Forgets every per-target cache (ABIs and configurations).
    void ClearTargetCaches();

    // Configuration cache.
    targets::cpu_info& GetCpuInfo(const TargetSelection& selection, bool refresh);
    std::int32_t GetFamily(const TargetSelection& selection);
    // The families GetFamily answers for MIPS cores.
    static constexpr std::int32_t family_mips = 5;
    static constexpr std::int32_t family_mips64 = 9;
    std::int32_t GetAddressKind(const TargetSelection& selection);
    std::int32_t GetEndianness(const TargetSelection& selection);
    targets::mips::config& GetMipsConfig(const TargetSelection& selection, bool refresh);
    targets::korva::config& GetKorvaConfig(const TargetSelection& selection, bool refresh);
    targets::jov::config& GetJovConfig(const TargetSelection& selection, bool refresh);
    bool Is64Bit(const TargetSelection& selection);
    // (instruction trigger count, data trigger count)
    std::pair<std::uint32_t, std::uint32_t> GetTriggerCounts(const TargetSelection& selection);

    // ABI selection.
    std::int32_t GetAbi(const TargetSelection& selection);
    // "auto" gives GetAbi of the selection.
    std::int32_t AbiFromText(const std::string& text, const TargetSelection& selection);

    // Register transfers by id.
    std::vector<integer_variant> ReadRegisters(const TargetSelection& selection,
                                               const std::vector<std::uint32_t>& ids);
    std::vector<integer_variant> ReadRegistersChecked(const TargetSelection& selection,
                                                      const std::vector<std::uint32_t>& ids);
    integer_variant ReadRegister(const TargetSelection& selection, std::uint32_t id);
    integer_variant ReadRegisterChecked(const TargetSelection& selection, std::uint32_t id);
    void WriteRegisters(const TargetSelection& selection, const std::vector<std::uint32_t>& ids,
                        const std::vector<integer_variant>& values);
    void WriteRegistersChecked(const TargetSelection& selection,
                               const std::vector<std::uint32_t>& ids,
                               const std::vector<integer_variant>& values);
    void WriteRegister(const TargetSelection& selection, std::uint32_t id,
                       const integer_variant& value);
    void SetTriggerAction(const TargetSelection& selection, std::uint32_t actionRegister,
                          std::uint32_t trigger, std::uint32_t action);
    void ClearTriggerAction(const TargetSelection& selection, std::uint32_t actionRegister,
                            std::uint32_t trigger);
    void CheckTriggerFirmware();
    std::uint32_t ProbeGuestCapableTriggers(const TargetSelection& selection,
                                            const std::pair<std::uint32_t, std::uint32_t>& counts);
    std::uint32_t ReadTriggerFlagMask(const TargetSelection& selection,
                                      const std::pair<std::uint32_t, std::uint32_t>& counts);
    bool TriggerHit(const TargetSelection& selection, std::uint32_t trigger, std::uint32_t kind);
    void ClearBreakStatus(const TargetSelection& selection);

    // Instruction set and memory views. An empty address means the pc.
    std::uint32_t GetCurrentIsaWord(const TargetSelection& selection, const Any& address);
    std::map<std::int32_t, MemoryViewTranslation>
    BuildMemoryViews(const TargetSelection& selection);

    // The connection and what was learnt from the probe. Operations of other source files read
    // and fill these; nothing else does.
    VrellSerialNum identifier;
    std::shared_ptr<Nail::Interface> interface;
    std::optional<std::int32_t> xqMode;
    bsp::LegacyBoardTable boardTable;
    std::vector<std::uint32_t> detectionData;
    std::shared_ptr<Nail::IDevice> device;
    boost::shared_ptr<zel::logger> logger;
    std::map<TargetSelection, std::int32_t> abiCache;
    std::map<TargetSelection, boost::shared_ptr<targets::cpu_info>> cpuInfoCache;
    BreakpointList breakpoints;
    CoreNumbering coreNumbering;
    std::uint64_t nextHandle = 1;
    Nail::OptionMap options;

    // Breakpoints and hardware triggers.
    // Trigger programming. Every write goes through the firmware check first; the pairs are
    // written in list order with one request.
    void WriteRegistersChecked(const TargetSelection& selection,
                               const std::vector<std::uint32_t>& ids,
                               const std::vector<std::uint64_t>& values);
    void WriteRegistersChecked(const TargetSelection& selection,
                               const std::vector<std::uint32_t>& ids,
                               const std::vector<std::uint32_t>& values);
    // The control bits of a trigger for the action, after setting or clearing its trace action
    // field in the action register.
    std::uint32_t TriggerControlBits(const TargetSelection& selection, bool enable,
                                     std::int32_t action, std::uint32_t actionRegister,
                                     std::uint32_t trigger);
    void ProgramInstructionTrigger(const BreakpointRecord& record, std::uint32_t address,
                                   bool enable);
    void ProgramInstructionTrigger64(const BreakpointRecord& record, std::uint64_t address,
                                     bool enable);
    void ProgramDataTrigger(const BreakpointRecord& record, std::uint32_t address, bool enable);
    void ProgramDataTrigger64(const BreakpointRecord& record, std::uint64_t address, bool enable);

    // Breakpoint creation.
    void ParseBreakpointOptions(BreakpointRecord& record,
                                const std::map<std::string, Any>& options);
    std::uint64_t CreateSoftwareBreakpoint(const TargetSelection& selection,
                                           const TargetAddress& address, std::uint32_t isa,
                                           const std::map<std::string, Any>& options,
                                           std::optional<std::int32_t> asid);
    std::uint64_t CreateHardwareBreakpoint(const TargetSelection& selection,
                                           const TargetAddress& address, std::uint32_t isa,
                                           std::uint32_t count, std::int32_t type,
                                           const std::map<std::string, Any>& options,
                                           std::int32_t trigger);
    // The lowest free trigger of the type, or -1.
    std::int32_t AllocateTrigger(const TargetSelection& selection, std::uint32_t count,
                                 std::int32_t type, std::int32_t guestId);
    BreakpointList TriggersInUse(const TargetSelection& selection, std::int32_t type);
    // (instruction trigger count, data trigger count) of a MIPS target; Error for another family.
    std::pair<std::uint32_t, std::uint32_t> NumTriggers(const TargetSelection& selection);

    // Breakpoint activation and state, by handle.
    void ActivateBreakpoint(std::uint64_t handle);
    void DeactivateBreakpoint(std::uint64_t handle);
    // Report a failed target access with the enabled flag as it was before.
    void EnableBreakpointRecord(std::uint64_t handle);
    void DisableBreakpoint(std::uint64_t handle);
    void RefreshBreakpointRecord(std::uint64_t handle);
    // Keeps the record when it could not be removed from the target.
    void DeleteBreakpointRecord(std::uint64_t handle);
    // The handle of the breakpoint that stopped the target at pc, or all ones.
    std::uint64_t FindTriggeredBreakpoint(const TargetSelection& selection, std::uint64_t pc);
    // Candidate records of the triggers in use on the core.
    BreakpointList ReadCodeTriggers(const TargetSelection& selection, std::uint32_t count);
    BreakpointList ReadDataTriggers(const TargetSelection& selection, std::uint32_t count);
    void InitBreakpointsFromHardware(const TargetSelection& selection);

    // JTAG scans, thread contexts, TLB, caches and channels.
    // One scan of the data register (register 0) or the instruction register (register 1).
    std::vector<std::uint8_t> ScanBytes(std::int32_t jtagRegister,
                                        const std::vector<std::uint8_t>& data,
                                        std::uint32_t length);
    // One scan of both registers from bit texts (most significant bit first, whitespace
    // ignored; an empty text scans nothing of that register); the data-register output text
    // unless dr is empty, else the instruction-register output. Hardware probes shift scans of
    // more than 32 bits from the first bit of the first byte.
    std::string ScanBits(const std::string& ir, const std::string& dr);
    // A run of cache operations as the script asks for it: through a hardware probe split into
    // runs the probe's debug code can take, else one request.
    void RunCacheOperation(const TargetSelection& selection, const TargetAddress& start,
                           std::uint32_t lineSize, std::uint32_t operation, std::uint32_t count,
                           std::uint32_t flags);
    // One cache operation request of the selected target, sent as given.
    void CacheOperation(const TargetSelection& selection, std::uint64_t address,
                        std::uint32_t lineSize, std::uint32_t operation, std::uint32_t count,
                        std::uint32_t flags);
    // Cache lines of one cache, Element being std::uint32_t or std::uint64_t. Offset is a byte
    // offset within one way; every way is read. flags carries the tags-only flag in bits 16 to
    // 23 and the second flag in bits 8 to 15. Writes need the mask of all ways.
    template <typename Element>
    std::vector<Element> ReadCacheLines(const TargetSelection& selection, std::int32_t cacheIndex,
                                        std::uint32_t offset, std::uint32_t lineCount,
                                        std::uint32_t ways, std::uint32_t flags);
    template <typename Element>
    void WriteCacheLines(const TargetSelection& selection, std::int32_t cacheIndex,
                         std::uint32_t offset, std::uint32_t lineCount, std::uint32_t wayMask,
                         const std::vector<Element>& data);

    // The probe: identity, settings, clock, resets, diagnostics, discovery, configuration, trace
    // and flash. Forgets the per-target caches here and in the device.
    void ClearAllTargetCaches();
    // Resets the probe itself, then forgets the mode, the board table, the detection data and
    // every per-target cache.
    void ResetProbeState();
    // As ResetProbeState without the reset, then reads the mode and the board table again.
    void Rescan();
    // ResetProbeState, then lets the probe auto-detect with the bytes.
    void AutoDetectWith(const std::vector<std::uint8_t>& tapology);
    // ResetProbeState, gives the probe the detection table and reads it back.
    void LoadConfiguration(const std::vector<std::uint32_t>& words);

private:
    // Replaces the board table and rebuilds the numbering from it.
    void SetBoardTable(bsp::LegacyBoardTable table);
    void RefreshTimeoutScale();
    void LoadBoardTable();
};

// The probe identifier of a script's text, or InvalidArgError "Invalid target identifier
// '<text>'" naming "Identifier".
VrellSerialNum ParseTinyIdentifier(const std::string& text);
// Connection options from a script value: a text is the single "search-location", a mapping
// gives its items, a list its (name, value) pairs; an earlier name wins over a later one.
Nail::OptionMap OptionsFromAny(const Any& value);

} // namespace Scripting
