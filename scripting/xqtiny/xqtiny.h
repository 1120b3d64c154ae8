#pragma once

// XQtiny: the lightweight script class that speaks the probe protocol directly to one probe (or
// to XQ-sim) through the probe protocol client, without the target registry. The script object
// keeps the selection of the target it works on; the connection and everything learnt from the
// probe live in one XQtinyImpl, held strongly by the object that connected and weakly by its
// copies.

#include "scripting/values/any.h"
#include "scripting/xqtiny/target_selection.h"

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Nail {
class Interface;
}

namespace Scripting {

class XQtinyImpl;

class XQtiny {
public:
    // An empty identifier gives an unconfigured object that talks to no probe.
    explicit XQtiny(const std::string& identifier);
    XQtiny(const std::string& identifier, const Any& options);
    XQtiny(const std::string& identifier, const Any& options, const Any& logger);
    // Works on the source's connection with its own selection, for as long as an owner keeps the
    // connection alive.
    XQtiny(const XQtiny& other);
    XQtiny& operator=(const XQtiny&) = delete;
    ~XQtiny();

    // Connection, logger, name and version.
    void UseTarget(const std::string& identifier);
    void UseTarget(const std::string& identifier, const Any& options);
    void UseTargetOn(const std::string& identifier, const std::string& location);
    void Disconnect();
    std::string GetXQMode();
    void SetLogger(const Any& logger);
    void RefreshLoggerLevels();
    std::string GetName();
    std::string GetVersion();
    std::string LookUpIPAddress(const std::string& name);

    // Selection, numbering, counts and identifiers.
    int GetSoC();
    void SetSoC(int soc);
    int GetCore();
    void SetCore(int core);
    int GetTarget();
    void SetTarget(int target);
    int GetFlatCore();
    void SetThread(int thread);
    int GetThread();
    void SetActiveASID(int asid);
    int GetActiveASID();
    std::string NormaliseProbeIdentifier(const std::string& identifier);
    int GetSoCCount();
    int GetCoreCount();
    int GetTargetCount();
    // The IDCODE of the selected SoC's TAP, all 32 bits.
    std::uint32_t GetJTAGId();
    bool GetChannelDataEndian();

    // The core's configuration.
    int GetTargetFamily();
    bool GetEndian();
    int GetThreadCount();
    Any CpuInfo();
    Any CpuInfo(bool refresh);

    // ABI and register information.
    std::string GetABI();
    Any GetABIs();
    void SetABI(const Any& abi);
    Any RegistersInfo();
    Any RegistersInfo(const Any& abi);

    // The object's own breakpoints.
    std::string FormatBreakpoint(const Any& handle);
    Any GetAllBreakpointIDs();

    // Instruction set and disassembly.
    std::string GetCurrentISA();
    std::string GetCurrentISA(const Any& address);
    Any Disassemble(const Any& address);
    Any Disassemble(const Any& address, const Any& count);
    Any Disassemble(const Any& address, const Any& count, const std::string& isa);
    Any Disassemble(const Any& address, const Any& count, const std::string& isa,
                    const std::string& abi);
    Any Disassemble(const Any& address, const Any& count, const std::string& isa,
                    const std::string& abi, const Any& memory);
    Any Disassemble(const Any& address, const Any& count, const std::string& isa,
                    const std::string& abi, const Any& memory, const std::string& options);

    // Breakpoints and hardware triggers.
    // Breakpoints on the selected target. Handles are unsigned 64-bit; a trigger of -1 is
    // allocated automatically.
    Any CreateBreakpoint(const Any& address, int type, const std::string& isa, const Any& options);
    Any CreateBreakpoint(const Any& address, int type, const std::string& isa, const Any& options,
                         int trigger);
    // [instruction trigger count, data trigger count]
    Any GetNumTriggers();
    void EnableBreakpoint(const Any& handle, bool enable);
    void SuppressBreakpoint(const Any& handle, bool suppress);
    void RefreshBreakpoint(const Any& handle);
    void DeleteBreakpoint(const Any& handle);
    Any GetBreakpoint(const Any& handle);
    void InitBreakpointsFromHardware();
    // All ones when the stop was not caused by a breakpoint of this object.
    Any GetTriggeredBreakpointID();

    // JTAG scans, thread contexts, TLB, caches and channels.
    // JTAG scans. The result has the form of the data: text, byte buffer or list of bytes. A
    // length of 0 shifts every bit of the data.
    Any DRScan(const Any& data);
    Any DRScan(const Any& data, const Any& length);
    Any IRScan(const Any& data);
    Any IRScan(const Any& data, const Any& length);
    // Bit texts, most significant bit first; the data-register output unless dr is empty.
    std::string Scan(const Any& ir, const Any& dr);

    // Thread contexts; -1 means no thread context.
    void SetActiveTC();
    void SetActiveTC(int tc);
    int GetActiveTC();
    Any GetTCs();
    Any GetTCStatus();
    void BindTC(int tc, const Any& address);

    // The TLB.
    Any ReadTLB(const Any& index);
    Any ReadTLB(const Any& index, bool guest);
    void WriteTLB(const Any& index, const Any& entrylo0, const Any& entrylo1, const Any& entryhi,
                  const Any& pagemask);
    void WriteTLB(const Any& index, const Any& entrylo0, const Any& entrylo1, const Any& entryhi,
                  const Any& pagemask, const Any& guestctl1);
    void WriteTLB(const Any& index, const Any& entrylo0, const Any& entrylo1, const Any& entryhi,
                  const Any& pagemask, const Any& guestctl1, bool guest);

    // Cache maintenance.
    void CacheOperation(const Any& address, const Any& lineSize, const Any& operation);
    void CacheOperation(const Any& address, const Any& lineSize, const Any& operation,
                        const Any& count);
    void CacheOperation(const Any& address, const Any& lineSize, const Any& operation,
                        const Any& count, const Any& flags);

    // Data channels of the selected target.
    std::string ChannelReadString(int channel);
    std::string ChannelReadString(int channel, int maxLength);
    void ChannelWriteString(int channel, const std::string& text);

    // Cache lines of the selected core.
    Any ReadCache(const Any& cacheIndex, const Any& offset, const Any& lineCount, const Any& ways,
                  const Any& tagsOnly, const Any& flagB);
    void WriteCache(const Any& cacheIndex, const Any& offset, const Any& lineCount,
                    const Any& wayMask, const Any& tagsOnly, const Any& flagB, const Any& data);

    // Memory and memory files.
    // Target memory of the selected target. Addresses are cut to 32 bits unless the core has
    // 64-bit addresses; element sizes are 1, 2, 4 or 8 (the default 4), and block transfers also
    // take 0 for a string of bytes. An empty memory type means type 0.
    Any ReadMemory(const Any& address);
    Any ReadMemory(const Any& address, int elementSize);
    Any ReadMemory(const Any& address, int elementSize, const Any& memoryType);
    void WriteMemory(const Any& address, const Any& value);
    void WriteMemory(const Any& address, const Any& value, int elementSize);
    void WriteMemory(const Any& address, const Any& value, int elementSize, const Any& memoryType);
    bool CheckMemory(const Any& address, const Any& value);
    bool CheckMemory(const Any& address, const Any& value, int elementSize);
    bool CheckMemory(const Any& address, const Any& value, int elementSize, const Any& memoryType);
    bool PollMemory(const Any& address, const Any& mask);
    bool PollMemory(const Any& address, const Any& mask, int elementSize);
    bool PollMemory(const Any& address, const Any& mask, int elementSize, const Any& memoryType);
    // An empty ASID means the active one, a negative ASID none.
    Any ReadMemoryBlock(const Any& address, std::uint32_t count);
    Any ReadMemoryBlock(const Any& address, std::uint32_t count, std::uint32_t elementSize);
    Any ReadMemoryBlock(const Any& address, std::uint32_t count, std::uint32_t elementSize,
                        const Any& memoryType);
    Any ReadMemoryBlock(const Any& address, std::uint32_t count, std::uint32_t elementSize,
                        const Any& memoryType, const Any& asid);
    std::uint32_t WriteMemoryBlock(const Any& address, std::uint32_t elementCount,
                                   std::uint32_t elementSize, const Any& data);
    std::uint32_t WriteMemoryBlock(const Any& address, std::uint32_t elementCount,
                                   std::uint32_t elementSize, const Any& data,
                                   const Any& memoryType);
    std::uint32_t WriteMemoryBlock(const Any& address, std::uint32_t elementCount,
                                   std::uint32_t elementSize, const Any& data,
                                   const Any& memoryType, const Any& asid);
    bool FillMemory(const Any& address, std::uint32_t count, const Any& value);
    bool FillMemory(const Any& address, std::uint32_t count, const Any& value, int elementSize);
    bool FillMemory(const Any& address, std::uint32_t count, const Any& value, int elementSize,
                    const Any& memoryType);
    // Writes a pattern over length bytes and reads it back; Error at the first difference.
    void TestMemory(const Any& address, std::uint32_t length, bool random);
    void TestMemory(const Any& address, std::uint32_t length, bool random, int elementSize);
    void TestMemory(const Any& address, std::uint32_t length, bool random, int elementSize,
                    const Any& memoryType);
    // Read-modify-write of 32-bit words by the probe: [old values, new values].
    Any ReadModWrite(const Any& address, std::uint32_t value);
    Any ReadModWrite(const Any& address, std::uint32_t value, std::uint32_t mask);
    Any ReadModWrite(const Any& address, std::uint32_t value, std::uint32_t mask,
                     const std::string& operation);
    Any ReadModWrite(const Any& address, std::uint32_t value, std::uint32_t mask,
                     const std::string& operation, std::int32_t elementCount);
    Any ReadModWrite(const Any& address, std::uint32_t value, std::uint32_t mask,
                     const std::string& operation, std::int32_t elementCount,
                     const Any& memoryType);
    Any ReadModWriteAtomic(const Any& address, std::uint32_t value);
    Any ReadModWriteAtomic(const Any& address, std::uint32_t value, std::uint32_t mask);
    Any ReadModWriteAtomic(const Any& address, std::uint32_t value, std::uint32_t mask,
                           const std::string& operation);
    Any ReadModWriteAtomic(const Any& address, std::uint32_t value, std::uint32_t mask,
                           const std::string& operation, std::int32_t elementCount);
    Any ReadModWriteAtomic(const Any& address, std::uint32_t value, std::uint32_t mask,
                           const std::string& operation, std::int32_t elementCount,
                           const Any& memoryType);

    // Target memory and headerless host files of little-endian elements. Length counts bytes;
    // for loads and checks it limits the part of the file used (all ones: the whole file).
    bool SaveBinaryFile(const std::string& fileName, const Any& address, std::uint32_t length);
    bool SaveBinaryFile(const std::string& fileName, const Any& address, std::uint32_t length,
                        int elementSize);
    bool SaveBinaryFile(const std::string& fileName, const Any& address, std::uint32_t length,
                        int elementSize, const Any& memoryType);
    bool LoadBinaryFile(const std::string& fileName, const Any& address);
    bool LoadBinaryFile(const std::string& fileName, const Any& address, std::uint32_t length);
    bool LoadBinaryFile(const std::string& fileName, const Any& address, std::uint32_t length,
                        int elementSize);
    bool LoadBinaryFile(const std::string& fileName, const Any& address, std::uint32_t length,
                        int elementSize, const Any& memoryType);
    bool CheckFile(const std::string& fileName, const Any& address);
    bool CheckFile(const std::string& fileName, const Any& address, std::uint32_t length);
    bool CheckFile(const std::string& fileName, const Any& address, std::uint32_t length,
                   int elementSize);
    bool CheckFile(const std::string& fileName, const Any& address, std::uint32_t length,
                   int elementSize, const Any& memoryType);

    // The probe: identity, settings, clock, resets, diagnostics, discovery, configuration, trace
    // and flash. The probe itself: identity, clock, settings, diagnostics and resets.
    std::string GetSerialNumber();
    std::string GetIdentifier();
    std::string GetFirmwareVersion();
    std::string GetLocation();
    double GetJTAGClock();
    // The rate is truncated toward zero; negative, NaN and rates beyond 32 bits are refused.
    double SetJTAGClock(double rate);
    Any ReadXQSetting(const std::string& name);
    Any GetXQSettingList();
    Any GetProbeSettings();
    void WriteXQSetting(const std::string& name, const Any& value);
    void WriteXQSetting(const std::string& name, const Any& value, std::uint32_t size);
    void SetProbeSetting(const std::string& name, const Any& value);
    void SetProbeSetting(const std::string& name, const Any& value, const std::string& scope);
    Any GetDiagnosticFileList();
    std::string GetDiagnosticFile(const std::string& name);
    // Team name -> the identifier texts of its members, in the probe's order.
    Any ListTeams();
    // Without a kind no reset type is named: refused as an unknown "reset_type".
    void Reset();
    void Reset(const Any& kind);
    void HardReset();
    void TapReset();
    void TapReset(const std::string& name);

    // Discovery and per-probe settings; these need no connection.
    Any DiscoverProbes();
    Any DiscoverProbes(const std::string& kind);
    Any DiscoverProbes(const std::string& kind, const Any& options);
    Any GetConfiguredSimulators();
    Any GetCommsOptions(const Any& identifiers);
    Any GetCommsOptions(const Any& identifiers, bool detailed);
    Any GetZIZSettings(const std::string& identifier);
    void SetZIZSettings(const std::string& identifier, bool active, const Any& items);

    // The probe's connection options, its knowledge of the JTAG layout, trace, flash devices and
    // firmware.
    Any GetCommsSettings();
    void SetCommsSetting(const std::string& name, const Any& value);
    Any ProbeInfo();
    void XQReset();
    void AutoDetect();
    void AutoDetect(const Any& tapology);
    void WriteXQConfigurationData(const Any& data);
    Any ReadXQConfigurationData();
    Any ReadXQConfigurationData(bool refresh);
    Any PollTrace();
    Any ConfigureTrace(const std::string& command, const std::string& type);
    Any ConfigureTrace(const std::string& command, const std::string& type,
                       std::uint32_t connectionOrSize);
    Any ConfigureTrace(const std::string& command, const std::string& type,
                       std::uint32_t connectionOrSize, std::uint32_t channelOrPort);
    Any ConfigureTrace(const std::string& command, const std::string& type,
                       std::uint32_t connectionOrSize, std::uint32_t channelOrPort,
                       std::uint64_t offset);
    Any ConfigureTrace(const std::string& command, const std::string& type,
                       std::uint32_t connectionOrSize, std::uint32_t channelOrPort,
                       std::uint64_t offset, const std::string& fileName);
    Any TraceCount(std::uint64_t count);
    void FlashDeviceConfigure(const std::string& name, std::uint64_t address, std::uint64_t size,
                              const std::string& settings);
    Any FlashDeviceList();
    std::string FlashDeviceSettings(const std::string& name);
    void FlashDeviceRemove(const std::string& name);
    void FlashDeviceCommand(const std::string& command, std::uint64_t address, std::uint64_t size);
    std::int32_t GetFirmwareFlashCode();
    // A file that does not open or is empty is refused before anything is sent; an exception
    // raised by the progress callback ends the reflash at once. The third value has no effect.
    void ReflashFirmware(const std::string& fileName, const Any& progress);
    void ReflashFirmware(const std::string& fileName, const Any& progress, const Any& unused);

    // Registers, run control, target lists and teams.
    // Registers of the selected target. Floating-point registers read as floats unless Raw is
    // set; a text "!name" reads or writes the probe's register block of that name as a mapping.
    Any ReadRegisters(const Any& registers);
    Any ReadRegisters(const Any& registers, bool raw);
    Any ReadRegister(const Any& reg);
    void WriteRegisters(const Any& registers, const Any& values);
    void WriteRegisters(const Any& registers, const Any& values, bool raw);
    void WriteRegister(const Any& reg, const Any& value);
    // Read-modify-write inside the probe: [old, new]. No mask means all bits of the register;
    // an empty operation text means "=".
    Any ReadModWriteRegister(const Any& reg, const Any& value);
    Any ReadModWriteRegister(const Any& reg, const Any& value, const Any& mask);
    Any ReadModWriteRegister(const Any& reg, const Any& value, const Any& mask,
                             const std::string& operation);
    Any ReadModWriteRegisters(const Any& registers, const Any& value);
    Any ReadModWriteRegisters(const Any& registers, const Any& value, const Any& mask);
    Any ReadModWriteRegisters(const Any& registers, const Any& value, const Any& mask,
                              const std::string& operation);

    // Run state and run control of the selected target, or of the targets named: empty for the
    // selection, thread numbers of the selected core, or thread identifier texts.
    Any GetState();
    bool IsCoreEnabled();
    void EnableCore(bool enable);
    void Run();
    void Run(const Any& targets);
    void Step();
    void Step(int count);
    void Step(int count, const Any& targets);
    void Stop();
    void Stop(const Any& targets);
    // Teams are named "team<n>"; "all" names every team.
    std::string CreateTeam(const Any& targets);
    void DeleteTeam(const std::string& team);

    // Not script-facing: the connection, or Error "No XQ has been configured. Please use
    // UseTarget" when there is none.
    boost::shared_ptr<XQtinyImpl> GetImpl() const;
    // The current selection.
    TargetSelection Selection() const;
    // The active ASID; empty when none is set.
    std::optional<std::int32_t> ActiveAsid() const { return activeAsid; }
    bool FlatNumbering() const { return flatNumbering; }
    const std::shared_ptr<Nail::Interface>& Interface() const { return interface; }

private:
    void Connect(const std::string& identifier, const Any& options, const Any& logger);

    std::shared_ptr<Nail::Interface> interface;
    bool flatNumbering = true;
    std::int32_t flatCore = 0;
    std::int32_t soc = 0;
    std::int32_t core = 0;
    std::int32_t thread = 0;
    boost::shared_ptr<XQtinyImpl> impl;
    boost::weak_ptr<XQtinyImpl> weakImpl;
    std::optional<std::int32_t> activeAsid;
};

// Module functions; the caller owns the object returned.
XQtiny* CreateXQtiny();
XQtiny* CreateXQtiny(const std::string& identifier);
XQtiny* CreateXQtiny(const std::string& identifier, const Any& options);

} // namespace Scripting
