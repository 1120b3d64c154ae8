#include "debug/osaware/linux_comms.h"

#include "objfile/strip/debug_stripper.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <stdexcept>

namespace xq::debug {

namespace stub = OSStubComms;

namespace {

constexpr std::uint32_t kRunning = 9;
constexpr std::uint32_t kStopped = 6;
constexpr std::uint32_t kHalted = 2;
constexpr std::uint32_t kKeptStatus = 3;
constexpr std::uint32_t kThreadStopped = 14;
constexpr std::uint32_t kFileBlock = 4096;

bool SameCore(const STPID& a, const STPID& b) {
    return a.corePart.probe == b.corePart.probe && a.corePart.soc == b.corePart.soc &&
           a.corePart.core == b.corePart.core;
}

STPID ThreadOf(const STPID& core, std::uint32_t softwareThread, std::uint32_t tc) {
    STPID thread = core;
    thread.softwareThread = static_cast<std::uint16_t>(softwareThread);
    thread.tc = static_cast<std::uint8_t>(tc);
    return thread;
}

std::string DefaultName(std::uint16_t softwareThread) {
    return "Linux Thread " + std::to_string(softwareThread);
}

std::uint32_t Little32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

} // namespace

LinuxThreadTable& GetLinuxThreadTable() {
    static LinuxThreadTable table;
    return table;
}

void ForgetLinuxThreadsOf(const STPIDCore& core) {
    const STPID coreId = STPID::ForCore(core);
    LinuxThreadTable& table = GetLinuxThreadTable();
    for (auto entry = table.begin(); entry != table.end();) {
        entry = SameCore(entry->first, coreId) ? table.erase(entry) : std::next(entry);
    }
}

bool StubRegisterSetOf(std::uint32_t blockCode, std::uint32_t& set) {
    static const std::map<std::uint32_t, std::uint32_t> kSets = {
        {0, 0xFFFFFFFF}, {2, 0},    {4, 1},    {8, 2},     {16, 3},    {256, 4},    {512, 5},
        {262, 6},        {2048, 8}, {1024, 9}, {4096, 10}, {8192, 11}, {16384, 12},
    };
    const auto found = kSets.find(blockCode);
    if (found == kSets.end()) {
        return false;
    }
    set = found->second;
    return true;
}

// --- LinuxComms. ---

LinuxComms::LinuxComms(const CommsPtr& comms, TransportPtr transport, OSCommsKind kind)
    : NoOSComms(comms, kind), transport_(std::move(transport)) {}

void LinuxComms::Post(const STPID& thread, APPNOTIFY kind, const CNotifyParmeter& parameter) {
    Notify(thread, kind, parameter);
}

void LinuxComms::PostNewThread(const STPID& thread, bool flagged, std::uint32_t parent,
                               const std::string& name, std::uint32_t flag) {
    CNotifyParmeter parameter;
    parameter.words[0] = 1;
    parameter.words[3] = parent;
    parameter.text = name.empty() ? DefaultName(thread.softwareThread) : name;
    parameter.word = flag & 1u;
    Post(thread, flagged ? kLinuxThreadAppearedFlagged : kLinuxThreadAppeared, parameter);
}

bool LinuxComms::GetStatusPC(const STPID& target, integer_variant& pc) {
    if (target.NamesThread()) {
        return false;
    }
    return NoOSComms::GetStatusPC(target, pc);
}

bool LinuxComms::GetTargetStatus(const STPID& target, std::uint32_t& status,
                                 std::uint32_t& detail) {
    if (!raw()->GetTargetStatus(target, status, detail)) {
        return false;
    }
    StatusWords details{0, 0};
    if (!Inquiry(target, details)) {
        return false;
    }
    if (raw()->IsBreakpointStop(target, status, details)) {
        return true;
    }
    return ResolveThreadStatus(target, status);
}

bool LinuxComms::ResolveThreadStatus(const STPID& target, std::uint32_t& status) {
    if (status == kRunning) {
        if (!target.NamesThread() && !RefreshThreads(target)) {
            return false;
        }
        LinuxThreadTable& table = GetLinuxThreadTable();
        const auto found = table.find(target);
        if (found != table.end()) {
            status = found->second.status;
        }
        return true;
    }
    if (status != kKeptStatus && target.NamesThread()) {
        status = kThreadStopped;
    }
    return true;
}

bool LinuxComms::QueryStubState(const STPID& target, std::uint32_t) {
    std::uint32_t a = 0, b = 0;
    return stub::StubGetInfo(*transport_, target, a, b);
}

bool LinuxComms::RemoveThread(const STPID& target, bool) {
    Post(target, kLinuxThreadGone);
    return true;
}

bool LinuxComms::HasProbeTimedOut(const VrellSerialNum& probe) {
    return transport_->HasTimedOut(STPIDCore(probe, 0, 0)) || NoOSComms::HasProbeTimedOut(probe);
}

void LinuxComms::ResetTimeout(const STPIDCore& core) {
    transport_->ResetTimeout(core);
}

bool LinuxComms::HasTimedOut(const STPIDCore& core) {
    return transport_->HasTimedOut(core);
}

bool LinuxComms::StartProgram(const STPID& target, const std::string& program,
                              const std::vector<std::string>& arguments, bool first, bool second,
                              StartedProgram&) {
    const std::uint8_t mode = second ? 1 : 0;
    const std::string text = Joined(arguments);
    // Texts the stub's packets cannot hold are refused before anything is copied.
    if (program.size() + text.size() > stub::kMaxStartProgramText ||
        (first && program.size() > stub::kMaxOpenFilePath)) {
        return false;
    }
    if (first) {
        zel::null_progress progress;
        if (!CopyFileToTarget(target, program, mode, progress)) {
            return false;
        }
    }
    return stub::StubStartProgram(*transport_, target, mode, program, text);
}

bool LinuxComms::ResetOSStub(const STPID& target) {
    return stub::StubResync(*transport_, target);
}

bool LinuxComms::RefreshThreads(const STPID& core) {
    std::vector<stub::ThreadRecord> records;
    if (!stub::StubGetThreads(*transport_, core, records)) {
        return false;
    }
    LinuxThreadTable& table = GetLinuxThreadTable();
    std::set<STPID> listed;
    for (const stub::ThreadRecord& record : records) {
        const STPID thread = ThreadOf(core, record.thread & 0xFFFF, record.tc & 0xFF);
        // A record the stub could not fill, one whose number names the core itself, and one
        // that would take the identity of another live thread describe no thread of their own.
        if (record.thread == stub::kUnfilledThread || !thread.NamesThread() ||
            !listed.insert(thread).second) {
            Post(thread, kLinuxThreadNotDescribed);
            continue;
        }
        auto found = table.find(thread);
        if (found != table.end() && found->second.number != 0 &&
            found->second.number != record.thread) {
            Post(thread, kLinuxThreadNotDescribed);
            continue;
        }
        const bool isNew = found == table.end();
        LinuxThreadRecord& entry = table[thread];
        entry.state = record.state;
        entry.stopDetailByte = record.stopDetailByte;
        entry.stopDetailWord = record.stopDetailWord;
        entry.number = record.thread;
        if (isNew) {
            entry.status = kStopped;
            PostNewThread(thread, (record.flags & 2u) != 0, record.parent, record.name,
                          record.flags);
        } else {
            entry.status = stub::StatusOfStateIndex(record.state);
        }
    }
    // Threads of this core that the list no longer names are gone, whatever the counts; the
    // entries of other cores and of the core itself are not this list's to judge.
    for (auto entry = table.begin(); entry != table.end();) {
        if (SameCore(entry->first, core) && entry->first.NamesThread() &&
            listed.count(entry->first) == 0) {
            const STPID gone = entry->first;
            entry = table.erase(entry);
            Post(gone, kLinuxThreadGone);
        } else {
            ++entry;
        }
    }
    return true;
}

void LinuxComms::HandlePacket(const STPID& target, const stub::PacketHeader& header,
                              const std::vector<std::uint8_t>& payload) {
    const STPID thread = ThreadOf(target, header.softwareThread, header.tc);
    LinuxThreadTable& table = GetLinuxThreadTable();
    switch (header.command) {
    case stub::kThreadStateChanged:
        if (payload.size() == 4) {
            LinuxThreadRecord& entry = table[thread];
            entry.state = payload[0];
            entry.stopDetailByte = payload[1];
            entry.stopDetailWord = static_cast<std::uint16_t>(payload[2] | payload[3] << 8);
            entry.status = stub::StatusOfStateIndex(entry.state);
        }
        break;
    case stub::kThreadEnded:
        table.erase(thread);
        Post(thread, kLinuxThreadGone);
        break;
    case stub::kThreadAppeared:
    case stub::kThreadAppearedFlagged: {
        if (header.status != 0) {
            Post(thread, kLinuxThreadNotDescribed);
            break;
        }
        const bool isNew = table.find(thread) == table.end();
        table[thread].status = kStopped;
        if (!isNew) {
            break;
        }
        const std::uint32_t parent = payload.size() >= 4 ? Little32(payload, 0) : 0;
        const std::uint32_t flags = payload.size() >= 8 ? Little32(payload, 4) : 0;
        std::string name;
        for (std::size_t i = 8; i < payload.size() && payload[i] != 0; ++i) {
            name.push_back(static_cast<char>(payload[i]));
        }
        PostNewThread(thread, header.command == stub::kThreadAppearedFlagged, parent, name, flags);
        break;
    }
    default:
        break;
    }
}

bool LinuxComms::CopyFileToTarget(const STPID& target, const std::string& path, std::uint8_t mode,
                                  zel::progress& progress) {
    try {
        DebugStripper reader(path);
        const std::uint64_t size = reader.Size();
        const std::uint32_t handle = stub::StubOpenFile(*transport_, target, mode, path);
        if (handle == stub::kNoFileHandle) {
            return false;
        }
        std::vector<std::uint8_t> block(kFileBlock);
        std::uint64_t done = 0;
        bool ok = true;
        for (;;) {
            const bool full = reader.Read(block.data(), kFileBlock);
            const std::uint32_t count = reader.LastReadCount();
            if (full) {
                if (!stub::StubWriteFile(*transport_, target, handle, block.data(), count)) {
                    ok = false;
                    break;
                }
                done += kFileBlock;
                // An empty stripped image has no share to report.
                if (size > 0) {
                    progress.set_percentage(100.0 * static_cast<double>(done) /
                                            static_cast<double>(size));
                }
                if (!progress.should_continue()) {
                    ok = false;
                    break;
                }
                continue;
            }
            if (count > 0) {
                ok = stub::StubWriteFile(*transport_, target, handle, block.data(), count);
            }
            break;
        }
        if (!stub::StubCloseFile(*transport_, target, handle)) {
            ok = false;
        }
        if (!ok) {
            return false;
        }
        progress.set_percentage(100.0);
        return progress.should_continue();
    } catch (const DebugStripperFail&) {
        return false;
    }
}

// --- LinuxKernelComms. ---

LinuxKernelComms::LinuxKernelComms(const CommsPtr& comms, TransportPtr transport)
    : LinuxComms(comms, std::move(transport), OSCommsKind::LinuxKernelComms) {}

bool LinuxKernelComms::ResolveThreadStatus(const STPID& target, std::uint32_t& status) {
    if (status != kRunning && status != kKeptStatus && target.NamesThread()) {
        status = kStopped;
        return true;
    }
    return LinuxComms::ResolveThreadStatus(target, status);
}

// --- OSWithStubandRawMemComms. ---

OSWithStubandRawMemComms::OSWithStubandRawMemComms(const CommsPtr& comms, TransportPtr transport,
                                                   OSCommsKind kind)
    : LinuxComms(comms, std::move(transport), kind) {}

bool OSWithStubandRawMemComms::Inquiry(const STPID& target, StatusWords& status) {
    const LinuxThreadRecord& entry = GetLinuxThreadTable()[target];
    status.first = entry.stopDetailByte;
    status.second = entry.stopDetailWord;
    return true;
}

bool OSWithStubandRawMemComms::ReadRegisterBuffer(const STPID& target, std::uint32_t type,
                                                  void* buffer, std::uint32_t size) {
    std::uint32_t set = 0;
    if (!StubRegisterSetOf(type, set)) {
        return false;
    }
    return stub::StubReadRegisters(*transport(), target, static_cast<std::uint16_t>(set),
                                   static_cast<std::uint8_t*>(buffer),
                                   static_cast<std::uint16_t>(size));
}

bool OSWithStubandRawMemComms::WriteRegisterBuffer(const STPID& target, std::uint32_t type,
                                                   const void* buffer, std::uint32_t size) {
    std::uint32_t set = 0;
    if (!StubRegisterSetOf(type, set)) {
        return false;
    }
    return stub::StubWriteRegisters(*transport(), target, static_cast<std::uint16_t>(set),
                                    static_cast<const std::uint8_t*>(buffer),
                                    static_cast<std::uint16_t>(size));
}

bool OSWithStubandRawMemComms::Run(const STPID& target, std::uint32_t status, std::uint32_t mode,
                                   bool, const std::vector<STPID>& others) {
    if (!others.empty() || status == kStopped) {
        return ResumeThreads(target, others);
    }
    if (status == kRunning) {
        return true;
    }
    if (status == kHalted) {
        StatusWords details{0, 0};
        Inquiry(target, details);
        if (IsBreakpointStop(target, kHalted, details) || mode != kRunning) {
            if (!ResumeThreads(target, others)) {
                return false;
            }
            GetLinuxThreadTable()[target] = LinuxThreadRecord();
            return true;
        }
        return true;
    }
    return ResumeThreads(target, others);
}

bool OSWithStubandRawMemComms::Stop(const STPID& target, bool) {
    return stub::StubStop(*transport(), target, false);
}

bool OSWithStubandRawMemComms::StopThreads(const STPID& target, const std::vector<STPID>& threads) {
    return stub::StubStop(*transport(), target, !threads.empty());
}

bool OSWithStubandRawMemComms::RemoveThread(const STPID& target, bool flag) {
    LinuxThreadTable& table = GetLinuxThreadTable();
    if (table.find(target) == table.end()) {
        return false;
    }
    if (flag) {
        stub::StubEndThread(*transport(), target);
    }
    table.erase(target);
    Post(target, kLinuxThreadGone);
    return true;
}

bool OSWithStubandRawMemComms::AttachThreads(const STPID& target,
                                             const std::vector<STPID>& threads) {
    return stub::StubAttachThreads(*transport(), target, threads);
}

bool OSWithStubandRawMemComms::DetachThreads(const STPID& target,
                                             const std::vector<STPID>& threads) {
    return stub::StubDetachThreads(*transport(), target, threads);
}

bool OSWithStubandRawMemComms::ResumeThreads(const STPID& target,
                                             const std::vector<STPID>& threads) {
    return stub::StubResume(*transport(), target, threads.empty() ? 0 : 1);
}

bool OSWithStubandRawMemComms::RefreshStatus(const STPID& target, std::uint32_t& status) {
    if (!UpdateStatus(target, true)) {
        return false;
    }
    std::uint32_t detail = 0;
    return GetTargetStatus(target, status, detail);
}

// --- OSWithStubComms. ---

OSWithStubComms::OSWithStubComms(const CommsPtr& comms, TransportPtr transport, OSCommsKind kind)
    : OSWithStubandRawMemComms(comms, std::move(transport), kind) {}

namespace {

// Moves size bytes in units of the access size through the stub (move: units, access size, units
// done -> success); transferred is what the stub moved. Sizes other than 1, 2 and 4 and a failed
// transfer throw, with the texts of the operation.
template <class Move>
void MoveThroughStub(std::uint32_t accessSize, std::uint64_t size, const char* operation,
                     const char* failure, std::uint64_t& transferred, Move move) {
    transferred = 0;
    if (accessSize != 1 && accessSize != 2 && accessSize != 4) {
        char text[96];
        std::snprintf(text, sizeof text, "Invalid access size %d for OSWithStubComms in %s",
                      static_cast<int>(accessSize), operation);
        throw std::runtime_error(text);
    }
    std::uint32_t units = 0;
    if (!move(static_cast<std::uint32_t>(size / accessSize), static_cast<std::uint8_t>(accessSize),
              units)) {
        throw std::runtime_error(failure);
    }
    transferred = std::uint64_t{accessSize} * units;
}

} // namespace

bool OSWithStubComms::ReadDataBuffer(const STPID& target, std::uint32_t memoryType,
                                     const TargetAddress& address, std::uint64_t size, void* data,
                                     std::uint32_t accessSize, std::uint64_t& transferred,
                                     std::uint32_t options) {
    if (rawMemory()) {
        return NoOSComms::ReadDataBuffer(target, memoryType, address, size, data, accessSize,
                                         transferred, options);
    }
    MoveThroughStub(accessSize, size, "ReadDataBuffer",
                    "OSWithStubComms failed to read memory from OS transport", transferred,
                    [&](std::uint32_t units, std::uint8_t unit, std::uint32_t& done) {
                        return stub::StubReadMemory(*transport(), target, address, unit, units,
                                                    static_cast<std::uint8_t*>(data), done);
                    });
    return true;
}

bool OSWithStubComms::WriteDataBuffer(const STPID& target, std::uint32_t memoryType,
                                      const TargetAddress& address, std::uint64_t size,
                                      const void* data, std::uint32_t accessSize,
                                      std::uint64_t& transferred, std::uint32_t options) {
    if (rawMemory()) {
        return NoOSComms::WriteDataBuffer(target, memoryType, address, size, data, accessSize,
                                          transferred, options);
    }
    MoveThroughStub(accessSize, size, "WriteDataBuffer",
                    "OSWithStubComms failed to write memory to OS transport", transferred,
                    [&](std::uint32_t units, std::uint8_t unit, std::uint32_t& done) {
                        return stub::StubWriteMemory(*transport(), target, address, unit, units,
                                                     static_cast<const std::uint8_t*>(data), done);
                    });
    return true;
}

// --- LinuxAppComms. ---

LinuxAppComms::LinuxAppComms(const CommsPtr& comms, TransportPtr transport)
    : OSWithStubComms(comms, std::move(transport), OSCommsKind::LinuxAppComms) {}

bool LinuxAppComms::Stop(const STPID& target, bool) {
    return StopThreads(target, {});
}

bool LinuxAppComms::StopThreads(const STPID& target, const std::vector<STPID>& threads) {
    const bool stopped = stub::StubStopThreads(*transport(), target, threads);
    if (threads.empty()) {
        return stopped;
    }
    return RefreshThreads(target);
}

bool LinuxAppComms::AttachThreads(const STPID& target, const std::vector<STPID>& threads) {
    if (!OSWithStubandRawMemComms::AttachThreads(target, threads)) {
        return false;
    }
    return RefreshThreads(target);
}

bool LinuxAppComms::ResumeThreads(const STPID& target, const std::vector<STPID>& threads) {
    return stub::StubResumeThreads(*transport(), target, threads);
}

bool LinuxAppComms::ReadOSObject(const STPID& target, std::uint8_t* buffer, std::uint32_t length,
                                 std::uint32_t key, std::uint32_t& count) {
    count = 0;
    std::fill_n(buffer, length, std::uint8_t{0});
    return stub::StubReadOSObject(*transport(), target, key, buffer, length, count);
}

bool LinuxAppComms::ReadLoadedObjectList(const STPID& thread, std::uint8_t* buffer,
                                         std::uint32_t capacity, const TargetAddress& loaderData,
                                         std::uint32_t& validBytes) {
    validBytes = 0;
    if (buffer == nullptr) {
        return false;
    }
    return ReadOSObject(thread, buffer, capacity, static_cast<std::uint32_t>(loaderData.value),
                        validBytes);
}

} // namespace xq::debug
