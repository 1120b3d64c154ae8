#pragma once

// Comms of targets reached through an agent running on the target system rather than through a
// probe (a Linux debug agent, a gdbserver). They are built on the demonstration comms: the dummy
// comms make that target a neutral placeholder, and the remote comms answer TryConnectDevice by
// asking the concrete remote kind for the agent's processor.
//
// A target or thread recognises the two concrete kinds by the interfaces LinuxRemoteComms and
// GDB_RSPComms, which their comms classes implement beside CGenericComms.

#include "debug/comms/comms.h"
#include "debug/comms/demo_comms.h"
#include "targets/gdb_register_description.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/function.hpp>

namespace xq::debug::OSStubComms {
class Transport;
}

class CGdbPacketLayer;

class LinuxRemoteComms {
public:
    virtual ~LinuxRemoteComms() = default;
};

class GDB_RSPComms {
public:
    virtual ~GDB_RSPComms() = default;
    // New comms over the same connection, for a process of the gdbserver.
    virtual CommsPtr CopySharingConnection() = 0;

    // The gdbserver's description of a register of the thread, by the thread's own register
    // number; false when the gdbserver describes no such register.
    virtual bool DescribeRegister(const STPID& thread, std::uint32_t number,
                                  targets::gdb_register_description& description);
    // The length of the thread's current all-registers reply; 0 when the gdbserver gave none.
    virtual std::uint32_t ReplyBufferSize(const STPID& thread);
    // A feature of the gdbserver's target description: its name and its registers in order,
    // each by its name with its bit size.
    struct TargetFeature {
        std::string name;
        std::vector<std::pair<std::string, std::uint32_t>> registers;
    };
    // The features of the thread's target description; none when the gdbserver gave none.
    virtual std::vector<TargetFeature> TargetDescriptionFeatures(const STPID& thread);
    // Where the thread model finds its registers, by the thread's register numbers, as it worked
    // them out from the target description or the layout it knows without one.
    virtual void
    TakeRegisterDescriptions(const STPID& thread,
                             const std::map<std::uint32_t, targets::gdb_register_description>& map);

    // What a thread model of a GPU shader asks of the gdbserver behind these comms. The GDB
    // remote protocol carries only the memory read among them; the others answer that these
    // comms cannot serve them.
    //
    // The address of the record the gdbserver keeps for the thread; the null address when the
    // gdbserver named no such record for it.
    virtual TargetAddress ThreadDescriptorAddress(const STPID& thread);
    // The thread's 32-bit key (its mask of live instances); false when the gdbserver gave none.
    virtual bool ThreadKey(const STPID& thread, std::uint32_t& key);
    // Reads size bytes of target memory at the address; the number of bytes read, -1 when
    // nothing could be read.
    virtual std::int64_t ReadMemory(std::uint64_t address, void* buffer, std::uint32_t size);
    // Gives the gdbserver the address the thread's code is loaded at; the comms keep it as eight
    // upper-case hexadecimal digits for a thread whose load address they track, and ignore it for
    // any other.
    virtual void SetThreadLoadAddress(const STPID& thread, std::uint32_t loadAddress);
    // The instruction at the address as the gdbserver disassembles it: true with its text and
    // its length in bytes; false with the reason in text.
    virtual bool Disassemble(const STPID& thread, std::uint64_t address, std::string& text,
                             std::uint32_t& length);
    // The NUL-terminated text at the address, read through ReadMemory 32 bytes at a time and a
    // byte at a time where a whole chunk cannot be read; a failed read ends the text, and so does
    // its kMaxStringLength-th byte, as the text comes from the target and may have no end.
    static constexpr std::size_t kMaxStringLength = 1 << 20;
    std::string ReadString(std::uint64_t address);
    // The text the operations the protocol cannot carry answer.
    static const char* const kNotCarried;

    // The gdbserver's list of the libraries its process has loaded, as the text of its
    // "qXfer:libraries-svr4" object, or of "qXfer:libraries" where it has only that one; empty
    // until one is read.
    const std::string& LibraryList() const { return libraryList_; }
    void SetLibraryList(std::string text) { libraryList_ = std::move(text); }
    // Reads the list over the connection; false (the list left as it was) when the server gives
    // neither object.
    bool ReadLibraryList(CGdbPacketLayer& connection);
    // The loaded-object list of these comms: the library-list text with its NUL into the buffer
    // when it fits, the count its length; false and a count of 0 when it does not fit or there
    // is no list.
    bool CopyLibraryList(std::uint8_t* buffer, std::uint32_t capacity,
                         std::uint32_t& validBytes) const;

private:
    std::string libraryList_;
};

// The demonstration target as a neutral placeholder: registers it does not model read as zero.
class DummyComms : public CDEMOComms {
public:
    DummyComms(zel::logger& logger, CommsNotifier notify, std::string deviceName);

    const std::string& DeviceName() const { return deviceName; }

    bool ReadRegister(const STPID& target, std::uint32_t type, integer_variant& value,
                      std::uint32_t index) override;
    bool ReadRegisterBuffer(const STPID& target, std::uint32_t type, void* buffer,
                            std::uint32_t size) override;
    bool GetTargetStatus(const STPID& target, std::uint32_t& status,
                         std::uint32_t& detail) override;
    bool IsBreakpointStop(const STPID& target, std::uint32_t eventKind,
                          StatusWords status) override;

private:
    std::string deviceName;
};

class RemoteComms : public DummyComms {
public:
    // The device name every remote kind reports.
    static const char* const kDeviceName;

    RemoteComms(zel::logger& logger, CommsNotifier notify);

    // One SoC with one core and one processor: the agent's processor type and byte order.
    boost::shared_ptr<ProbeDescription> TryConnectDevice(const VrellSerialNum& probe,
                                                         ScanDeviceUI& ui,
                                                         const Nail::OptionMap& options) override;

    // The processor type code of the agent's processor.
    virtual std::uint32_t ProcessorTypeFor(const VrellSerialNum& probe, ScanDeviceUI& ui) = 0;
    // The processor entry's threadWord: non-zero when the agent's processor is big-endian.
    virtual std::uint32_t IsBigEndian(const Nail::OptionMap& options) = 0;

    // The processor type the option "default-target-type" named at the last TryConnectDevice;
    // 0 before the first.
    std::int32_t DefaultTargetType() const { return defaultTargetType; }

private:
    std::int32_t defaultTargetType = 0;
};

// The processor type the option "default-target-type" names: "mips" 0x2000 (0x2001 with "64"),
// "korva" 0x1222, anything else or no option 0.
std::int32_t DefaultTargetTypeFromOptions(const Nail::OptionMap& options);

// The comms of a Linux system reached through its debug agent, an OS stub (probe kind Linux).
// The agent is found at the probe's serial text ("host", its stub's well-known port, or
// "host:port"), and reports its processor type as the stub's word.
class LinuxAgentComms : public RemoteComms, public LinuxRemoteComms {
public:
    using TransportMaker =
        boost::function<std::shared_ptr<xq::debug::OSStubComms::Transport>(const std::string&)>;

    // Talks to agents over UDP, after a handshake at the serial text's port.
    LinuxAgentComms(zel::logger& logger, CommsNotifier notify);
    // Talks to agents over the transports the maker makes from an address text.
    LinuxAgentComms(zel::logger& logger, CommsNotifier notify, TransportMaker maker);

    // The stub's word; 0 when the agent does not answer.
    std::uint32_t ProcessorTypeFor(const VrellSerialNum& probe, ScanDeviceUI& ui) override;
    // Linux agents are served little-endian.
    std::uint32_t IsBigEndian(const Nail::OptionMap& options) override;

private:
    TransportMaker makeTransport;
};
