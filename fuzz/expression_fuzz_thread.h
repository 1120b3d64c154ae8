#pragma once

// The thread the expression fuzz program and the expression benchmark evaluate on: a model
// thread over the demonstration comms, whose memory holds the loadable segments of an ELF file
// (the program, or a core file of the program stopped) and whose register blocks hold a MIPS
// core's registers, with the program's symbols loaded into the thread's program-file context.
// The comms counts its memory and register requests and those that would change the target (a
// memory or register write, a run), and has no memory from kNoMemoryFrom up, so that reads can
// fail.

#include "debug/comms/demo_comms.h"
#include "debug/download/progress.h"
#include "debug/tests/support/model_thread.h"
#include "debug/threads/program_file_context.h"
#include "foundation/log/logger.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "symbols/dwarf/dwarf_readers.h"

#include <boost/make_shared.hpp>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace expression_fuzz {

class demo_target_comms : public CDEMOComms {
public:
    // The first address the target has no memory at (in the low 32 bits of an address).
    static constexpr std::uint64_t kNoMemoryFrom = 0xf0000000;

    demo_target_comms()
        : CDEMOComms(quiet, [](const STPID&, int, const CNotifyParmeter&) { return 0; }) {}

    bool ReadDataBuffer(const STPID& target, std::uint32_t memoryType, const TargetAddress& address,
                        std::uint64_t size, void* data, std::uint32_t accessSize,
                        std::uint64_t& transferred, std::uint32_t options) override {
        ++requests;
        if (Unmapped(address.value, size)) {
            transferred = 0;
            return false;
        }
        return CDEMOComms::ReadDataBuffer(target, memoryType, address, size, data, accessSize,
                                          transferred, options);
    }
    bool WriteDataBuffer(const STPID& target, std::uint32_t memoryType,
                         const TargetAddress& address, std::uint64_t size, const void* data,
                         std::uint32_t accessSize, std::uint64_t& transferred,
                         std::uint32_t options) override {
        ++requests;
        ++changes;
        return CDEMOComms::WriteDataBuffer(target, memoryType, address, size, data, accessSize,
                                           transferred, options);
    }
    bool ReadRegister(const STPID& target, std::uint32_t type, integer_variant& value,
                      std::uint32_t index) override {
        ++requests;
        return CDEMOComms::ReadRegister(target, type, value, index);
    }
    bool ReadRegisterBuffer(const STPID& target, std::uint32_t type, void* buffer,
                            std::uint32_t size) override {
        ++requests;
        return CDEMOComms::ReadRegisterBuffer(target, type, buffer, size);
    }
    std::vector<integer_variant> ReadRegisters(const STPID& target,
                                               const std::vector<std::uint32_t>& ids) override {
        ++requests;
        return CDEMOComms::ReadRegisters(target, ids);
    }
    bool WriteRegister(const STPID& target, std::uint32_t type, const integer_variant& value,
                       std::uint32_t index) override {
        ++requests;
        ++changes;
        return CDEMOComms::WriteRegister(target, type, value, index);
    }
    bool WriteRegisterBuffer(const STPID& target, std::uint32_t type, const void* buffer,
                             std::uint32_t size) override {
        ++requests;
        ++changes;
        return CDEMOComms::WriteRegisterBuffer(target, type, buffer, size);
    }
    void WriteRegisters(const STPID& target, const std::vector<std::uint32_t>& ids,
                        const std::vector<integer_variant>& values) override {
        ++requests;
        ++changes;
        CDEMOComms::WriteRegisters(target, ids, values);
    }
    bool Run(const STPID& target, std::uint32_t status, std::uint32_t mode, bool defer,
             const std::vector<STPID>& others) override {
        ++requests;
        ++changes;
        return CDEMOComms::Run(target, status, mode, defer, others);
    }

    static bool Unmapped(std::uint64_t address, std::uint64_t size) {
        const std::uint64_t low = address & 0xffffffffu;
        return low >= kNoMemoryFrom || size > kNoMemoryFrom - low;
    }

    // Memory and register requests, and those of them that would have changed the target.
    std::uint64_t requests = 0;
    std::uint64_t changes = 0;

private:
    zel::null_progress quiet;
};

// A loadable segment of an ELF file: where it goes and its bytes (the file's part, then zeros up
// to the segment's memory size).
struct elf_segment {
    std::uint64_t address = 0;
    std::vector<std::uint8_t> bytes;
};

// The file's bytes; empty when it cannot be read.
inline std::vector<std::uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>());
}

// Reads the ELF file's header fields in its own class and byte order.
class elf_fields {
public:
    explicit elf_fields(const std::vector<std::uint8_t>& bytes)
        : bytes_(bytes), valid_(bytes.size() >= 52 && bytes[0] == 0x7f && bytes[1] == 'E' &&
                                bytes[2] == 'L' && bytes[3] == 'F'),
          wide_(valid_ && bytes[4] == 2), big_(valid_ && bytes[5] == 2) {}

    bool valid() const { return valid_; }
    bool wide() const { return wide_; }
    bool big_endian() const { return big_; }
    // The unsigned field of size bytes at offset; 0 past the end of the file.
    std::uint64_t field(std::uint64_t offset, std::uint32_t size) const {
        if (offset > bytes_.size() || size > bytes_.size() - offset)
            return 0;
        std::uint64_t value = 0;
        for (std::uint32_t i = 0; i < size; ++i) {
            const std::uint8_t byte = bytes_[offset + (big_ ? i : size - 1 - i)];
            value = (value << 8) | byte;
        }
        return value;
    }
    // A field that is 4 bytes in a 32-bit file and 8 in a 64-bit one.
    std::uint64_t word(std::uint64_t offset32, std::uint64_t offset64) const {
        return wide_ ? field(offset64, 8) : field(offset32, 4);
    }

private:
    const std::vector<std::uint8_t>& bytes_;
    bool valid_;
    bool wide_;
    bool big_;
};

// The PT_LOAD segments of the file, and its PT_NOTE segments' bytes in notes.
inline std::vector<elf_segment> loadable_segments(const std::vector<std::uint8_t>& bytes,
                                                  std::vector<std::uint8_t>* notes = nullptr) {
    std::vector<elf_segment> segments;
    const elf_fields elf(bytes);
    if (!elf.valid())
        return segments;
    const std::uint64_t table = elf.word(28, 32);
    const std::uint64_t entrySize = elf.field(elf.wide() ? 54 : 42, 2);
    const std::uint64_t count = elf.field(elf.wide() ? 56 : 44, 2);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = table + i * entrySize;
        const std::uint64_t type = elf.field(at, 4);
        const std::uint64_t offset = elf.word(at + 4, at + 8);
        const std::uint64_t address = elf.word(at + 8, at + 16);
        const std::uint64_t fileSize = elf.word(at + 16, at + 32);
        const std::uint64_t memorySize = elf.word(at + 20, at + 40);
        if (offset > bytes.size() || fileSize > bytes.size() - offset || memorySize > (1u << 26))
            continue;
        const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(offset);
        const auto last = first + static_cast<std::ptrdiff_t>(fileSize);
        if (type == 4 && notes != nullptr)
            notes->insert(notes->end(), first, last);
        if (type != 1)
            continue;
        elf_segment segment;
        segment.address = address;
        segment.bytes.assign(first, last);
        segment.bytes.resize(std::max(fileSize, memorySize), 0);
        segments.push_back(std::move(segment));
    }
    return segments;
}

// The general registers of the first NT_PRSTATUS note of a MIPS o32 core file (r0 to r31, lo,
// hi, epc, badvaddr, status, cause, as the Linux kernel writes them); empty when there is none.
inline std::vector<std::uint32_t> core_registers(const std::vector<std::uint8_t>& core) {
    std::vector<std::uint32_t> registers;
    std::vector<std::uint8_t> notes;
    loadable_segments(core, &notes);
    const bool big = core.size() > 5 && core[5] == 2;
    auto word = [&](std::size_t at) -> std::uint32_t {
        if (at + 4 > notes.size())
            return 0;
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value = (value << 8) | notes[at + (big ? i : 3 - i)];
        return value;
    };
    for (std::size_t at = 0; at + 12 <= notes.size();) {
        const std::uint32_t nameSize = word(at);
        const std::uint32_t descSize = word(at + 4);
        const std::uint32_t type = word(at + 8);
        const std::size_t desc = at + 12 + ((nameSize + 3u) & ~3u);
        // The o32 prstatus: 72 bytes before pr_reg, whose 45 words start with six of padding.
        if (type == 1 && desc + 72 + 45 * 4 <= notes.size() && descSize >= 72 + 45 * 4) {
            for (std::size_t r = 6; r < 6 + 38; ++r)
                registers.push_back(word(desc + 72 + r * 4));
            return registers;
        }
        if (desc + ((descSize + 3u) & ~3u) <= at)
            break;
        at = desc + ((descSize + 3u) & ~3u);
    }
    return registers;
}

// A register of the thread: its number, name, block and offset in it, size and value kind.
struct register_layout {
    std::uint32_t number;
    const char* name;
    std::uint32_t contextClass;
    std::uint32_t offset;
    std::uint32_t size;
    std::uint32_t valueKind;
};

// Sixteen registers in the main block, four in the second (a float among them), and one the
// comms reads by number, which the demonstration comms refuses.
inline const std::vector<register_layout>& thread_registers() {
    static const std::vector<register_layout> layout = {
        {0, "zero", 2, 0, 4, 1},     {2, "v0", 2, 4, 4, 1},        {3, "v1", 2, 8, 4, 0x1000},
        {4, "a0", 2, 12, 4, 1},      {5, "a1", 2, 16, 4, 1},       {6, "a2", 2, 20, 4, 1},
        {7, "a3", 2, 24, 4, 1},      {8, "t0", 2, 28, 4, 1},       {16, "s0", 2, 32, 4, 1},
        {17, "s1", 2, 36, 4, 1},     {28, "gp", 2, 40, 4, 1},      {29, "sp", 2, 44, 4, 1},
        {30, "fp", 2, 48, 4, 1},     {31, "ra", 2, 52, 4, 1},      {37, "pc", 2, 56, 4, 1},
        {33, "hi", 2, 60, 4, 1},     {32, "lo", 4, 0, 4, 1},       {38, "f0", 4, 4, 4, 2},
        {39, "c0", 4, 8, 2, 0x4000}, {40, "w0", 4, 12, 1, 0x2000}, {41, "cp0", 0, 0, 4, 1},
    };
    return layout;
}

// The thread on the demonstration comms with the program's symbols.
struct fuzz_thread {
    fuzz_thread(const std::string& program, bool bigEndian)
        : bigEndian(bigEndian), comms(boost::make_shared<demo_target_comms>()),
          thread(comms, xq_test::model_thread::DefaultId(),
                 bigEndian ? xq_test::BigEndianCore() : ProcessorEntry(), TargetAddress::kind_32) {
        for (const register_layout& reg : thread_registers()) {
            ThreadRegisterEntry entry;
            entry.name = reg.name;
            std::tie(entry.number, entry.contextClass, entry.contextOffset, entry.size,
                     entry.valueKind) =
                std::make_tuple(reg.number, reg.contextClass, reg.offset, reg.size, reg.valueKind);
            thread.registerList().Add(entry);
        }
        auto made = std::make_unique<ProgramFileContext>(
            thread, CObjFileManager::Create(symbols::DwarfTableMaker()));
        context = made.get();
        loaded =
            context->ProgramFile()->LoadProgram(program, false, false, false, nullptr).second != 0;
        DummyProgress quiet;
        context->LoadTables(quiet);
        context->useFrame = false;
        thread.SetProgramFileContext(std::move(made));
    }

    // The segments' bytes into the target's memory.
    void Load(const std::vector<elf_segment>& segments) {
        const ThreadConnection connection(thread, false);
        for (const elf_segment& segment : segments)
            thread.WriteMemoryChecked(TargetAddress(segment.address, TargetAddress::kind_32),
                                      segment.bytes.size(), segment.bytes.data(),
                                      MemoryAccessOptions());
    }

    // The registers' values by name (the others keep theirs), written as the target's blocks.
    void SetRegisters(const std::map<std::string, std::uint32_t>& values) {
        const ThreadConnection connection(thread, false);
        const bool big = bigEndian;
        for (const register_layout& reg : thread_registers()) {
            const auto value = values.find(reg.name);
            std::uint8_t* block = reg.contextClass == 2   ? thread.mainContext.data()
                                  : reg.contextClass == 4 ? thread.secondContext.data()
                                                          : nullptr;
            if (value == values.end() || block == nullptr)
                continue;
            for (std::uint32_t i = 0; i < reg.size; ++i) {
                const std::uint32_t shift = 8 * (big ? reg.size - 1 - i : i);
                block[reg.offset + i] = static_cast<std::uint8_t>(value->second >> shift);
            }
        }
        thread.WriteRegisterBlock(2, thread.mainContext.data(), xq_test::model_thread::kMainSize);
        thread.WriteRegisterBlock(4, thread.secondContext.data(),
                                  xq_test::model_thread::kSecondSize);
        thread.InvalidateContext();
    }

    bool bigEndian;
    boost::shared_ptr<demo_target_comms> comms;
    xq_test::model_thread thread;
    ProgramFileContext* context = nullptr;
    bool loaded = false;
};

} // namespace expression_fuzz
