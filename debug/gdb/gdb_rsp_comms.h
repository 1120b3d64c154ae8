#pragma once

// The comms of a debugger thread that a gdbserver is attached to: they wrap the thread's comms
// like every OS-awareness decorator, and serve the server's threads, the thread's children,
// through the GDB remote protocol. What they do not serve goes to the wrapped comms, with a
// server thread's identifier turned into the thread's own.
//
// The copies the children's thread models ask for (CopySharingConnection) share one state and
// one connection: the server has one selected thread and one run state for all of them.

#include "debug/comms/remote_comms.h"
#include "debug/gdb/gdb_rsp_comms_impl.h"
#include "debug/osaware/no_os_comms.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CGenericThread;

class GdbRspComms : public NoOSComms, public GDB_RSPComms {
public:
    // Over the target comms, which must be remote comms ("Invalid transport mechanism."
    // otherwise), for the owning thread, connecting to the server at the address text.
    GdbRspComms(const CommsPtr& comms, CGenericThread& owner, const std::string& address);
    // Another face of the same state, for a child thread's model.
    GdbRspComms(const CommsPtr& comms, std::shared_ptr<GDB_RSPCommsImpl> impl);

    GDB_RSPCommsImpl& impl() { return *impl_; }
    const std::shared_ptr<GDB_RSPCommsImpl>& sharedImpl() const { return impl_; }

    CommsPtr CopySharingConnection() override;
    STPID TranslateSTPID(const STPID& target) override;

    using NoOSComms::ReadRegister;
    using NoOSComms::WriteRegister;
    bool SelectTarget(const STPID& target) override;
    bool Inquiry(const STPID& target, StatusWords& status) override;
    std::vector<integer_variant> ReadRegisters(const STPID& target,
                                               const std::vector<std::uint32_t>& ids) override;
    void WriteRegisters(const STPID& target, const std::vector<std::uint32_t>& ids,
                        const std::vector<integer_variant>& values) override;
    // A server thread's whole "g" block; the category is not used.
    bool ReadRegisterBuffer(const STPID& target, std::uint32_t type, void* buffer,
                            std::uint32_t size) override;
    bool WriteRegisterBuffer(const STPID& target, std::uint32_t type, const void* buffer,
                             std::uint32_t size) override;
    bool ReadDataBuffer(const STPID& target, std::uint32_t memoryType, const TargetAddress& address,
                        std::uint64_t size, void* data, std::uint32_t accessSize,
                        std::uint64_t& transferred, std::uint32_t options) override;
    bool WriteDataBuffer(const STPID& target, std::uint32_t memoryType,
                         const TargetAddress& address, std::uint64_t size, const void* data,
                         std::uint32_t accessSize, std::uint64_t& transferred,
                         std::uint32_t options) override;
    bool GetStatusPC(const STPID& target, integer_variant& pc) override;
    bool GetTargetStatus(const STPID& target, std::uint32_t& status,
                         std::uint32_t& detail) override;
    bool RefreshStatus(const STPID& target, std::uint32_t& status) override;
    bool UpdateStatus(const STPID& target, bool force) override;
    bool Run(const STPID& target, std::uint32_t status, std::uint32_t mode, bool defer,
             const std::vector<STPID>& others) override;
    bool Stop(const STPID& target, bool defer) override;
    void EnableHWSingleStep(const STPID& target) override;
    void LoadSymbols(const CObjFile& program) override;
    bool GetActiveThread(const STPID& first, STPID& active) override;
    bool StartProgram(const STPID& target, const std::string& program,
                      const std::vector<std::string>& arguments, bool first, bool second,
                      StartedProgram& started) override;
    bool ReadLoadedObjectList(const STPID& thread, std::uint8_t* buffer, std::uint32_t capacity,
                              const TargetAddress& loaderData, std::uint32_t& validBytes) override;
    bool SetRemoteBreakpoint(const STPID& target, std::uint32_t type, std::uint64_t address,
                             std::uint32_t size, std::uint32_t instruction) override;
    bool ClearRemoteBreakpoint(const STPID& target, std::uint32_t type, std::uint64_t address,
                               std::uint32_t size, std::uint32_t instruction) override;

    // What the thread models ask of the server.
    bool DescribeRegister(const STPID& thread, std::uint32_t number,
                          targets::gdb_register_description& description) override;
    std::uint32_t ReplyBufferSize(const STPID& thread) override;
    std::vector<TargetFeature> TargetDescriptionFeatures(const STPID& thread) override;
    void TakeRegisterDescriptions(
        const STPID& thread,
        const std::map<std::uint32_t, targets::gdb_register_description>& map) override;
    TargetAddress ThreadDescriptorAddress(const STPID& thread) override;
    bool ThreadKey(const STPID& thread, std::uint32_t& key) override;
    std::int64_t ReadMemory(std::uint64_t address, void* buffer, std::uint32_t size) override;
    void SetThreadLoadAddress(const STPID& thread, std::uint32_t loadAddress) override;
    bool Disassemble(const STPID& thread, std::uint64_t address, std::string& text,
                     std::uint32_t& length) override;

    // Register access by the thread's register ids.
    integer_variant ReadRegisterById(const STPID& target, std::uint32_t id);
    void WriteRegisterById(const STPID& target, std::uint32_t id, const integer_variant& value);
    bool ReadRegisterContext(const STPID& target, void* buffer, std::uint32_t length);
    bool WriteRegisterContext(const STPID& target, const void* buffer, std::uint32_t length);
    std::uint32_t GetRegisterContextSize(const STPID& target);
    // The stop thread's PC when the stop reply carried it; false to have the caller read it.
    bool ReadCachedPC(const STPID& target, std::uint64_t& value);
    // Kills the server's process of the thread.
    bool KillThread(const STPID& target);
    // Whether the server still answers; the wrapped comms' target state follows.
    bool PollConnection();

private:
    // Whether the server's target keeps its words big-endian.
    bool BigEndian();
    void ReadWholeBlock(GdbThreadRecord& record, std::string& block);
    // Sets or clears a breakpoint of the server for the thread.
    bool ChangeRemoteBreakpoint(const STPID& target, std::uint32_t type, std::uint64_t address,
                                std::uint32_t size, bool set);
    std::uint32_t AddressKind();

    std::shared_ptr<GDB_RSPCommsImpl> impl_;
    std::set<STPID> singleStep_;
};

// The comms of the gdbserver kind of target: a target reached through a gdbserver. Its one
// thread (processor type 0xFE00) gets a GdbRspComms when it is attached to the server.
class GdbServerComms : public RemoteComms {
public:
    GdbServerComms(zel::logger& logger, CommsNotifier notify);

    // The connection options of the gdbserver kind ("default-target-type", "endian") with
    // their descriptions.
    Nail::OptionMap GetDefaultOptions(const std::string& connectionKind) override;
    // 0xFE00, the thread that stands for the server.
    std::uint32_t ProcessorTypeFor(const VrellSerialNum& probe, ScanDeviceUI& ui) override;
    // Big-endian unless the option "endian" is "little".
    std::uint32_t IsBigEndian(const Nail::OptionMap& options) override;
};

// The attach maker of the comms factory: GdbRspComms over the target comms for the thread, at
// the server address text.
CommsPtr AttachGdbServerComms(const CommsPtr& targetComms, CGenericThread& thread,
                              const std::string& address);
