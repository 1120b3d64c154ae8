// The handler's raw disassembly: a window of target memory around an address is read once and
// the thread's disassembler decodes instruction after instruction from it.

#include "debug/targets/target_disassembly.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/thread_memory.h"
#include "disasm/isa_mode_text.h"
#include "scripting/handler/handler.h"
#include "scripting/operations/memory/memory_thread_access.h"
#include "scripting/operations/registers/register_values.h"
#include "scripting/operations/symbols/source_file_info.h"
#include "scripting/operations/symbols/symbol_tables_access.h"
#include "scripting/values/any.h"
#include "scripting/values/result_builders.h"

#include <memory>
#include <vector>

namespace Scripting {

namespace {

constexpr const char* kHardwarePrevented = "Hardware definition prevented memory read";
constexpr const char* kAutomaticIsa = "auto";
constexpr std::uint32_t kDecodeOptions = 0x40001;
constexpr std::uint32_t kSymbolFlags = 7;
// The symbolic text of an instruction's address: a code symbol first, at an alias quoted, and
// qualified where the name alone is ambiguous.
constexpr std::uint32_t kAddressSymbolFlags = 519;
// The line whose code holds the first address seeds the listing's source tracking.
constexpr int kSeedLineMode = 0;
constexpr std::uint32_t kDefaultInstructionSize = 4;
constexpr std::uint32_t kGranule = 4;
constexpr std::uint32_t kContextBefore = 1;
constexpr int kHardwarePreventedCode = 1;

// The failing code of the results over [start, start + length), or 0 when some result covers
// the range and none of those over it failed; -1 when none covers it.
int CodeOver(const MemoryAccessResults& results, std::uint64_t start, std::uint64_t length) {
    bool covered = false;
    for (const MemoryAccessResult& result : results.Results()) {
        const std::uint64_t first = result.address.value;
        if (result.length == 0 || first >= start + length || start >= first + result.length) {
            continue;
        }
        if (!result.Succeeded()) {
            return result.code;
        }
        covered = true;
    }
    return covered ? 0 : -1;
}

Any Parts(const DisassemblyResult& decoded) {
    std::vector<Any> parts;
    for (const DisassembledLine& line : decoded.lines) {
        std::vector<std::string> operands;
        for (const OperandText& operand : line.operands) {
            operands.push_back(operand.text);
        }
        parts.push_back(MakeTuple(line.mnemonic, operands));
    }
    return Any::MakeList(parts);
}

// A size in bytes as the whole address units it takes: an item never covers less than one unit
// (a Jov code unit of 12 bytes that decodes as a 4-byte data directive takes all 12), so the walk
// always moves on to the next address.
std::uint32_t WholeUnits(std::uint32_t bytes, std::uint32_t unit) {
    return unit <= 1 ? bytes : (bytes + unit - 1) / unit * unit;
}

Any AddressValue(const TargetAddress& address) {
    return address.kind == TargetAddress::kind_64
               ? Any::FromUInt64(address.value)
               : Any::FromUInt32(static_cast<std::uint32_t>(address.value));
}

// What the program file says of a listed address: the symbol there and, when asked, the lines
// its instruction begins; empty without a program file.
struct RawListingProgramTexts {
    std::string symbol;
    Any source;
};

RawListingProgramTexts RawListingTextsAt(CVORN& registry, const STPID& target,
                                         const TargetAddress& at, bool withSource,
                                         std::uint32_t sourceOffset,
                                         source_info::ShownLine& shown) {
    RawListingProgramTexts texts;
    LockedSymbolTable record;
    ProgramFileContext* context = symbol_access::ProgramContextIfAny(registry, target, record);
    if (context == nullptr) {
        return texts;
    }
    TargetAddress lookedUp;
    texts.symbol = context->AddressToSymbol(at, lookedUp, kAddressSymbolFlags, 0);
    if (withSource) {
        texts.source = source_info::SourceRangeInfo(
            at, sourceOffset, *context, dynamic_cast<ProgramSymbolTables*>(record.programFile),
            shown);
    }
    return texts;
}

} // namespace

Any Handler::DisassembleRaw(const Any& address) {
    return DisassembleRaw(address, 1, false, true, kAutomaticIsa);
}

Any Handler::DisassembleRaw(const Any& address, std::uint32_t count) {
    return DisassembleRaw(address, count, false, true, kAutomaticIsa);
}

Any Handler::DisassembleRaw(const Any& address, std::uint32_t count, bool withSource) {
    return DisassembleRaw(address, count, withSource, true, kAutomaticIsa);
}

Any Handler::DisassembleRaw(const Any& address, std::uint32_t count, bool withSource,
                            bool sourceOffset) {
    return DisassembleRaw(address, count, withSource, sourceOffset, kAutomaticIsa);
}

Any Handler::DisassembleRaw(const Any& address, std::uint32_t count, bool withSource,
                            bool sourceOffset, const std::string& isa) {
    BeginCall();
    const STPID target = CurrentTarget();
    ValidateTarget(target);
    std::unique_ptr<CVORN::ScopedConnection> connection;
    ConnectOrRaise(connection, target);
    const std::uint32_t unit = memory_access::UnitSize(*registry_, target, 0);
    // The window is read and walked in whole address units, so that its start is an address.
    const std::uint32_t granule = WholeUnits(kGranule, unit);
    std::uint32_t contextAfter = 0;
    {
        auto held = registry_->threadView.LockThread(target).Acquire();
        // The decoder wants the bytes of a longest instruction after the one it decodes.
        const std::uint32_t longest = held->GetMaxInstrSize();
        contextAfter = longest > granule ? (longest + granule - 1) / granule - 1 : 0;
    }
    const TargetAddress start = ToAddressValue(address, target);
    const std::uint32_t isaMode = disasm::ParseIsaFormat(isa);
    const bool wide = start.kind == TargetAddress::kind_64;
    // The extent of memory type 0 bounds the window; a type without one spans the whole space.
    const MemoryTypeDescription details = memory_access::TypeDetails(*registry_, target, 0);
    const std::uint64_t accessUnit = details.unit == 0 ? 1 : details.unit;
    const auto firstUnit = static_cast<std::uint32_t>(details.value1);
    const auto unitCount = static_cast<std::uint32_t>(details.value3);
    const bool extent = firstUnit != 0 || unitCount != 0;
    const std::uint64_t boundBase = extent ? firstUnit * accessUnit : 0;
    const std::uint64_t boundSize = extent ? unitCount * accessUnit : ~std::uint64_t{0};
    const register_values::RawWindow window = register_values::ComputeRawWindow(
        start.value * unit, wide ? 64 : 32, granule, kContextBefore, contextAfter, count, boundBase,
        boundSize);
    std::vector<Any> entries;
    if (window.length == 0) {
        return Any::MakeList(entries);
    }
    const TargetAddress windowStart(window.start / unit, start.kind, start.space, start.flag);
    std::vector<std::uint8_t> bytes(window.length);
    const MemoryAccessDescriptor access{0, 1, 1, 0};
    // A word that cannot be read gets an entry of its own rather than failing the walk.
    const MemoryAccessResults results = ReadBlockResults(
        target, windowStart, kGranule, static_cast<std::uint32_t>(window.length / kGranule),
        bytes.data(), access, nullptr, false);
    const bool bigEndian = registry_->threadView.GetEndian(target) == 1;
    // Symbols and source lines come from the program file; without one they stay empty.
    source_info::ShownLine shown;
    if (withSource) {
        LockedSymbolTable record;
        if (ProgramFileContext* context =
                symbol_access::ProgramContextIfAny(*registry_, target, record)) {
            TargetAddress from;
            TargetAddress to;
            shown = context->SourceRangeAtAddress(start, from, to, kSeedLineMode);
        }
    }

    std::uint64_t offset = window.before;
    TargetAddress current = start;
    const std::uint64_t reserve = std::uint64_t{granule} * (contextAfter + 1);
    while (offset + reserve <= window.length && entries.size() < count) {
        std::uint32_t size = WholeUnits(kDefaultInstructionSize, unit);
        const int code = CodeOver(results, current.value, size / unit);
        if (code == 0) {
            DisassemblyRequest request;
            request.address = windowStart;
            request.buffer = bytes.data();
            request.length = static_cast<std::uint32_t>(window.length);
            request.offset = static_cast<std::uint32_t>(offset);
            request.options = kDecodeOptions;
            request.isaMode = isaMode;
            DisassemblyResult decoded;
            decoded.size = static_cast<std::uint8_t>(kDefaultInstructionSize);
            // Through the target, which replaces the addresses a front end marks in its operand
            // texts by their symbols.
            registry_->disassemblyView.Disassemble(target, request, decoded, kSymbolFlags);
            size = WholeUnits(decoded.size == 0 ? kDefaultInstructionSize : decoded.size, unit);
            if (offset + size > window.length) {
                break;
            }
            const RawListingProgramTexts texts = RawListingTextsAt(
                *registry_, target, current, withSource, sourceOffset ? size / unit : 0, shown);
            entries.push_back(MakeTuple(std::uint64_t{current.value},
                                        static_cast<std::uint8_t>(size), Parts(decoded),
                                        register_values::EncodingValue(bytes.data() + offset, size,
                                                                       false, bigEndian, false),
                                        texts.symbol, texts.source, std::uint8_t{decoded.flag},
                                        Any(), disasm::IsaModeName(decoded.isaMode)));
        } else {
            const std::string text =
                code == kHardwarePreventedCode ? std::string(kHardwarePrevented) : CodeText(code);
            const RawListingProgramTexts texts =
                RawListingTextsAt(*registry_, target, current, withSource, 0, shown);
            entries.push_back(MakeTuple(AddressValue(current), size,
                                        Any::FromSingle(MakeTuple(text, std::vector<Any>())), Any(),
                                        texts.symbol, texts.source, std::int32_t{0}, Any()));
        }
        offset += size;
        current += size / unit;
    }
    return Any::MakeList(entries);
}

} // namespace Scripting
