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
