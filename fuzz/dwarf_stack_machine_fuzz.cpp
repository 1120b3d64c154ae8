// The expression stack machine on a halted stand-in thread whose registers and memory come from
// the input. The four choice bytes in front are those of the expression fuzz program (byte
// order, address size, producer, processor family, the entry context); with bit 7 of the second
// one clear the rest is a DWARF expression, translated and run; with it set the rest is raw
// records (kind, 64-bit value, type, address kind, and for implicit values a length and bytes),
// run as they are. The last byte of the input sets up the thread: bit 0 an outer frame selected,
// bits 1 and 2 no frame or stack pointer, bit 3 a source image, bit 4 8-byte registers, bit 5 an
// unknown address size. Every run ends, within the machine's bounds, with a value or with one
// of the machine's two failures.

#include "fuzz/expression_choices.h"
#include "fuzz/fuzz_input.h"

#include "symbols/dwarf/expressions/expression_translator.h"
#include "symbols/dwarf/machine/expression_machine.h"
#include "symbols/dwarf/tests/support/machine_thread.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using MachineOp = CObjFileExpr::Operand;
using symbols::ExpressionMachine;

constexpr std::uint64_t kMachineFuzzFrame = 0x7fff0100;
constexpr std::uint64_t kMachineFuzzStack = 0x7fff0000;
constexpr std::uint64_t kMachineFuzzData = 0x80000000;

std::uint64_t InputWord(const std::uint8_t* data, std::size_t size, std::size_t at) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8 && size != 0; ++i)
        value |= std::uint64_t{data[(at + i) % size]} << (8 * i);
    return value;
}

void SetUpThread(dwarf_testing::MachineThread& thread, const fuzz::expression_choices& choices,
                 const std::uint8_t* data, std::size_t size) {
    const std::uint8_t setup = size != 0 ? data[size - 1] : 0;
    thread.big_endian = choices.big_endian();
    thread.address_kind = (setup & 0x20) != 0  ? TargetAddress::kind_unset
                          : choices.address8() ? TargetAddress::kind_64
                                               : TargetAddress::kind_32;
    thread.call_stack_depth = setup & 1;
    if ((setup & 2) == 0)
        thread.frame_pointer = kMachineFuzzFrame;
    if ((setup & 4) == 0)
        thread.stack_pointer = kMachineFuzzStack;
    thread.default_register_size = (setup & 0x10) != 0 ? 8 : 4;
    // Registers from the input; every eleventh one cannot be read.
    for (std::uint32_t index = 0; index < 80; ++index) {
        if ((index + setup) % 11 != 0)
            thread.registers[index] = InputWord(data, size, index * 3);
    }
    thread.registers[29] = kMachineFuzzStack;
    thread.registers[30] = kMachineFuzzFrame;
    const std::vector<std::uint8_t> bytes(data, data + size);
    for (const std::uint64_t base : {kMachineFuzzStack - 0x80, kMachineFuzzData, std::uint64_t(0)})
        thread.memory[base] = bytes;
    thread.memory[kMachineFuzzStack - 0x80].resize(0x300);
}

// Raw records: a kind byte (to 71, past the last kind), a 64-bit value, a type and an address
// kind byte; an implicit value then has a length byte and that many bytes.
symbols::CELFLocation RawProgram(fuzz::byte_reader& reader) {
    symbols::CELFLocation program;
    while (!reader.empty() && program.OperandCount() < 4096) {
        const std::int32_t kind = reader.byte() % 72;
        const std::uint64_t value = std::uint64_t{reader.word()} | std::uint64_t{reader.word()}
                                                                       << 32;
        const auto type = static_cast<CHiSymbolTableTypes::BasicType>(reader.byte() % 46);
        const std::int32_t addressKind = reader.byte() % 3;
        if (kind == CObjFileExpr::ok_implicit_value) {
            std::vector<std::uint8_t> bytes(reader.byte());
            for (std::uint8_t& byte : bytes)
                byte = reader.byte();
            program.Append(MachineOp(kind, bytes));
        } else if (kind == CObjFileExpr::ok_abs_address) {
            program.Append(MachineOp(kind, value, addressKind));
        } else {
            program.Append(MachineOp(kind, value, type));
        }
    }
    return program;
}

void RunMachine(symbols::CELFLocation& program, dwarf_testing::MachineThread& thread,
                const std::uint8_t* data, std::size_t size) {
    ExpressionMachine machine(thread);
    const std::uint8_t setup = size != 0 ? data[size - 1] : 0;
    if ((setup & 8) != 0) {
        const std::size_t length = size < 64 ? size : 64;
        // Half the images say where their bits are kept (each in a byte of memory of its own).
        std::vector<symbols::BitPlace> places;
        if ((setup & 16) != 0)
            for (std::size_t i = 0; i < length * 8; ++i)
                places.push_back(symbols::BitPlace{symbols::BitPlace::kMemory,
                                                   static_cast<std::uint8_t>(i % 8), i / 8});
        machine.LoadSourceImage(
            std::vector<std::uint8_t>(data, data + length),
            std::vector<MachineOp>(length * 8, MachineOp(CObjFileExpr::ok_piece)), places);
        machine.Push(CObjFileExpr::ok_piece, 0, MachineOp(CObjFileExpr::ok_piece));
    }
    const int accessSize = 1 << (setup >> 6);
    try {
        symbols::RunLocationProgram(machine, program, accessSize);
    } catch (const symbols::SymbolEvalFailure&) {
    } catch (const symbols::CallStackRegFailure&) {
        fuzz::check(thread.call_stack_depth >= 1, "a call-stack failure without a call stack");
    }
    fuzz::check(machine.Depth() <= ExpressionMachine::kMaxStackDepth, "a stack past its bound");
    const ExpressionMachine::PiecesBuffer& result = machine.Result();
    fuzz::check(result.bytes.size() <= ExpressionMachine::kMaxCompositeBytes,
                "a composite value past its bound");
    fuzz::check(result.origins.size() <= result.bytes.size() * 8, "more origins than bits");
    fuzz::check(result.bitPosition >= 0 && result.bitPosition < 8, "a bit position off its byte");
    fuzz::check(result.targetOrder.size() == result.bytes.size(), "a byte without its order mark");
    fuzz::check(result.places.size() == result.origins.size(), "a bit without its place");
    for (const symbols::BitPlace& place : result.places)
        fuzz::check(place.bit < (place.kind == symbols::BitPlace::kMemory ? 8 : 64),
                    "a bit placed outside its register or byte");
    for (const auto& read : thread.memory_reads)
        fuzz::check(read.second == 1 || read.second == 2 || read.second == 4 || read.second == 8,
                    "a memory read of an unsupported size");
    // Whatever is left on the stack can be read.
    if (machine.Depth() != 0)
        (void)machine.TopValue();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::expression_choices choices = fuzz::expression_choices::from_front(data, size);
    dwarf_testing::MachineThread thread;
    SetUpThread(thread, choices, data, size);
    const fuzz::expression_bytes expression(data, size);
    const std::uint8_t* cursor = expression.bytes.get();
    const std::size_t length = expression.length;
    if ((choices.which & 0x80) != 0) {
        fuzz::byte_reader reader(cursor, length);
        symbols::CELFLocation program = RawProgram(reader);
        RunMachine(program, thread, data, size);
        return 0;
    }
    dwarf_testing::ExpressionContext entry;
    choices.configure(entry);
    bool missing = false;
    std::unique_ptr<symbols::CELFLocation> program =
        symbols::TranslateExpression(cursor, static_cast<std::uint32_t>(length), entry, missing);
    if (program)
        RunMachine(*program, thread, data, size);
    return 0;
}
