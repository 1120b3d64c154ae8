// XQtiny: the direct probe API. Only the script-facing methods are listed; every call passes the
// calling-thread check and runs without the interpreter lock (see script_values.i).

%{
#include "scripting/xqtiny/xqtiny.h"
%}

%newobject Scripting::CreateXQtiny;

namespace Scripting {

class XQtiny {
public:
    XQtiny(const std::string& identifier);
    XQtiny(const std::string& identifier, const Scripting::Any& options);
    XQtiny(const std::string& identifier, const Scripting::Any& options,
           const Scripting::Any& logger);
    XQtiny(const XQtiny& other);
    ~XQtiny();

    void UseTarget(const std::string& identifier);
    void UseTarget(const std::string& identifier, const Scripting::Any& options);
    void UseTargetOn(const std::string& identifier, const std::string& location);
    void Disconnect();
    std::string GetXQMode();
    void SetLogger(const Scripting::Any& logger);
    void RefreshLoggerLevels();
    std::string GetName();
    std::string GetVersion();
    std::string LookUpIPAddress(const std::string& name);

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
    unsigned int GetJTAGId();
    bool GetChannelDataEndian();

    int GetTargetFamily();
    bool GetEndian();
    int GetThreadCount();
    Scripting::Any CpuInfo();
    Scripting::Any CpuInfo(bool refresh);

    std::string GetABI();
    Scripting::Any GetABIs();
    void SetABI(const Scripting::Any& abi);
    Scripting::Any RegistersInfo();
    Scripting::Any RegistersInfo(const Scripting::Any& abi);

    std::string FormatBreakpoint(const Scripting::Any& handle);
    Scripting::Any GetAllBreakpointIDs();

    std::string GetCurrentISA();
    std::string GetCurrentISA(const Scripting::Any& address);
    Scripting::Any Disassemble(const Scripting::Any& address);
    Scripting::Any Disassemble(const Scripting::Any& address, const Scripting::Any& count);
    Scripting::Any Disassemble(const Scripting::Any& address, const Scripting::Any& count,
                               const std::string& isa);
    Scripting::Any Disassemble(const Scripting::Any& address, const Scripting::Any& count,
                               const std::string& isa, const std::string& abi);
    Scripting::Any Disassemble(const Scripting::Any& address, const Scripting::Any& count,
                               const std::string& isa, const std::string& abi,
                               const Scripting::Any& memory);
    Scripting::Any Disassemble(const Scripting::Any& address, const Scripting::Any& count,
                               const std::string& isa, const std::string& abi,
                               const Scripting::Any& memory, const std::string& options);
};

XQtiny* CreateXQtiny();
XQtiny* CreateXQtiny(const std::string& identifier);
XQtiny* CreateXQtiny(const std::string& identifier, const Scripting::Any& options);

} // namespace Scripting
