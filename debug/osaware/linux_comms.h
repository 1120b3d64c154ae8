#pragma once

// The OS-awareness comms of cores and threads served by an OS stub on the target (Linux, or an
// OS debugged the same way). One table of the stub's threads serves the whole process: it is
// filled from the stub's thread lists and packets, and thread events tell the target's owner
// which threads appeared (15, or 20 for the stub's flagged kind), could not be described (16)
// and are gone (17).
//
//   LinuxComms                  a core running Linux: thread list, status, programs, files.
//   LinuxKernelComms            threads of the Linux kernel; one status rule differs.
//   OSWithStubandRawMemComms    run control, stop details and registers through the stub,
//                               memory through the raw comms.
//   OSWithStubComms             memory through the stub too, unless raw memory is asked for.
//   LinuxAppComms               Linux processes: run control names the threads, and stopping or
//                               attaching refreshes the thread table.

#include "debug/osaware/no_os_comms.h"
#include "debug/osaware/os_stub_protocol.h"
#include "foundation/log/logger.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace xq::debug {

struct LinuxThreadRecord {
    // A status code of GetTargetStatus (9 running, 6 stopped).
    std::uint32_t status = 9;
    std::uint8_t state = 0;
    std::uint8_t stopDetailByte = 0;
    std::uint16_t stopDetailWord = 0;
    // The stub's whole thread number, 0 when the record did not come from a thread list.
    std::uint32_t number = 0;
};

using LinuxThreadTable = std::map<STPID, LinuxThreadRecord>;

// The process-wide table; every caller reaches it under the facade's locks.
LinuxThreadTable& GetLinuxThreadTable();
// Drops the entries of the core's threads (and of the core itself) when its target goes: a
// later connection to the same stub must hear of its threads again, as new ones.
void ForgetLinuxThreadsOf(const STPIDCore& core);

// The thread events of the stub's threads.
constexpr APPNOTIFY kLinuxThreadAppeared = 15;
constexpr APPNOTIFY kLinuxThreadNotDescribed = 16;
constexpr APPNOTIFY kLinuxThreadGone = 17;
constexpr APPNOTIFY kLinuxThreadAppearedFlagged = 20;

// The stub's register set for a register block code of the thread base; false for a code
// without one.
bool StubRegisterSetOf(std::uint32_t blockCode, std::uint32_t& set);

class LinuxComms : public NoOSComms, public OSStubComms::OSPacketHandler {
public:
    using TransportPtr = std::shared_ptr<OSStubComms::Transport>;

    LinuxComms(const CommsPtr& comms, TransportPtr transport,
               OSCommsKind kind = OSCommsKind::LinuxComms);

    const TransportPtr& transport() const { return transport_; }
    bool rawMemory() const { return rawMemory_; }

    bool GetStatusPC(const STPID& target, integer_variant& pc) override;
    bool GetTargetStatus(const STPID& target, std::uint32_t& status,
                         std::uint32_t& detail) override;
    // Whether the stub answers.
    bool QueryStubState(const STPID& target, std::uint32_t word) override;
    // The thread is gone: event 17.
    bool RemoveThread(const STPID& target, bool flag) override;
    bool HasProbeTimedOut(const VrellSerialNum& probe) override;
    // Starts the program on the target, copying it there first (without its debug information)
    // when first is set; second is the stub's start mode.
    bool StartProgram(const STPID& target, const std::string& program,
                      const std::vector<std::string>& arguments, bool first, bool second,
                      StartedProgram& started) override;
    // The stub starts its exchanges afresh.
    bool ResetOSStub(const STPID& target);

    void ResetTimeout(const STPIDCore& core);
    bool HasTimedOut(const STPIDCore& core);
    void UseRawMemoryAccess(const STPID&) { rawMemory_ = true; }
    void UseOSMemoryAccess(const STPID&) { rawMemory_ = false; }

    // The last step of GetTargetStatus.
    virtual bool ResolveThreadStatus(const STPID& target, std::uint32_t& status);
    void HandlePacket(const STPID& target, const OSStubComms::PacketHeader& header,
                      const std::vector<std::uint8_t>& payload) override;

    // Handles the packets the stub sent on its own since they were last taken.
    void DeliverStubPackets(const STPID& target) { transport_->DeliverOwnPackets(target, *this); }
    // Whether the stub may have sent packets of its own; asked without the facade's locks.
    bool MayHaveStubPackets() { return transport_->MayHaveOwnPackets(); }
    // Reads the stub's thread list for the core and brings the table up to date.
    bool RefreshThreads(const STPID& core);
    // Copies the host file at the path to the same path on the target, without its debug
    // information.
    bool CopyFileToTarget(const STPID& target, const std::string& path, std::uint8_t mode,
                          zel::progress& progress);

protected:
    void Post(const STPID& thread, APPNOTIFY kind,
              const CNotifyParmeter& parameter = CNotifyParmeter());
    // Posts the appearance of a thread with its parent, name and flag.
    void PostNewThread(const STPID& thread, bool flagged, std::uint32_t parent,
                       const std::string& name, std::uint32_t flag);

private:
    TransportPtr transport_;
    bool rawMemory_ = false;
};

class LinuxKernelComms : public LinuxComms {
public:
    LinuxKernelComms(const CommsPtr& comms, TransportPtr transport);
    bool ResolveThreadStatus(const STPID& target, std::uint32_t& status) override;
};

class OSWithStubandRawMemComms : public LinuxComms {
public:
    OSWithStubandRawMemComms(const CommsPtr& comms, TransportPtr transport,
                             OSCommsKind kind = OSCommsKind::OSWithStubandRawMemComms);

    bool Inquiry(const STPID& target, StatusWords& status) override;
    bool ReadRegisterBuffer(const STPID& target, std::uint32_t type, void* buffer,
                            std::uint32_t size) override;
    bool WriteRegisterBuffer(const STPID& target, std::uint32_t type, const void* buffer,
                             std::uint32_t size) override;
    bool Run(const STPID& target, std::uint32_t status, std::uint32_t mode, bool defer,
             const std::vector<STPID>& others) override;
    bool Stop(const STPID& target, bool defer) override;
    // Ends the thread on the target when flag is set, and forgets it.
    bool RemoveThread(const STPID& target, bool flag) override;
    bool RefreshStatus(const STPID& target, std::uint32_t& status) override;

    virtual bool StopThreads(const STPID& target, const std::vector<STPID>& threads);
    virtual bool AttachThreads(const STPID& target, const std::vector<STPID>& threads);
    bool DetachThreads(const STPID& target, const std::vector<STPID>& threads);
    virtual bool ResumeThreads(const STPID& target, const std::vector<STPID>& threads);
};

class OSWithStubComms : public OSWithStubandRawMemComms {
public:
    OSWithStubComms(const CommsPtr& comms, TransportPtr transport,
                    OSCommsKind kind = OSCommsKind::OSWithStubComms);

    // Throw std::runtime_error for an access size other than 1, 2 or 4 and when the stub fails.
    bool ReadDataBuffer(const STPID& target, std::uint32_t memoryType, const TargetAddress& address,
                        std::uint64_t size, void* data, std::uint32_t accessSize,
                        std::uint64_t& transferred, std::uint32_t options) override;
    bool WriteDataBuffer(const STPID& target, std::uint32_t memoryType,
                         const TargetAddress& address, std::uint64_t size, const void* data,
                         std::uint32_t accessSize, std::uint64_t& transferred,
                         std::uint32_t options) override;
};

class LinuxAppComms : public OSWithStubComms {
public:
    LinuxAppComms(const CommsPtr& comms, TransportPtr transport);

    bool Stop(const STPID& target, bool defer) override;
    bool StopThreads(const STPID& target, const std::vector<STPID>& threads) override;
    bool AttachThreads(const STPID& target, const std::vector<STPID>& threads) override;
    bool ResumeThreads(const STPID& target, const std::vector<STPID>& threads) override;
    bool ReadOSObject(const STPID& target, std::uint8_t* buffer, std::uint32_t length,
                      std::uint32_t key, std::uint32_t& count);
    // The loader's list: the OS object keyed by the loader data's address.
    bool ReadLoadedObjectList(const STPID& thread, std::uint8_t* buffer, std::uint32_t capacity,
                              const TargetAddress& loaderData, std::uint32_t& validBytes) override;
};

} // namespace xq::debug
