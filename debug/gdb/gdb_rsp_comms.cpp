/*
 * Carries out the debugger's requests on threads, registers, memory and breakpoints by way of a
 * GDB remote protocol client. The adapters hold a shared implementation object with the client,
 * the thread records and the stop state, so copies made for the same connection see the same
 * program. A typical request finds the thread's record, selects that thread on the server and then
 * talks to the client; register ids are first translated through the record's map into the
 * server's number and an offset in its register block. Many requests are refused or answered with
 * a neutral value while the program runs. Single steps are armed beforehand and consumed by the
 * next run. The end supplies the transport kind for gdbserver and the function that attaches an
 * adapter to it.
 */
#include "debug/gdb/gdb_rsp_comms.h"

#include "debug/gdb/gdb_client.h"
#include "debug/interfaces/download_progress.h"
#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"
#include "foundation/net/socket_error.h"
#include "objfile/obj_file.h"
#include "protocol/client/connection_options.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <thread>

namespace {

const char* const kNonChildMemory =
    "GDB_RSPComms does not support reading/writing memory of non-child threads";
const char* const kNonChildRegisters =
    "GDB_RSPComms does not support reading/writing registers of non-child threads";

// The format must take exactly one unsigned argument. Text beyond 127 characters is cut off.
std::string RegisterIndexText(const char* format, std::uint32_t id) {
    char text[128];
    std::snprintf(text, sizeof text, format, id);
    return text;
}

std::runtime_error NoSuchGdbRegister(std::uint32_t id) {
    return std::runtime_error(
        RegisterIndexText("GDB_RSPComms does not support register with index 0x%02x", id));
}

// Finds the remote transport under a handle and throws when the handle is empty or holds another
// kind. The reference stays valid only as long as the transport itself, since no ownership is
// taken.
RemoteComms& RemoteCommsBelow(const CommsPtr& comms) {
    auto* remote = dynamic_cast<RemoteComms*>(comms ? comms->GetRawComms() : nullptr);
    if (remote == nullptr) {
        throw std::runtime_error("Invalid transport mechanism.");
    }
    return *remote;
}

// The smallest width a value holds that covers the bytes; 0 when none does.
std::uint32_t GdbValueWidth(std::size_t bytes) {
    // Three bytes give a width of 4, while a 32-byte vector register gives 0, which the callers
    // turn into an error.
    for (const std::uint32_t width : {1u, 2u, 4u, 8u, 16u}) {
        if (bytes <= width) {
            return width;
        }
    }
    return 0;
}

// A register's bytes as the server sends them, in the target's order, as a value of the width
// that covers them (an 80-bit float comes as a 16-byte value).
integer_variant ValueFromTargetBytes(const std::string& bytes, bool bigEndian, std::uint32_t id) {
    const std::uint32_t width = GdbValueWidth(bytes.size());
    if (width == 0) {
        throw NoSuchGdbRegister(id);
    }
    // Least significant first, as the value reads host-order bytes on a little-endian host
    // and as to_bytes writes them.
    std::uint8_t host[16] = {};
    // The big-endian bytes 00 00 12 34 are stored as 34 12 00 00. Bytes up to the width that the
    // server did not send remain zero at the most significant end. The width check above keeps the
    // index within the 16 bytes.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::size_t from = bigEndian ? bytes.size() - 1 - i : i;
        host[i] = static_cast<std::uint8_t>(bytes[from]);
    }
    if (width == 16) {
        zel::large_int<128u, false> wide;
        // Goes from the most significant byte down. The decrement is part of the condition because
        // the index is unsigned and could never fall below 0.
        for (std::size_t i = 16; i-- > 0;) {
            wide = (wide << 8) + zel::large_int<128u, false>(host[i]);
        }
        return integer_variant(wide);
    }
    std::uint64_t word = 0;
    for (std::size_t i = width; i-- > 0;) {
        word = word << 8 | host[i];
    }
    return integer_variant::from_bytes(word, width, false);
}

// The value as count bytes in the target's order; std::runtime_error when it needs more.
std::string TargetBytesFromValue(const integer_variant& value, std::size_t count, bool bigEndian,
                                 std::uint32_t id) {
    if (GdbValueWidth(count) == 0) {
        throw NoSuchGdbRegister(id);
    }
    // Works in 128 bits so that the widest supported register passes through whole.
    zel::large_int<128u, false> rest = value.to_large_unsigned();
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i) {
        const auto byte =
            static_cast<char>((rest & zel::large_int<128u, false>(0xffu)).low_uint64());
        bytes[bigEndian ? count - 1 - i : i] = byte;
        rest = rest >> 8;
    }
    // What is left after count bytes did not fit: 0x1234 into one byte stores 0x34 and leaves
    // 0x12, so it is refused rather than cut.
    if (!rest.is_zero()) {
        throw std::runtime_error(
            RegisterIndexText("The value does not fit the register with index 0x%02x", id));
    }
    return bytes;
}

// A program start reports to nobody.
class SilentStartProgress : public CProgressEx {
public:
    void Message(const std::string&) override {}
    // A program download reporting here cannot be cancelled.
    bool Cancelled() override { return false; }
    void SetRange(std::int32_t, std::int32_t) override {}
    bool SetPosition(std::int32_t) override { return true; }
    void BeginLoad(const CDownLoadRequest&) override {}
    void Refresh() override {}
    std::int32_t Adjust(std::int32_t value) override { return value; }
    void SetSubRange(std::int32_t, std::int32_t) override {}
    bool SetSubPosition(std::int32_t) override { return true; }
    void SpareEx() override {}
    bool ObjectFileStep(std::int32_t, std::int32_t, std::int64_t, std::int64_t,
                        std::int32_t) override {
        return true;
    }
};

} // namespace

// Opens a new implementation object for the thread that owns the connection. Construction fails
// with an exception when the transport below is not a remote one.
GdbRspComms::GdbRspComms(const CommsPtr& comms, CGenericThread& owner, const std::string& address)
    : NoOSComms(comms, OSCommsKind::Default) {
    RemoteComms& remote = RemoteCommsBelow(comms);
    impl_ = std::make_shared<GDB_RSPCommsImpl>(
        owner, *raw(), address, static_cast<std::uint32_t>(remote.DefaultTargetType()));
}

// Joins an existing connection: the client, thread records and stop state are shared with the
// adapter the object came from.
GdbRspComms::GdbRspComms(const CommsPtr& comms, std::shared_ptr<GDB_RSPCommsImpl> impl)
    : NoOSComms(comms, OSCommsKind::Default), impl_(std::move(impl)) {}

CommsPtr GdbRspComms::CopySharingConnection() {
    return boost::make_shared<GdbRspComms>(raw(), impl_);
}

STPID GdbRspComms::TranslateSTPID(const STPID& target) {
    // A thread's id is reduced to that of its core; an id that names no thread passes unchanged.
    return target.NamesThread() ? target.CoreId() : target;
}

bool GdbRspComms::SelectTarget(const STPID& target) {
    // Both the base class and a live connection are needed. When either fails, the session state
    // is cleared.
    if (NoOSComms::SelectTarget(target) && PollConnection()) {
        return true;
    }
    raw()->SetSessionState(0, 0);
    return false;
}

bool GdbRspComms::PollConnection() {
    // The state is cleared before the poll, so a failed poll or an exception leaves the target
    // marked as absent.
    raw()->SetTargetState(0, 0);
    try {
        if (impl_->client().PollByte()) {
            raw()->SetTargetState(1, 0);
            // Socket and protocol errors alike mean "not connected" here and do not reach the
            // caller.
            return true;
        }
    } catch (const zel::sockets::error&) {
    } catch (const CGDBClient::ClientError&) {
    }
    return false;
}

bool GdbRspComms::Inquiry(const STPID& target, StatusWords& status) {
    STPID event;
    // Answers only for the thread of the latest event, and only when that event was a stop;
    // otherwise status is left as it was.
    if (impl_->GetEventThread(event) && event == target &&
        impl_->stopInfo().kind == GdbStopInfo::kStopped) {
        status = StatusWords(12, static_cast<std::uint16_t>(impl_->stopInfo().signal));
        return true;
    }
    return false;
}

bool GdbRspComms::BigEndian() {
    const std::string& architecture = impl_->client().Architecture();
    // The name of an x86 architecture, such as "i386:x86-64", settles the question as
    // little-endian. For others the owner's description decides.
    if (architecture.find("386") != std::string::npos ||
        architecture.find("x86") != std::string::npos) {
        return false;
    }
    return impl_->owner().description().threadWord != 0;
}

std::uint32_t GdbRspComms::AddressKind() {
    const int kind = impl_->client().AddressKind();
    // The client's own address kind is used when it is one of the two known values, otherwise the
    // architecture's name decides, with 32 bits as the fallback.
    if (kind == 1 || kind == 2) {
        return static_cast<std::uint32_t>(kind);
    }
    const std::string& architecture = impl_->client().Architecture();
    return architecture.find("64") != std::string::npos ? TargetAddress::kind_64
                                                        : TargetAddress::kind_32;
}

// Fetches the server's complete register block for one thread. It also records the block's size,
// by which the register methods later judge whether a register lies inside the block. The thread
// has to be selected first, since the request itself names none.
void GdbRspComms::ReadWholeBlock(GdbThreadRecord& record, std::string& block) {
    impl_->SelectRecordThread(record);
    block = impl_->client().ReadAllRegisters();
    record.contextSize = static_cast<std::uint32_t>(block.size());
}

integer_variant GdbRspComms::ReadRegisterById(const STPID& target, std::uint32_t id) {
    GdbThreadRecord* record = impl_->FindThreadRecord(target);
    if (impl_->running() || record == nullptr) {
        // A running program or an unknown thread gives 0, not an error; an unknown register id
        // does throw.
        return integer_variant(std::uint64_t{0});
    }
    const auto found = record->registers.find(id);
    if (found == record->registers.end()) {
        throw NoSuchGdbRegister(id);
    }
    const GdbRegisterInfo& info = found->second;
    const std::uint32_t bytes = RegisterByteCount(info.bitSize);
    impl_->SelectRecordThread(*record);
    std::string block;
    // A size of 0 means that the block has not been read yet, so it is read to find out. Once the
    // size is known and too small for this register, the useless read is skipped.
    if (record->contextSize == 0 || record->contextSize >= info.offset + bytes) {
        ReadWholeBlock(*record, block);
    }
    std::string value;
    // The size is compared again because the read above may just have set it. An 8-byte register
    // at offset 160 needs a block of 168 bytes; with a block of 164 it is requested on its own.
    if (record->contextSize < info.offset + bytes) {
        value = impl_->client().ReadRegister(info.number);
        if (value.empty()) {
            throw std::runtime_error(RegisterIndexText(
                "GDB_RSPComms does not support individual read for register with index 0x%02x",
                id));
        }
    } else {
        value = block.substr(info.offset, bytes);
    }
    // Brings the data to the register's declared length, whatever length the server's individual
    // reply had.
    value.resize(bytes, '\0');
    return ValueFromTargetBytes(value, BigEndian(), id);
}

void GdbRspComms::WriteRegisterById(const STPID& target, std::uint32_t id,
                                    const integer_variant& value) {
    GdbThreadRecord* record = impl_->FindThreadRecord(target);
    if (impl_->running() || record == nullptr) {
        // The write is dropped without an error when the program runs or the thread is unknown.
        return;
    }
    const auto found = record->registers.find(id);
    if (found == record->registers.end()) {
        throw NoSuchGdbRegister(id);
    }
    const GdbRegisterInfo info = found->second;
    const std::uint32_t count = RegisterByteCount(info.bitSize);
    impl_->SelectRecordThread(*record);
    // The conversion comes before the write, so a value too wide for the register throws before it
    // is sent.
    const std::string bytes = TargetBytesFromValue(value, count, BigEndian(), id);
    // The individual write is tried first; the code below serves servers that do not accept it.
    if (impl_->client().WriteRegister(info.number, bytes)) {
        return;
    }
    std::string block;
    if (record->contextSize == 0 || record->contextSize >= info.offset + count) {
        ReadWholeBlock(*record, block);
    }
    // The block is still empty when the known size was too small to bother reading it, so this
    // check covers that case as well.
    if (block.size() < info.offset + count) {
        throw std::runtime_error(RegisterIndexText(
            "GDB_RSPComms does not support individual write for register with index 0x%02x", id));
    }
    std::cout << "CGenericThread::SetRegisterValue avoids this by checking against reg contexts "
                 "first"
              << std::endl;
    // The block was fetched just before, so the other registers are written back with their
    // current contents.
    block.replace(info.offset, count, bytes);
    impl_->client().WriteAllRegisters(block);
}

// Copies the shorter of the buffer and the block and still reports success when the two differ.
// Bytes of the buffer beyond the block are not touched.
bool GdbRspComms::ReadRegisterContext(const STPID& target, void* buffer, std::uint32_t length) {
    GdbThreadRecord* record = impl_->FindThreadRecord(target);
    if (impl_->running() || record == nullptr) {
        return false;
    }
    try {
        std::string block;
        ReadWholeBlock(*record, block);
        std::memcpy(buffer, block.data(), std::min<std::size_t>(length, block.size()));
        // Client errors are an expected outcome and stay quiet, while others are printed. Handlers
        // are tried in order, so the general one has to come last.
        return true;
    } catch (const CGDBClient::ClientError&) {
        return false;
    } catch (const std::exception& error) {
        std::cout << "read_reg_context: " << error.what() << std::endl;
        return false;
    }
}

bool GdbRspComms::WriteRegisterContext(const STPID& target, const void* buffer,
                                       std::uint32_t length) {
    GdbThreadRecord* record = impl_->FindThreadRecord(target);
    if (impl_->running() || record == nullptr) {
        return false;
    }
    try {
        std::string block;
        // The current block is read first so that a buffer shorter than the block changes only its
        // beginning and the later registers keep their values.
        ReadWholeBlock(*record, block);
        const std::size_t count = std::min<std::size_t>(length, block.size());
        block.replace(0, count, static_cast<const char*>(buffer), count);
        const bool written = impl_->client().WriteAllRegisters(block);
        // This runs whether or not the server accepted the write, but not when the exchange threw.
        impl_->ForgetStopKind();
        return written;
    } catch (const CGDBClient::ClientError&) {
        return false;
    } catch (const std::exception& error) {
        std::cout << "write_reg_context: " << error.what() << std::endl;
        return false;
    }
}

std::uint32_t GdbRspComms::GetRegisterContextSize(const STPID& target) {
    GdbThreadRecord* record = impl_->FindThreadRecord(target);
    if (record == nullptr) {
        return 0;
    }
    // The size becomes known only through a read of the block, so the first query triggers one.
    // The result stays 0 while the program runs before that read, or when the read fails with a
    // client error.
    if (record->contextSize == 0 && !impl_->running()) {
        try {
            std::string block;
            ReadWholeBlock(*record, block);
        } catch (const CGDBClient::ClientError&) {
        }
    }
    return record->contextSize;
}

// Gives the program counter only for the thread of the current stop and only when the client
// already holds the register. In other cases it returns false, and the caller has to do without
// the value.
bool GdbRspComms::ReadCachedPC(const STPID& target, std::uint64_t& value) {
    GdbThreadRecord* record = impl_->FindThreadRecord(target);
    CGenericTarget* owningTarget = impl_->owner().target();
    if (impl_->running() || record == nullptr || record->threadId != impl_->currentStopThread() ||
        owningTarget == nullptr) {
        return false;
    }
    CGenericThread* thread = owningTarget->FindThread(target);
    if (thread == nullptr) {
        return false;
    }
    // This is the debugger's register id. The record's map turns it into the server's number,
    // which is what the client's cache is asked for.
    const std::uint32_t pc = thread->GetPCRegister().number;
    const auto found = record->registers.find(pc);
    if (found == record->registers.end() ||
        !impl_->client().IsRegisterCached(impl_->currentStopThread(), found->second.number)) {
        return false;
    }
    value = ReadRegisterById(target, pc).to_uint64();
    return true;
}

std::vector<integer_variant> GdbRspComms::ReadRegisters(const STPID& target,
                                                        const std::vector<std::uint32_t>& ids) {
    if (!target.NamesThread()) {
        throw std::runtime_error(kNonChildRegisters);
    }
    std::vector<integer_variant> values;
    values.reserve(ids.size());
    // An unknown id throws and discards the values read so far.
    for (const std::uint32_t id : ids) {
        values.push_back(ReadRegisterById(target, id));
    }
    return values;
}

void GdbRspComms::WriteRegisters(const STPID& target, const std::vector<std::uint32_t>& ids,
                                 const std::vector<integer_variant>& values) {
    if (!target.NamesThread()) {
        throw std::runtime_error(kNonChildRegisters);
    }
    // Runs to the end of the shorter list. When a write throws, the earlier ones have already
    // reached the server.
    for (std::size_t i = 0; i < ids.size() && i < values.size(); ++i) {
        WriteRegisterById(target, ids[i], values[i]);
    }
}

bool GdbRspComms::ReadRegisterBuffer(const STPID& target, std::uint32_t type, void* buffer,
                                     std::uint32_t size) {
    if (!target.NamesThread()) {
        return NoOSComms::ReadRegisterBuffer(target, type, buffer, size);
    }
    // For a thread, the type is ignored and the server's whole register block is used.
    return ReadRegisterContext(target, buffer, size);
}

bool GdbRspComms::WriteRegisterBuffer(const STPID& target, std::uint32_t type, const void* buffer,
                                      std::uint32_t size) {
    if (!target.NamesThread()) {
        return NoOSComms::WriteRegisterBuffer(target, type, buffer, size);
    }
    return WriteRegisterContext(target, buffer, size);
}

bool GdbRspComms::ReadDataBuffer(const STPID& target, std::uint32_t, const TargetAddress& address,
                                 std::uint64_t size, void* data, std::uint32_t,
                                 std::uint64_t& transferred, std::uint32_t) {
    if (!target.NamesThread()) {
        throw std::runtime_error(kNonChildMemory);
    }
    impl_->CheckNotRunning("read memory");
    GdbThreadRecord* record = impl_->FindThreadRecord(target);
    if (record == nullptr) {
        throw std::runtime_error("Failed to read memory");
    }
    impl_->SelectRecordThread(*record);
    transferred = 0;
    auto* bytes = static_cast<std::uint8_t*>(data);
    // The client takes a 32-bit count, so large reads go out in pieces of at most 1 GiB: 2.5 GiB
    // makes two full pieces and one half. A short piece ends the loop, transferred tells how much
    // arrived, and the result is false.
    while (transferred < size) {
        const auto piece = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(size - transferred, std::uint64_t{1} << 30));
        TargetAddress at = address;
        at += integer_variant(transferred);
        std::uint32_t read = 0;
        impl_->client().ReadMemory(at, piece, bytes + transferred, read);
        transferred += read;
        if (read < piece) {
            break;
        }
    }
    return transferred == size;
}

bool GdbRspComms::WriteDataBuffer(const STPID& target, std::uint32_t, const TargetAddress& address,
                                  std::uint64_t size, const void* data, std::uint32_t,
                                  std::uint64_t& transferred, std::uint32_t) {
    if (!target.NamesThread()) {
        throw std::runtime_error(kNonChildMemory);
    }
    impl_->CheckNotRunning("write memory");
    GdbThreadRecord* record = impl_->FindThreadRecord(target);
    // Unlike a read, a write is not split, so a size beyond 32 bits is refused instead of being
    // truncated by the cast below.
    if (record == nullptr || size > 0xffffffffu) {
        throw std::runtime_error("Failed to write memory");
    }
    impl_->SelectRecordThread(*record);
    std::uint32_t written = 0;
    if (!impl_->client().WriteMemory(address, static_cast<std::uint32_t>(size), data, written)) {
        throw std::runtime_error("Failed to write memory");
    }
    transferred = written;
    // A breakpoint instruction written here is one the debugger set.
    bool breakpoint = false;
    if (CGenericTarget* owningTarget = impl_->owner().target()) {
        if (CGenericThread* thread = owningTarget->FindThread(target)) {
            const auto* bytes = static_cast<const std::uint8_t*>(data);
            const std::vector<std::uint8_t> instruction =
                thread->GetBreakpointInstruction(address, 0);
            // Length and content must both match: for a one-byte instruction, a write of just that
            // byte counts as a breakpoint, while a four-byte write that starts with it does not.
            breakpoint = !instruction.empty() &&
                         std::vector<std::uint8_t>(bytes, bytes + size) == instruction;
        }
    }
    // Reached only after a successful write, since a failed one has thrown above.
    impl_->NoteMemoryWrite(address.value, size, breakpoint);
    return true;
}

bool GdbRspComms::GetStatusPC(const STPID& target, integer_variant& pc) {
    if (!target.NamesThread()) {
        // A target that names no thread has no program counter, so 0 is reported as a success.
        pc = integer_variant(std::uint64_t{0});
        return true;
    }
    std::uint64_t value = 0;
    if (!ReadCachedPC(target, value)) {
        return false;
    }
    // The value's width follows the target's address size, so a 32-bit target yields a 32-bit
    // value.
    pc = AddressKind() == TargetAddress::kind_64
             ? integer_variant(value)
             : integer_variant(static_cast<std::uint32_t>(value));
    return true;
}

bool GdbRspComms::GetTargetStatus(const STPID& target, std::uint32_t& status,
                                  std::uint32_t& detail) {
    // The result of the query is ignored: the caller gets true in every case, with the same value
    // as status and as detail.
    impl_->GetStatus(target, status);
    detail = status;
    return true;
}

bool GdbRspComms::RefreshStatus(const STPID& target, std::uint32_t& status) {
    return impl_->GetStatus(target, status);
}

bool GdbRspComms::UpdateStatus(const STPID& target, bool) {
    std::uint32_t status = 0;
    // The status value is dropped here; the caller learns only the outcome of the query.
    return impl_->GetStatus(target, status);
}

bool GdbRspComms::Run(const STPID& target, std::uint32_t, std::uint32_t mode, bool defer,
                      const std::vector<STPID>&) {
    if (!target.NamesThread()) {
        return false;
    }
    if (defer) {
        // A deferred run sends nothing and leaves an armed single step in place for the run that
        // follows.
        return true;
    }
    // A run on behalf of a request that found the thread running (run kind 9: the release of a
    // stop, or of a reset, while it ran) when the server has stopped the program since: that
    // stop is not yet the thread's, and going on would lose it. The reply to the interrupt byte
    // often comes back before the stop request is through, and the status query that comes
    // before every run has read it. The thread stays where it stopped; its status reports the
    // stop, and the stop asked for counts as taken.
    if (mode == GDB_RSPCommsImpl::kStatusRunning && !impl_->running()) {
        if (impl_->stopRequestState() == 1) {
            impl_->SetStopRequestState(2);
        }
        return true;
    }
    // Erasing consumes the request made by EnableHWSingleStep, so it covers one run and the next
    // one continues normally.
    if (singleStep_.erase(target) != 0) {
        GdbThreadRecord* record = impl_->FindThreadRecord(target);
        if (record == nullptr) {
            return true;
        }
        impl_->SelectRecordThread(*record);
        return impl_->Resume(target, true);
    }
    // A normal run resumes from the thread that reported the stop, which may be another than the
    // target.
    impl_->SelectThread(impl_->currentStopThread());
    return impl_->Resume(target, false);
}

bool GdbRspComms::Stop(const STPID& target, bool) {
    if (!target.NamesThread() || !impl_->running()) {
        return false;
    }
    // The request is noted before the interrupt goes out, so that the stop it causes finds the
    // request already pending. Run moves the state on from 1 to 2 when the stop was taken early.
    impl_->SetStopRequestState(1);
    impl_->client().Interrupt();
    return true;
}

void GdbRspComms::EnableHWSingleStep(const STPID& target) {
    // Sends nothing; Run looks for the target in this set. Arming the same target twice still
    // gives one step.
    singleStep_.insert(target);
}

bool GdbRspComms::KillThread(const STPID& target) {
    if (!target.NamesThread()) {
        return false;
    }
    // The return value says only that the target names a thread, not that the kill succeeded.
    impl_->Kill(target);
    return true;
}

void GdbRspComms::LoadSymbols(const CObjFile& program) {
    auto& file = const_cast<CObjFile&>(program);
    // The regular table goes first, so wanted symbols found there are not looked up again in the
    // dynamic one. A file without one of the tables is fine, because lookups in a null table
    // simply fail.
    impl_->client().ServeSymbolLookups(file.LoSymbolTable());
    impl_->client().ServeSymbolLookups(file.DynamicLoSymbolTable());
}

bool GdbRspComms::GetActiveThread(const STPID&, STPID& active) {
    return impl_->GetEventThread(active);
}

// Starts a program on the server, with "second" killing what is there beforehand and "first"
// downloading the file before the start. A client error ends the sequence with false, and a kill
// done by then is not undone.
bool GdbRspComms::StartProgram(const STPID& target, const std::string& program,
                               const std::vector<std::string>& arguments, bool first, bool second,
                               StartedProgram&) {
    const STPID process = target.CoreId();
    std::string argumentText;
    for (const std::string& argument : arguments) {
        // The arguments are joined by single spaces: "-v" and "in.txt" become "-v in.txt".
        argumentText += (argumentText.empty() ? "" : " ") + argument;
    }
    try {
        CGDBClient& client = impl_->client();
        if (second) {
            // Only a running process is interrupted: a server with nothing running may answer
            // the interrupt byte with a stop reply that no request waits for (gdbserver without
            // a process answers "W00"), and the next request would take it for its own answer.
            if (impl_->running()) {
                client.Interrupt();
                // Leaves the server time to react to the interrupt before the state is queried.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                impl_->GetStopState(process);
            }
            client.KillAll();
            impl_->GetStopState(process);
        }
        SilentStartProgress progress;
        // The evaluation order matters: without a download the start is tried directly, and after
        // a failed download it is not tried at all.
        if ((!first || client.DownloadProgram(program, progress)) &&
            client.StartProgram(program, argumentText)) {
            // Done only after a successful start, when what was known about the earlier program no
            // longer applies.
            impl_->MarkStale();
            return true;
        }
    } catch (const CGDBClient::ClientError&) {
    }
    return false;
}

// Prefers the server's own library list and falls back on walking the linker's map in target
// memory. The fallback is also taken when the library list does not fit the buffer.
bool GdbRspComms::ReadLoadedObjectList(const STPID&, std::uint8_t* buffer, std::uint32_t capacity,
                                       const TargetAddress&, std::uint32_t& validBytes) {
    validBytes = 0;
    std::size_t length = 0;
    if (impl_->client().ReadLibrariesSvr4(buffer, capacity, length)) {
        validBytes = static_cast<std::uint32_t>(length);
        return true;
    }
    const std::string block = impl_->client().ReadLinkMap();
    // The block is checked against the buffer as a whole, so nothing is copied when it does not
    // fit. It holds at least its leading word, so a program without a linker map still gives four
    // valid bytes.
    if (block.size() > capacity) {
        return false;
    }
    std::memcpy(buffer, block.data(), block.size());
    validBytes = static_cast<std::uint32_t>(block.size());
    return true;
}

bool GdbRspComms::SetRemoteBreakpoint(const STPID& target, std::uint32_t type,
                                      std::uint64_t address, std::uint32_t size, std::uint32_t) {
    impl_->CheckNotRunning("create a breakpoint");
    return ChangeRemoteBreakpoint(target, type, address, size, true);
}

bool GdbRspComms::ClearRemoteBreakpoint(const STPID& target, std::uint32_t type,
                                        std::uint64_t address, std::uint32_t size, std::uint32_t) {
    // While the program runs, a removal is simply refused with false, and the server is not
    // contacted.
    return !impl_->running() && ChangeRemoteBreakpoint(target, type, address, size, false);
}

// Common path for setting and removing. The thread is selected first, and a thread whose record
// holds a shader address has its breakpoint marked as a shader one.
bool GdbRspComms::ChangeRemoteBreakpoint(const STPID& target, std::uint32_t type,
                                         std::uint64_t address, std::uint32_t size, bool set) {
    GdbThreadRecord* record = impl_->FindThreadRecord(target);
    if (record == nullptr) {
        return false;
    }
    impl_->SelectRecordThread(*record);
    const TargetAddress at(address, AddressKind());
    const bool shader = record->shaderInfo.kind != TargetAddress::kind_unset;
    CGDBClient& client = impl_->client();
    const bool changed = set ? client.InsertBreakpoint(static_cast<int>(type), at, size, shader)
                             : client.RemoveBreakpoint(static_cast<int>(type), at, size, shader);
    // Noted only when the server agreed, so that the implementation's record of breakpoints
    // matches what the server holds.
    if (changed) {
        impl_->NoteServerBreakpoint(address, set);
    }
    return changed;
}

bool GdbRspComms::DescribeRegister(const STPID& thread, std::uint32_t number,
                                   targets::gdb_register_description& description) {
    GdbThreadRecord* record = impl_->FindThreadRecord(thread);
    if (record == nullptr) {
        return false;
    }
    const auto found = record->registers.find(number);
    // An unknown register returns false and leaves the description untouched.
    if (found == record->registers.end()) {
        return false;
    }
    description.type = found->second.type;
    description.gdb_number = found->second.number;
    description.bit_size = found->second.bitSize;
    description.byte_offset = found->second.offset;
    return true;
}

std::uint32_t GdbRspComms::ReplyBufferSize(const STPID& thread) {
    return GetRegisterContextSize(thread);
}

std::vector<GDB_RSPComms::TargetFeature> GdbRspComms::TargetDescriptionFeatures(const STPID&) {
    std::vector<TargetFeature> features;
    for (const auto& [name, feature] : impl_->client().GetTargetFeatures()) {
        TargetFeature made;
        made.name = name;
        // In the server's numbering, the order of the "g" block.
        std::vector<std::pair<std::uint32_t, std::pair<std::string, std::uint32_t>>> ordered;
        for (const auto& [registerName, reg] : feature.registers) {
            ordered.push_back({reg.number, {registerName, reg.size}});
        }
        // The number is the first member of the pair and therefore decides the order. On i386 ebx
        // has number 3 and must follow ecx (1) and edx (2), although by name it would come before
        // them.
        std::sort(ordered.begin(), ordered.end());
        for (const auto& entry : ordered) {
            made.registers.push_back(entry.second);
        }
        features.push_back(std::move(made));
    }
    return features;
}

// The counterpart of DescribeRegister: installs the map through which register ids are translated.
// It replaces the old map completely, so an id missing from the new one makes later reads and
// writes of that register throw.
void GdbRspComms::TakeRegisterDescriptions(
    const STPID& thread, const std::map<std::uint32_t, targets::gdb_register_description>& map) {
    GdbThreadRecord* record = impl_->FindThreadRecord(thread);
    if (record == nullptr) {
        return;
    }
    GdbRegisterMap registers;
    for (const auto& [id, description] : map) {
        GdbRegisterInfo info;
        info.number = description.gdb_number;
        info.bitSize = description.bit_size;
        info.offset = description.byte_offset;
        info.type = description.type;
        registers[id] = info;
    }
    // The map is built aside and moved in at the end, so the record never holds a half-filled one.
    record->registers = std::move(registers);
}

TargetAddress GdbRspComms::ThreadDescriptorAddress(const STPID& thread) {
    GdbThreadRecord* record = impl_->FindThreadRecord(thread);
    // An unknown thread gives a default-constructed address.
    return record != nullptr ? record->shaderInfo : TargetAddress();
}

bool GdbRspComms::ThreadKey(const STPID& thread, std::uint32_t& key) {
    GdbThreadRecord* record = impl_->FindThreadRecord(thread);
    if (impl_->running() || record == nullptr) {
        return false;
    }
    // Taken from the thread's record without asking the server.
    key = record->instancesValid;
    return true;
}

// Returns the number of bytes read, which may be fewer than asked for, or -1 on a client error.
// The count is unsigned and 32 bits wide, so as a 64-bit result it cannot be mistaken for -1. No
// thread is selected here.
std::int64_t GdbRspComms::ReadMemory(std::uint64_t address, void* buffer, std::uint32_t size) {
    std::uint32_t read = 0;
    try {
        impl_->client().ReadMemory(TargetAddress(address, AddressKind()), size, buffer, read);
    } catch (const CGDBClient::ClientError&) {
        return -1;
    }
    return read;
}

void GdbRspComms::SetThreadLoadAddress(const STPID& thread, std::uint32_t loadAddress) {
    impl_->QueueStopRegister(thread, loadAddress);
}

bool GdbRspComms::Disassemble(const STPID&, std::uint64_t address, std::string& text,
                              std::uint32_t& length) {
    impl_->CheckNotRunning("disassemble");
    // The final argument has the reply's two header words read as little-endian, whatever
    // BigEndian() says about the target.
    return impl_->client().ShaderDisassemble(TargetAddress(address, AddressKind()), text, length,
                                             true);
}

// ---- The gdbserver kind of target. ----

GdbServerComms::GdbServerComms(zel::logger& logger, CommsNotifier notify)
    : RemoteComms(logger, std::move(notify)) {}

Nail::OptionMap GdbServerComms::GetDefaultOptions(const std::string&) {
    return Nail::GetOptionHelpTable(VrellSerialNum::GdbServer);
}

std::uint32_t GdbServerComms::ProcessorTypeFor(const VrellSerialNum&, ScanDeviceUI&) {
    // The same value is given for every device, without consulting the arguments.
    return 0xFE00;
}

std::uint32_t GdbServerComms::IsBigEndian(const Nail::OptionMap& options) {
    const auto found = options.find("endian");
    // Big-endian is the default: a missing "endian" option or a value other than exactly "little"
    // gives 1.
    return found != options.end() && found->second == "little" ? 0 : 1;
}

// Builds a fresh adapter with its own connection object for the given address. The constructor's
// exception passes through to the caller when targetComms is not a remote transport.
CommsPtr AttachGdbServerComms(const CommsPtr& targetComms, CGenericThread& thread,
                              const std::string& address) {
    return boost::make_shared<GdbRspComms>(targetComms, thread, address);
}
