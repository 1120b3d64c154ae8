/*
 * Turns request packets into reply packets in memory, and runs a thread that carries both over two
 * loopback sockets. A request goes from Serve to Answer, which applies the packet-level faults,
 * then to Reply, which builds the header and chooses the status, then to Data, which acts on the
 * command under the lock and returns the payload. A report of a started program is left by Data in
 * startReport_ and picked up by Answer, so it follows the reply. Tests change and inspect the same
 * state from other threads through short methods that take mutex_, which is not recursive; the
 * peer and handshake records have their own mutex.
 */
#include "testing/linux_stub_stand_in/linux_stub_stand_in.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace xq_test {

namespace {

using Bytes = linux_stub_engine::Bytes;

// The first byte ends up highest: 01 02 read as two bytes gives 0x0102. Reading past the end
// throws std::out_of_range through at(), so callers check the size first.
std::uint32_t BigAt(const Bytes& data, std::size_t at, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        value = value << 8 | data.at(at + static_cast<std::size_t>(i));
    }
    return value;
}

// Some payload fields are little-endian although the headers are big-endian. It walks from the
// last byte down, so 2C 01 00 00 gives 300.
std::uint32_t LittleAt(const Bytes& data, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = value << 8 | data.at(at + static_cast<std::size_t>(i));
    }
    return value;
}

// The value is 64 bits wide so that an eight-byte field can be shifted by 56. With fewer bytes
// only the low ones are sent: 0x3002 in four bytes becomes 00 00 30 02.
void PutBig(Bytes& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// A field of a program file, in the file's byte order.
std::uint32_t ElfField(const Bytes& file, std::size_t at, int bytes, bool big) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        // The most significant byte is taken first in either order. For a two-byte field at 42
        // that is 42 then 43 in a big-endian file, 43 then 42 in a little-endian one.
        const std::size_t index =
            big ? at + static_cast<std::size_t>(i) : at + static_cast<std::size_t>(bytes - 1 - i);
        value = value << 8 | file.at(index);
    }
    return value;
}

// Stops at a NUL or at the end of the data, so an unterminated string is taken whole and a start
// beyond the end gives an empty string.
std::string CString(const Bytes& data, std::size_t from) {
    std::string text;
    for (std::size_t i = from; i < data.size() && data[i] != 0; ++i) {
        text.push_back(static_cast<char>(data[i]));
    }
    return text;
}

} // namespace

linux_stub_engine::linux_stub_engine() {
    threads_ = {
        {100, 100, 0, 0, 1, 0, 0, "init"},
        {101, 100, 0, 1, 1, 5, 0x0102, "worker"},
        {102, 100, 1, 2, 0, 0, 0, ""},
    };
}

// The fields add up to kHeader: 1 + 3 + 2 + 2 + 4 + 4 + 4 = 20. That puts the sequence at offset
// 4, the status at 6, the TC at 8, the thread at 12 and the length at 16, the offsets Answer and
// Reply read from.
linux_stub_engine::Bytes linux_stub_engine::Header(std::uint8_t command, std::uint16_t sequence,
                                                   std::uint16_t status, std::uint32_t tc,
                                                   std::uint32_t softwareThread,
                                                   std::uint32_t length) {
    Bytes header;
    header.push_back(command);
    PutBig(header, 0, 3);
    PutBig(header, sequence, 2);
    PutBig(header, status, 2);
    PutBig(header, tc, 4);
    PutBig(header, softwareThread, 4);
    PutBig(header, length, 4);
    return header;
}

// The sequence is 0 because no request is being answered, and the length is the payload's true
// size.
linux_stub_engine::Bytes linux_stub_engine::Unsolicited(std::uint8_t code, std::uint32_t tc,
                                                        std::uint32_t softwareThread,
                                                        std::uint16_t status,
                                                        const Bytes& payload) {
    Bytes packet =
        Header(code, 0, status, tc, softwareThread, static_cast<std::uint32_t>(payload.size()));
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

std::vector<linux_stub_engine::Bytes> linux_stub_engine::Answer(const Bytes& request) {
    {
        // The lock covers only the recording. The callbacks below run without it, so they may call
        // methods that lock mutex_, and Reply and Data take it themselves.
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
    }
    if (onRequest) {
        onRequest(request);
    }
    // A packet too short for a header is recorded and shown to onRequest, but gets no reply and
    // does not use up an unanswered or stale count.
    if (request.size() < kHeader) {
        return {};
    }
    // An unanswered request is not carried out either: it returns before Reply, so a write or a
    // start leaves no trace beyond the recorded request.
    if (unanswered > 0) {
        --unanswered;
        return {};
    }
    std::vector<Bytes> replies;
    const auto sequence = static_cast<std::uint16_t>(BigAt(request, 4, 2));
    // The stale reply is a bare header with status 0. The cast lets the sequence wrap, so request
    // 0 is preceded by a reply numbered 65535.
    if (staleReplies > 0) {
        --staleReplies;
        replies.push_back(Header(request[0], static_cast<std::uint16_t>(sequence - 1), 0,
                                 BigAt(request, 8, 4), BigAt(request, 12, 4), 0));
    }
    Bytes reply = Reply(request);
    // Cut after the header was built, so the announced length stays: a 24-byte reply with shortBy
    // 2 goes out as 22 bytes still announcing 4. The minimum keeps a large shortBy from
    // underflowing the size. The value is not counted down here and holds until it is set again.
    if (shortBy > 0) {
        reply.resize(reply.size() - std::min<std::size_t>(reply.size(), std::size_t(shortBy)));
    }
    replies.push_back(std::move(reply));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set by Data while Reply ran. Resetting it makes the report go out once, after the reply
        // and untouched by shortBy.
        if (startReport_) {
            replies.push_back(std::move(*startReport_));
            startReport_.reset();
        }
    }
    // Runs before the packets are returned, so the callback sees a reply before Serve sends it.
    if (onReply) {
        for (const Bytes& sent : replies) {
            onReply(sent);
        }
    }
    return replies;
}

linux_stub_engine::Bytes linux_stub_engine::Reply(const Bytes& request) {
    const std::uint8_t command = request[0];
    const auto sequence = static_cast<std::uint16_t>(BigAt(request, 4, 2));
    const std::uint32_t tc = BigAt(request, 8, 4);
    const std::uint32_t thread = BigAt(request, 12, 4);
    // The payload is whatever follows the header; the length the request itself announces is not
    // consulted.
    const Bytes payload(request.begin() + kHeader, request.end());
    std::uint16_t status = successStatus;
    Bytes data;
    std::optional<std::uint32_t> announced;
    bool refused = false;
    {
        // Released again before Data is called, because Data locks the same mutex.
        std::lock_guard<std::mutex> lock(mutex_);
        refused = refused_.count(command) != 0;
    }
    if (refuse || refused) {
        // Data is not called for a refused request, so no state changes, and data queued by
        // ReplyNext waits for the next request that is not refused.
        status = 0x0101;
    } else {
        // Called even when queued data will replace its result, so the command still takes effect
        // and its failure status is still reported.
        data = Data(command, tc, thread, payload, status);
        std::lock_guard<std::mutex> lock(mutex_);
        if (command == 117 && replacementCount_) {
            announced = replacementCount_;
        }
        // Queued data serves one reply. Its count replaces that of ReplaceList too, and without a
        // count the header announces the real size.
        if (nextData_) {
            data = std::move(*nextData_);
            announced = nextAnnounced_;
            nextData_.reset();
            nextAnnounced_.reset();
        }
    }
    Bytes reply =
        Header(wrongCommand ? static_cast<std::uint8_t>(command + 1) : command, sequence, status,
               tc, thread, announced.value_or(static_cast<std::uint32_t>(data.size())));
    reply.insert(reply.end(), data.begin(), data.end());
    return reply;
}

// Compares only the low 16 bits, so 0x10065 finds thread 101 (0x65). The pointer goes into
// threads_: use it only under mutex_ and before threads are added or removed.
linux_stub_engine::Thread* linux_stub_engine::Find(std::uint32_t number) {
    for (Thread& thread : threads_) {
        if ((thread.number & 0xFFFF) == (number & 0xFFFF)) {
            return &thread;
        }
    }
    return nullptr;
}

void linux_stub_engine::SetStates(const Bytes& data, std::uint32_t headerThread,
                                  std::uint8_t state) {
    // A payload of at least four bytes lists little-endian thread numbers and the header's thread
    // is ignored. Unknown numbers and a tail shorter than four bytes are skipped.
    if (data.size() >= 4) {
        for (std::size_t at = 0; at + 4 <= data.size(); at += 4) {
            if (Thread* t = Find(LittleAt(data, at))) {
                t->state = state;
            }
        }
        return;
    }
    // Without a list the header decides: 0 means all threads, another number the threads whose low
    // 16 bits equal it.
    for (Thread& t : threads_) {
        if (headerThread == 0 || (t.number & 0xFFFF) == headerThread) {
            t.state = state;
        }
    }
}

linux_stub_engine::Bytes linux_stub_engine::Data(std::uint8_t command, std::uint32_t tc,
                                                 std::uint32_t thread, const Bytes& payload,
                                                 std::uint16_t& status) {
    constexpr std::uint16_t kFailed = 0x0300;
    // Held for the whole command, which is why the cases use the non-locking Find, ScratchPath and
    // ObjectList; calling a locking method such as FindThread from here would deadlock.
    std::lock_guard<std::mutex> lock(mutex_);
    Bytes data;
    switch (command) {
    case 6:
        SetStates(payload, thread, 1);
        break;
    case 28:
        SetStates(payload, thread, 0);
        break;
    case 20: {
        if (payload.size() < 12) {
            status = kFailed;
            break;
        }
        const std::uint32_t size = payload[1];
        const std::uint32_t address = BigAt(payload, 4, 4);
        // The product is formed in 64 bits so that it cannot wrap. An element size of 4 and a
        // count of 3 read 12 bytes.
        const std::uint64_t length = std::uint64_t{size} * BigAt(payload, 8, 4);
        for (std::uint64_t i = 0; i < length; ++i) {
            auto found = memory_.find(static_cast<std::uint32_t>(address + i));
            // The first absent byte ends the read with the status still successful, so the reply
            // is shorter than asked and may be empty.
            if (found == memory_.end()) {
                break;
            }
            data.push_back(found->second);
        }
        break;
    }
    case 21: {
        if (payload.size() < 12) {
            status = kFailed;
            break;
        }
        const std::uint32_t address = BigAt(payload, 4, 4);
        // Data starts at payload offset 12, so byte 12 goes to the address itself. The payload's
        // size decides how much is written, and addresses not present before are created.
        for (std::size_t i = 12; i < payload.size(); ++i) {
            memory_[static_cast<std::uint32_t>(address + i - 12)] = payload[i];
        }
        break;
    }
    case 22:
    case 23: {
        if (payload.size() < 4 || !Find(thread)) {
            status = kFailed;
            break;
        }
        const auto set = static_cast<std::uint16_t>(BigAt(payload, 0, 2));
        const std::size_t size = std::min<std::size_t>(BigAt(payload, 2, 2), kRegisterBlock);
        Bytes& block = registers_[{thread & 0xFFFF, set}];
        // A block is filled when a request first touches it, so a short first write leaves the
        // pattern in the rest. Byte 2 of set 0 of thread 101 is 2 * 3 + 101 = 107; values wrap at
        // 256.
        if (block.empty()) {
            block.resize(kRegisterBlock);
            for (std::size_t i = 0; i < block.size(); ++i) {
                block[i] = static_cast<std::uint8_t>(i * 3 + thread + set * 17);
            }
        }
        if (command == 22) {
            data.assign(block.begin(), block.begin() + static_cast<long>(size));
        } else {
            // Copies no more than the payload holds, whatever size it names; the bytes after that
            // keep their values.
            std::copy_n(payload.begin() + 4, std::min(size, payload.size() - 4), block.begin());
        }
        break;
    }
    case 100: {
        PutBig(data, osValue, 8);
        PutBig(data, osWord, 4);
        PutBig(data, addressWidth, 4);
        // A false count changes only this field; the entries that follow remain the real ones.
        // With the defaults the data is 8 + 4 + 4 + 4 + 2 * 4 = 28 bytes.
        PutBig(data, announcedAddressCount.value_or(static_cast<std::uint32_t>(addresses.size())),
               4);
        for (std::uint64_t address : addresses) {
            PutBig(data, address, static_cast<int>(addressWidth == 8 ? 8 : 4));
        }
        break;
    }
    case 102:
        threads_.erase(
            std::remove_if(threads_.begin(), threads_.end(),
                           [&](const Thread& t) { return (t.number & 0xFFFF) == thread; }),
            threads_.end());
        break;
    case 106: {
        // Forgets the handle, so later writes to it fail; the file stays in the scratch directory.
        // An unknown handle fails.
        if (payload.size() != 4 || !files_.erase(LittleAt(payload, 0))) {
            status = kFailed;
        }
        break;
    }
    case 107: {
        // The handle is little-endian but the length big-endian, and the payload must match
        // exactly: 5 bytes of data need 13. Falling back to end() keeps a short payload from being
        // read.
        auto file = payload.size() >= 8 ? files_.find(LittleAt(payload, 0)) : files_.end();
        const std::uint32_t length = payload.size() >= 8 ? BigAt(payload, 4, 4) : 0;
        if (file == files_.end() || payload.size() != 8 + std::size_t{length}) {
            status = kFailed;
            break;
        }
        // Only the path is kept between requests, so the file is reopened each time; append mode
        // puts each chunk after the last.
        std::ofstream out(file->second.first, std::ios::binary | std::ios::app);
        out.write(reinterpret_cast<const char*>(payload.data() + 8), length);
        file->second.second += length;
        break;
    }
    case 109:
        PutBig(data, osKind, 4);
        PutBig(data, stubVersion, 4);
        break;
    case 110: {
        if (payload.size() < 6) {
            status = kFailed;
            break;
        }
        Start start;
        start.mode = LittleAt(payload, 0);
        start.path = CString(payload, 4);
        // The arguments begin after the path's NUL: a 6-character path puts them at 4 + 6 + 1 =
        // 11. If they are missing the string is empty.
        start.arguments = CString(payload, 4 + start.path.size() + 1);
        starts_.push_back(start);
        const std::uint32_t process = nextProcess_++;
        const std::string::size_type slash = start.path.rfind('/');
        const std::string name =
            slash == std::string::npos ? start.path : start.path.substr(slash + 1);
        // Added before the kind of report is looked at, so the thread is listed even when the
        // start is reported failed or not at all.
        threads_.push_back({process, process, 0, 1, 1, 0, 0, name});
        Bytes report;
        std::uint16_t reportStatus = 0;
        switch (startReport.load()) {
        case kReportStarted:
            // Parent and flags, little-endian: process 300 gives 2C 01 00 00 01 00 00 00, followed
            // by the name and its NUL.
            for (std::uint32_t word : {process, 1u}) {
                for (int i = 0; i < 4; ++i) {
                    report.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
                }
            }
            report.insert(report.end(), name.begin(), name.end());
            report.push_back(0);
            break;
        case kReportNotStarted:
            reportStatus = kFailed;
            break;
        default:
            // Leaves startReport_ unset, so Answer sends the successful, empty reply alone.
            return data;
        }
        // A started program is a process of its own, the thread the report names; a program
        // that did not start is reported on the thread the request named.
        startReport_ = reportStatus == 0 ? Unsolicited(249, 0, process, 0, report)
                                         : Unsolicited(249, tc, thread, reportStatus, report);
        break;
    }
    case 111: {
        // Requires the fixed 255-byte payload, and a scratch directory, without which the file
        // would land in the working directory.
        if (payload.size() != 255 || scratch_.empty()) {
            status = kFailed;
            break;
        }
        const std::string path = ScratchPath(CString(payload, 4));
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out) {
            status = kFailed;
            break;
        }
        const std::uint32_t handle = nextHandle_++;
        files_[handle] = {path, 0};
        for (int i = 0; i < 4; ++i) {
            // The handle goes back little-endian, the order in which the write and close commands
            // read it: the first is 51 00 00 00.
            data.push_back(static_cast<std::uint8_t>(handle >> (8 * i)));
        }
        break;
    }
    case 112:
    case 113:
        // attached_ is a set, so attaching twice counts once and detaching an absent number does
        // nothing.
        for (std::size_t at = 0; at + 4 <= payload.size(); at += 4) {
            if (command == 112) {
                attached_.insert(LittleAt(payload, at));
            } else {
                attached_.erase(LittleAt(payload, at));
            }
        }
        break;
    case 114:
        data.assign(version.begin(), version.end());
        break;
    case 115:
        // Each record is 4 * 4 + 1 + 1 + 2 + 64 = 84 bytes. Names are cut to 63 characters so that
        // the field always ends in a NUL.
        for (const Thread& t : threads_) {
            PutBig(data, t.number, 4);
            PutBig(data, t.parent, 4);
            PutBig(data, t.tc, 4);
            PutBig(data, t.flags, 4);
            data.push_back(t.state);
            data.push_back(t.detailByte);
            PutBig(data, t.detailWord, 2);
            Bytes name(64, 0);
            std::copy_n(t.name.begin(), std::min<std::size_t>(t.name.size(), 63), name.begin());
            data.insert(data.end(), name.begin(), name.end());
        }
        data.insert(data.end(), rawRecords_.begin(), rawRecords_.end());
        break;
    case 116:
        PutBig(data, word, 4);
        break;
    case 117: {
        // Each request is recorded, even when a replacement list answers it; a payload too short
        // for a key is recorded as 0.
        listRequests_.push_back(payload.size() >= 4 ? BigAt(payload, 0, 4) : 0);
        data = replacement_ ? *replacement_ : ObjectList();
        break;
    }
    case 118:
        ++resyncs_;
        break;
    case 119:
        if (payload.size() != 4) {
            status = kFailed;
            break;
        }
        // Only recorded for WordsSet; the word that command 116 reports does not change.
        words_.push_back(LittleAt(payload, 0));
        break;
    default:
        // An unknown command is still answered, with a failure status and no data.
        status = kFailed;
        break;
    }
    return data;
}

// Holds one reply only: a second call before the next answered request replaces the first.
void linux_stub_engine::ReplyNext(Bytes data, std::optional<std::uint32_t> announced) {
    std::lock_guard<std::mutex> lock(mutex_);
    nextData_ = std::move(data);
    nextAnnounced_ = announced;
}

void linux_stub_engine::RefuseCommand(std::uint8_t command) {
    std::lock_guard<std::mutex> lock(mutex_);
    refused_.insert(command);
}

void linux_stub_engine::AddThread(const Thread& thread) {
    std::lock_guard<std::mutex> lock(mutex_);
    threads_.push_back(thread);
}

std::vector<linux_stub_engine::Thread> linux_stub_engine::Threads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
}

// Needs the full number, unlike Find, and returns a copy that stays valid after the lock is
// released.
std::optional<linux_stub_engine::Thread> linux_stub_engine::FindThread(std::uint32_t number) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Thread& thread : threads_) {
        if (thread.number == number) {
            return thread;
        }
    }
    return std::nullopt;
}

void linux_stub_engine::AppendRawRecords(const Bytes& records) {
    std::lock_guard<std::mutex> lock(mutex_);
    rawRecords_.insert(rawRecords_.end(), records.begin(), records.end());
}

// Empty until the block has been set or a request has touched it; looking here does not create the
// pattern.
linux_stub_engine::Bytes linux_stub_engine::Registers(std::uint32_t thread, std::uint16_t set) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = registers_.find({thread & 0xFFFF, set});
    return found == registers_.end() ? Bytes() : found->second;
}

void linux_stub_engine::SetRegisters(std::uint32_t thread, std::uint16_t set, const Bytes& block) {
    std::lock_guard<std::mutex> lock(mutex_);
    Bytes& kept = registers_[{thread & 0xFFFF, set}];
    kept = block;
    // Cut or zero-filled to the full block, which the register commands rely on when they copy. As
    // it is no longer empty, the pattern will not overwrite it.
    kept.resize(kRegisterBlock, 0);
}

void linux_stub_engine::LoadElf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 52 bytes is the size of a 32-bit ELF header. A file that cannot be opened reads as empty and
    // ends in the same exception.
    if (file.size() < 52 || file[0] != 0x7f || file[1] != 'E' || file[4] != 1) {
        throw std::runtime_error("not a 32-bit ELF program: " + path);
    }
    const bool big = file[5] == 2;
    const std::uint32_t phoff = ElfField(file, 28, 4, big);
    const std::uint32_t phentsize = ElfField(file, 42, 2, big);
    const std::uint32_t phnum = ElfField(file, 44, 2, big);
    for (std::uint32_t i = 0; i < phnum; ++i) {
        const std::size_t at = phoff + std::size_t{i} * phentsize;
        // Type 1 is a loadable segment; the others occupy no memory here.
        if (ElfField(file, at, 4, big) != 1) {
            continue;
        }
        const std::uint32_t offset = ElfField(file, at + 4, 4, big);
        const std::uint32_t vaddr = ElfField(file, at + 8, 4, big);
        const std::uint32_t filesz = ElfField(file, at + 16, 4, big);
        const std::uint32_t memsz = ElfField(file, at + 20, 4, big);
        std::lock_guard<std::mutex> lock(mutex_);
        for (std::uint32_t b = 0; b < memsz; ++b) {
            // Bytes beyond the file size are zero, as for .bss: 0x100 bytes in the file and 0x180
            // in memory give 0x80 zeros. A segment reaching past the end of the file throws,
            // leaving the bytes already mapped.
            memory_[vaddr + b] = b < filesz ? file.at(offset + b) : 0;
        }
    }
}

void linux_stub_engine::MapMemory(std::uint32_t address, const Bytes& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        memory_[static_cast<std::uint32_t>(address + i)] = bytes[i];
    }
}

linux_stub_engine::Bytes linux_stub_engine::Memory(std::uint32_t address,
                                                   std::size_t length) const {
    std::lock_guard<std::mutex> lock(mutex_);
    Bytes bytes;
    for (std::size_t i = 0; i < length; ++i) {
        auto found = memory_.find(static_cast<std::uint32_t>(address + i));
        if (found == memory_.end()) {
            break;
        }
        bytes.push_back(found->second);
    }
    return bytes;
}

void linux_stub_engine::SetScratchDirectory(const std::string& directory) {
    std::lock_guard<std::mutex> lock(mutex_);
    scratch_ = directory;
}

// Flattens the path so no subdirectories are needed: "/tmp/a" below "/s" becomes "/s/_tmp_a".
// Paths differing only in '/' and '_' share one file. It takes no lock because Data calls it with
// mutex_ held.
std::string linux_stub_engine::ScratchPath(const std::string& targetPath) const {
    std::string flat = targetPath;
    std::replace(flat.begin(), flat.end(), '/', '_');
    return scratch_ + (scratch_.empty() || scratch_.back() == '/' ? "" : "/") + flat;
}

std::vector<linux_stub_engine::Bytes> linux_stub_engine::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<linux_stub_engine::Start> linux_stub_engine::Starts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return starts_;
}

std::vector<std::uint32_t> linux_stub_engine::WordsSet() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return words_;
}

std::set<std::uint32_t> linux_stub_engine::Attached() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return attached_;
}

int linux_stub_engine::Resyncs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return resyncs_;
}

void linux_stub_engine::MapObject(const std::string& name, std::uint32_t base) {
    std::lock_guard<std::mutex> lock(mutex_);
    objects_.emplace_back(name, base);
}

void linux_stub_engine::UnmapObject(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    objects_.erase(std::remove_if(objects_.begin(), objects_.end(),
                                  [&](const auto& object) { return object.first == name; }),
                   objects_.end());
}

// Changes only the state word that leads the list; objects can be mapped and requests answered
// meanwhile.
void linux_stub_engine::BeginChange() {
    std::lock_guard<std::mutex> lock(mutex_);
    listState_ = 1;
}

void linux_stub_engine::EndChange() {
    std::lock_guard<std::mutex> lock(mutex_);
    listState_ = 0;
}

linux_stub_engine::Bytes linux_stub_engine::LoadedObjectList() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ObjectList();
}

linux_stub_engine::Bytes linux_stub_engine::ObjectList() const {
    Bytes list;
    PutBig(list, listState_, 4);
    for (const auto& [name, base] : objects_) {
        // Length word, base, name and NUL, rounded up to four: a 7-character name gives 16, an
        // 8-character one 17 rounded to 20.
        const std::size_t length = (8 + name.size() + 1 + 3) / 4 * 4;
        PutBig(list, static_cast<std::uint32_t>(length), 4);
        PutBig(list, base, 4);
        list.insert(list.end(), name.begin(), name.end());
        // Adds the NUL and the padding together, one to four zeros.
        list.resize(list.size() + length - 8 - name.size(), 0);
    }
    return list;
}

// Stays in force for every later list request, and its count with it; LoadedObjectList still
// returns the real list.
void linux_stub_engine::ReplaceList(Bytes bytes, std::optional<std::uint32_t> count) {
    std::lock_guard<std::mutex> lock(mutex_);
    replacement_ = std::move(bytes);
    replacementCount_ = count;
}

std::vector<std::uint32_t> linux_stub_engine::ListRequests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return listRequests_;
}

// --- On loopback UDP. ---

linux_stub_stand_in::linux_stub_stand_in()
    : handshake_(zel::sockets::udp::bind_any_port(zel::ip_address::loopback())),
      session_(zel::sockets::udp::bind_any_port(zel::ip_address::loopback())) {
    // Started last, once the sockets and the other members exist. Requests can be served from here
    // on, so callbacks must be set before a peer learns the port.
    server_ = std::thread([this] { Serve(); });
}

linux_stub_stand_in::~linux_stub_stand_in() {
    // Joins while the sockets still exist; destroying a thread that is still joinable would end
    // the program.
    Stop();
}

void linux_stub_stand_in::Stop() {
    // Makes a second call harmless, such as the destructor's after an explicit Stop. A callback
    // running on the server thread must not call this, as the thread would join itself.
    if (server_.joinable()) {
        stop_.signal();
        server_.join();
    }
}

std::string linux_stub_stand_in::AddressText() const {
    return "127.0.0.1:" + std::to_string(HandshakePort());
}

void linux_stub_stand_in::SendToPeer(const Bytes& datagram) {
    std::lock_guard<std::mutex> lock(peerMutex_);
    // Until a request has reached the session port there is no peer, and the datagram is dropped.
    if (peer_) {
        session_.socket.send_to(datagram.data(), datagram.size(), 0, *peer_);
    }
}

std::vector<linux_stub_engine::Bytes> linux_stub_stand_in::Handshakes() const {
    std::lock_guard<std::mutex> lock(peerMutex_);
    return handshakes_;
}

void linux_stub_stand_in::Serve() {
    Bytes buffer(65536);
    for (;;) {
        zel::sockets::wait_set set;
        set.add(handshake_.socket);
        set.add(session_.socket);
        set.add(stop_);
        const zel::sockets::wait_result ready = zel::sockets::wait(set, 5000000);
        // With a datagram still waiting, the loop goes on and takes one per pass until both
        // sockets are empty.
        if (ready.descriptor == stop_.descriptor()) {
            // Whatever was sent before the stop is still taken.
            if (!zel::sockets::is_readable(session_.socket) &&
                !zel::sockets::is_readable(handshake_.socket)) {
                return;
            }
        }
        zel::sockets::ip_address_with_port sender;
        if (zel::sockets::is_readable(handshake_.socket)) {
            const std::size_t length =
                handshake_.socket.receive_from(buffer.data(), buffer.size(), 0, sender);
            Bytes request(buffer.begin(), buffer.begin() + static_cast<long>(length));
            {
                std::lock_guard<std::mutex> lock(peerMutex_);
                handshakes_.push_back(request);
            }
            // The handshake has already been recorded, so Handshakes lists it although no reply
            // goes out.
            if (silentHandshakes > 0) {
                --silentHandshakes;
                continue;
            }
            Bytes reply{0xEA, 0xEA, handshakeType, 0x00, 0, 0, 0, 0};
            // Completes the 12-byte reply with the session port in big-endian order: port 8080 is
            // sent as 1F 90.
            PutBig(reply, SessionPort(), 2);
            PutBig(reply, 0, 2);
            handshake_.socket.send_to(reply.data(), reply.size(), 0, sender);
            continue;
        }
        if (zel::sockets::is_readable(session_.socket)) {
            const std::size_t length =
                session_.socket.receive_from(buffer.data(), buffer.size(), 0, sender);
            {
                std::lock_guard<std::mutex> lock(peerMutex_);
                // Stored before Answer runs, so a SendToPeer from a callback reaches the current
                // sender. The lock is released first, since SendToPeer takes it too.
                peer_ = sender;
            }
            const Bytes request(buffer.begin(), buffer.begin() + static_cast<long>(length));
            for (const Bytes& reply : Answer(request)) {
                session_.socket.send_to(reply.data(), reply.size(), 0, sender);
            }
        }
    }
}

} // namespace xq_test
