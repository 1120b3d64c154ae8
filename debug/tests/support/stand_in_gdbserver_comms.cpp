/*
 * Answers comms calls from state held in memory: a register model, a set of breakpoints and a
 * shader side. Block transfers go to a shader thread's block if it has one, then to the model,
 * then to RemoteComms; transfers by number know just the last two. Run, stop and status calls take
 * the shader path for threads with a descriptor address and fall back to RemoteComms for others.
 * The model takes part once DescribeRegisters has given it at least one register.
 */
#include "debug/tests/support/stand_in_gdbserver_comms.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <boost/make_shared.hpp>

namespace xq_test {

namespace {

// The run status of a thread that runs.
constexpr std::uint32_t kRunningStatus = 9;

// The bytes of a value of width bytes in the given order; a register wider than 16 bytes keeps
// only its first 16.
void EncodeGdbValue(const integer_variant& value, std::uint8_t* at, std::uint32_t width,
                    bool bigEndian) {
    width = std::min(width, 16u);
    std::array<std::uint8_t, 16> little{};
    value.to_bytes(little.data(), 16);
    // little holds the low byte first. For 0x12345678 in four bytes that is 78 56 34 12, and
    // big-endian order reads it from index 3 down, giving 12 34 56 78.
    for (std::uint32_t i = 0; i < width; ++i) {
        at[i] = little[bigEndian ? width - 1 - i : i];
    }
}

// The inverse of EncodeGdbValue, with the same limit of 16 bytes.
integer_variant DecodeGdbValue(const std::uint8_t* at, std::uint32_t width, bool bigEndian) {
    width = std::min(width, 16u);
    std::array<std::uint8_t, 16> little{};
    for (std::uint32_t i = 0; i < width; ++i) {
        little[bigEndian ? width - 1 - i : i] = at[i];
    }
    // The value is built from 4, 8 or 16 bytes, the next size that holds the width. A 10-byte
    // register takes 16, and the upper six are zero because little starts out zeroed.
    const std::uint32_t held = width <= 4 ? 4 : width <= 8 ? 8 : 16;
    return integer_variant::from_bytes(little.data(), held, false);
}

} // namespace

GdbServerComms::GdbServerComms(zel::logger& logger, CommsNotifier notify)
    : RemoteComms(logger, notify), logger_(logger), notify_(notify) {}

std::uint32_t GdbServerComms::ProcessorTypeFor(const VrellSerialNum& probe, ScanDeviceUI&) {
    asked.push_back(probe);
    return processorType;
}

std::uint32_t GdbServerComms::IsBigEndian(const Nail::OptionMap& options) {
    const auto found = options.find("endian");
    return found != options.end() && found->second == "little" ? 0 : 1;
}

CommsPtr GdbServerComms::CopySharingConnection() {
    // The register model is copied by value, so later register writes on one connection do not
    // show on the other. remoteBreakpoints and shader are shared pointers, so changes behind them
    // do. A remoteBreakpoints set after the copy was made is not shared. Request records, fault
    // switches and features start at their defaults in the copy.
    auto copy = boost::make_shared<GdbServerComms>(logger_, notify_);
    copy->processorType = processorType;
    copy->replyBigEndian = replyBigEndian;
    copy->descriptions_ = descriptions_;
    copy->reply_ = reply_;
    copy->apart_ = apart_;
    copy->remoteBreakpoints = remoteBreakpoints;
    copy->shader = shader;
    return copy;
}

bool GdbServerComms::SetRemoteBreakpoint(const STPID& target, std::uint32_t type,
                                         std::uint64_t address, std::uint32_t size,
                                         std::uint32_t instruction) {
    if (!remoteBreakpoints) {
        return RemoteComms::SetRemoteBreakpoint(target, type, address, size, instruction);
    }
    // insert reports false for a pair already present. The key is kind and address, so a second
    // breakpoint there with another size or instruction counts as the same one.
    return remoteBreakpoints->insert({type, address}).second;
}

bool GdbServerComms::ClearRemoteBreakpoint(const STPID& target, std::uint32_t type,
                                           std::uint64_t address, std::uint32_t size,
                                           std::uint32_t instruction) {
    if (!remoteBreakpoints) {
        return RemoteComms::ClearRemoteBreakpoint(target, type, address, size, instruction);
    }
    return remoteBreakpoints->erase({type, address}) != 0;
}

void GdbServerComms::DescribeRegisters(const std::vector<DescribedRegister>& inReply,
                                       const std::vector<DescribedRegister>& apart) {
    descriptions_.clear();
    apart_.clear();
    std::uint32_t offset = 0;
    std::uint32_t gdbNumber = 0;
    for (const DescribedRegister& r : inReply) {
        descriptions_[r.number] = {r.type, gdbNumber++, r.bitSize, offset};
        offset += r.bitSize / 8;
    }
    // The reply's length is fixed before the separate registers are numbered, so their offsets
    // fall past its end. With a 32-bit and a 64-bit register in the reply and one 32-bit register
    // apart, the offsets are 0, 4 and 12, the gdb numbers 0, 1 and 2, and the reply has 12 bytes.
    reply_.assign(offset, 0);
    for (const DescribedRegister& r : apart) {
        descriptions_[r.number] = {r.type, gdbNumber++, r.bitSize, offset};
        offset += r.bitSize / 8;
        apart_[r.number] = integer_variant(std::uint64_t{0});
    }
}

void GdbServerComms::DescribeRegisters(
    const std::map<std::uint32_t, targets::gdb_register_description>& map,
    const std::vector<std::uint8_t>& reply) {
    descriptions_ = map;
    reply_ = reply;
    apart_.clear();
    const std::uint32_t length = static_cast<std::uint32_t>(reply_.size());
    for (const auto& entry : descriptions_) {
        // Added in 64 bits, so that a huge offset cannot wrap round to a small end and seem to
        // fit. A register that ends exactly at the reply's length still belongs to it.
        if (std::uint64_t{entry.second.byte_offset} + entry.second.bit_size / 8 > length) {
            apart_[entry.first] = integer_variant(std::uint64_t{0});
        }
    }
}

void GdbServerComms::TruncateReply(std::uint32_t length) {
    // Values are saved before the resize, since RegisterValue still has to decode them from the
    // full reply. Cutting a 12-byte reply to 6 moves a 64-bit register at offset 4 to apart_,
    // while a 32-bit one at offset 0 stays.
    for (const auto& [number, d] : descriptions_) {
        if (apart_.count(number) == 0 && std::uint64_t{d.byte_offset} + d.bit_size / 8 > length) {
            apart_[number] = RegisterValue(number);
        }
    }
    // The smaller of the two lengths is used, so a length beyond the reply leaves it as it is and
    // does not grow it.
    reply_.resize(std::min<std::size_t>(length, reply_.size()));
}

// Throws for an unknown number, where RegisterValue gives an empty value; the transfers by number
// call it first to get that failure.
const targets::gdb_register_description& GdbServerComms::Described(std::uint32_t number) const {
    const auto found = descriptions_.find(number);
    if (found == descriptions_.end()) {
        throw std::runtime_error("gdbserver describes no register " + std::to_string(number));
    }
    return found->second;
}

integer_variant GdbServerComms::RegisterValue(std::uint32_t number) const {
    const auto found = descriptions_.find(number);
    if (found == descriptions_.end()) {
        return integer_variant();
    }
    // apart_ must be asked before the reply: a described register is either held there or lies
    // wholly inside reply_, and the offset of a held one may point past the reply's end.
    if (const auto held = apart_.find(number); held != apart_.end()) {
        return held->second;
    }
    const targets::gdb_register_description& d = found->second;
    return DecodeGdbValue(reply_.data() + d.byte_offset, d.bit_size / 8, replyBigEndian);
}

void GdbServerComms::SetRegisterValue(std::uint32_t number, const integer_variant& value) {
    // The lookup throws before anything is changed.
    const targets::gdb_register_description& d = Described(number);
    if (auto held = apart_.find(number); held != apart_.end()) {
        held->second = value;
        return;
    }
    EncodeGdbValue(value, reply_.data() + d.byte_offset, d.bit_size / 8, replyBigEndian);
}

std::vector<GDB_RSPComms::TargetFeature> GdbServerComms::TargetDescriptionFeatures(const STPID&) {
    return features;
}

void GdbServerComms::TakeRegisterDescriptions(
    const STPID&, const std::map<std::uint32_t, targets::gdb_register_description>& map) {
    taken = map;
}

bool GdbServerComms::DescribeRegister(const STPID&, std::uint32_t number,
                                      targets::gdb_register_description& description) {
    // For an unknown number the caller's description is left as it was.
    const auto found = descriptions_.find(number);
    if (found == descriptions_.end()) {
        return false;
    }
    description = found->second;
    return true;
}

std::uint32_t GdbServerComms::ReplyBufferSize(const STPID&) {
    return static_cast<std::uint32_t>(reply_.size());
}

bool GdbServerComms::ReadRegisterBuffer(const STPID& target, std::uint32_t type, void* buffer,
                                        std::uint32_t size) {
    // A shader thread's block comes first, even when there is a register model, and failBlockReads
    // does not affect it.
    const auto block = shader->registerBlocks.find(target);
    if (block != shader->registerBlocks.end()) {
        ++blockReads;
        std::memcpy(buffer, block->second.data(),
                    std::min<std::size_t>(size, block->second.size()));
        return true;
    }
    if (!HasModel()) {
        return RemoteComms::ReadRegisterBuffer(target, type, buffer, size);
    }
    ++blockReads;
    if (failBlockReads) {
        return false;
    }
    // If the reply is shorter than size, the rest of the buffer is left as it was and the read
    // still succeeds.
    std::memcpy(buffer, reply_.data(), std::min<std::size_t>(size, reply_.size()));
    return true;
}

bool GdbServerComms::WriteRegisterBuffer(const STPID& target, std::uint32_t type,
                                         const void* buffer, std::uint32_t size) {
    const auto block = shader->registerBlocks.find(target);
    if (block != shader->registerBlocks.end()) {
        ++blockWrites;
        // Like the reply image below, the block keeps its length: bytes beyond its end are dropped
        // and the write still succeeds.
        std::memcpy(block->second.data(), buffer,
                    std::min<std::size_t>(size, block->second.size()));
        return true;
    }
    if (!HasModel()) {
        return RemoteComms::WriteRegisterBuffer(target, type, buffer, size);
    }
    ++blockWrites;
    if (failBlockWrites) {
        return false;
    }
    std::memcpy(reply_.data(), buffer, std::min<std::size_t>(size, reply_.size()));
    return true;
}

std::vector<integer_variant> GdbServerComms::ReadRegisters(const STPID& target,
                                                           const std::vector<std::uint32_t>& ids) {
    if (!HasModel()) {
        return RemoteComms::ReadRegisters(target, ids);
    }
    std::vector<integer_variant> values;
    for (std::uint32_t id : ids) {
        // Recorded before the checks, so the list includes a register that then throws. Reading 1,
        // 2 and 3 with 2 refused records 1 and 2 and returns no values.
        readByNumber.push_back(id);
        Described(id);
        if (refusedRegisters.count(id) != 0) {
            throw std::runtime_error("gdbserver refused register " + std::to_string(id));
        }
        values.push_back(RegisterValue(id));
    }
    return values;
}

void GdbServerComms::WriteRegisters(const STPID& target, const std::vector<std::uint32_t>& ids,
                                    const std::vector<integer_variant>& values) {
    if (!HasModel()) {
        RemoteComms::WriteRegisters(target, ids, values);
        return;
    }
    // Checked before the loop, so lists of unequal length change no register.
    if (ids.size() != values.size()) {
        throw std::runtime_error("gdbserver register write of unequal lists");
    }
    for (std::size_t i = 0; i < ids.size(); ++i) {
        writtenByNumber.push_back(ids[i]);
        Described(ids[i]);
        if (refusedRegisters.count(ids[i]) != 0) {
            throw std::runtime_error("gdbserver refused register " + std::to_string(ids[i]));
        }
        // Writes take effect one by one and are not undone. Writing 1, 2 and 3 with 2 refused
        // leaves 1 changed and 3 untouched.
        SetRegisterValue(ids[i], values[i]);
    }
}

bool GdbServerComms::ReadLoadedObjectList(const STPID&, std::uint8_t* buffer,
                                          std::uint32_t capacity, const TargetAddress&,
                                          std::uint32_t& validBytes) {
    return CopyLibraryList(buffer, capacity, validBytes);
}

void GdbServerComms::PutMemory(std::uint64_t address, const std::vector<std::uint8_t>& bytes) {
    // Replaces a region that starts at the same address, whatever its length was.
    shader->memory[address] = bytes;
}

TargetAddress GdbServerComms::ThreadDescriptorAddress(const STPID& thread) {
    const auto found = shader->descriptorAddresses.find(thread);
    // A thread without an entry gets a default-constructed address, not an error.
    if (found == shader->descriptorAddresses.end()) {
        return TargetAddress();
    }
    return TargetAddress(found->second, TargetAddress::kind_64);
}

bool GdbServerComms::ThreadKey(const STPID& thread, std::uint32_t& key) {
    const auto found = shader->keys.find(thread);
    // The key is written in both cases, 0 for a thread without one, so the return value is what
    // tells a missing key from a key of 0.
    key = found == shader->keys.end() ? 0 : found->second;
    return found != shader->keys.end();
}

std::int64_t GdbServerComms::ReadMemory(std::uint64_t address, void* buffer, std::uint32_t size) {
    // Charged with the size asked for before anything is looked up, so failed and shortened reads
    // use up the limit as well.
    shader->bytesRead += size;
    if (shader->bytesRead > shader->readLimit) {
        throw std::runtime_error("target memory read without end");
    }
    auto* out = static_cast<std::uint8_t*>(buffer);
    // Tested before the regions, so from endlessFrom up any region there is hidden.
    if (shader->endlessFrom != 0 && address >= shader->endlessFrom) {
        std::memset(out, 'A', size);
        return size;
    }
    // upper_bound gives the first region that starts after the address, so the one before it is
    // the candidate. With 16-byte regions at 0x1000 and 0x2000, address 0x1008 steps back to
    // 0x1000 at offset 8, and a read of 32 bytes returns 8. Address 0x1010 has offset 16, past the
    // end, and gives -1.
    auto region = shader->memory.upper_bound(address);
    if (region == shader->memory.begin()) {
        return -1;
    }
    --region;
    const std::uint64_t offset = address - region->first;
    if (offset >= region->second.size()) {
        return -1;
    }
    // A read stops at the region's end even if another region begins right there; the caller has
    // to ask again for the rest.
    const std::uint64_t count = std::min<std::uint64_t>(size, region->second.size() - offset);
    std::memcpy(out, region->second.data() + offset, count);
    return static_cast<std::int64_t>(count);
}

void GdbServerComms::SetThreadLoadAddress(const STPID& thread, std::uint32_t loadAddress) {
    if (shader->descriptorAddresses.count(thread) == 0) {
        return;
    }
    char text[16];
    // Eight upper-case digits with leading zeros: 0x1A2B is kept as "00001A2B".
    std::snprintf(text, sizeof text, "%08X", loadAddress);
    shader->loadAddresses[thread] = text;
}

bool GdbServerComms::Run(const STPID& target, std::uint32_t status, std::uint32_t mode, bool defer,
                         const std::vector<STPID>& others) {
    const auto block = shader->registerBlocks.find(target);
    // A descriptor address is what marks a shader thread, here and in Stop, GetTargetStatus and
    // Inquiry. A thread with just a register block is passed on to RemoteComms.
    if (shader->descriptorAddresses.count(target) == 0) {
        return RemoteComms::Run(target, status, mode, defer, others);
    }
    shader->runRequests.push_back("run " + std::to_string(target.softwareThread));
    // Marked as running first; the mark is taken back below if a breakpoint stops the thread.
    shader->running.insert(target);
    // Without a block that holds a PC, or without breakpoints, there is nothing to stop at, and
    // the thread stays running until Stop.
    if (block == shader->registerBlocks.end() || block->second.size() < 4 || !remoteBreakpoints) {
        return true;
    }
    std::uint8_t* pcBytes = block->second.data();
    std::uint32_t pc = 0;
    for (std::uint32_t i = 0; i < 4; ++i) {
        // The PC is read low byte first, whatever replyBigEndian says: bytes 00 10 00 00 are
        // 0x1000.
        pc |= static_cast<std::uint32_t>(pcBytes[i]) << (8 * i);
    }
    for (const auto& breakpoint : *remoteBreakpoints) {
        // The comparison is strict, so a thread standing on a breakpoint leaves it: from 0x1000,
        // with breakpoints of one kind at 0x1000 and 0x1040, it moves to 0x1040. Addresses above
        // 32 bits are passed over because the PC word cannot hold them.
        if (breakpoint.second > pc && breakpoint.second <= 0xFFFFFFFFu) {
            for (std::uint32_t i = 0; i < 4; ++i) {
                pcBytes[i] = static_cast<std::uint8_t>(breakpoint.second >> (8 * i));
            }
            shader->running.erase(target);
            break;
        }
    }
    return true;
}

bool GdbServerComms::Stop(const STPID& target, bool defer) {
    if (shader->descriptorAddresses.count(target) == 0) {
        return RemoteComms::Stop(target, defer);
    }
    // The request is recorded and succeeds even if the thread was not running. Its register block,
    // and so its PC, is not changed.
    shader->runRequests.push_back("stop " + std::to_string(target.softwareThread));
    shader->running.erase(target);
    return true;
}

bool GdbServerComms::GetTargetStatus(const STPID& target, std::uint32_t& status,
                                     std::uint32_t& detail) {
    if (shader->descriptorAddresses.count(target) == 0) {
        return RemoteComms::GetTargetStatus(target, status, detail);
    }
    // The status follows from membership in running, so a run that met a breakpoint already
    // reports stoppedStatus here.
    status = shader->running.count(target) != 0 ? kRunningStatus : shader->stoppedStatus;
    detail = 0;
    return true;
}

bool GdbServerComms::Inquiry(const STPID& target, StatusWords& status) {
    if (shader->descriptorAddresses.count(target) == 0) {
        return RemoteComms::Inquiry(target, status);
    }
    // The same words answer for any shader thread, whether it runs or not.
    status = shader->stopWords;
    return true;
}

bool GdbServerComms::Disassemble(const STPID&, std::uint64_t address, std::string& text,
                                 std::uint32_t& length) {
    // Noted before the lookup, so addresses without an instruction are listed too.
    shader->disassemblyAsked.push_back(address);
    const auto found = shader->disassembly.find(address);
    if (found == shader->disassembly.end()) {
        // On failure both outputs are still set: a message in text, and a length of 0.
        text = "no instruction there";
        length = 0;
        return false;
    }
    text = found->second.first;
    length = found->second.second;
    return true;
}

} // namespace xq_test
