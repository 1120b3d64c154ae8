#include "scripting/xqtiny/isa_disassembly.h"

#include "disasm/cached_model.h"
#include "disasm/disassembler_options.h"
#include "disasm/instruction_sizes.h"
#include "disasm/isa_mode_text.h"
#include "disasm/mips_disasm.h"
#include "foundation/text/strings.h"
#include "scripting/values/element_list.h"
#include "scripting/values/packed_list.h"
#include "scripting/values/script_error.h"
#include "scripting/xqtiny/disassembly_models.h"
#include "scripting/xqtiny/placeholder_descriptions.h"
#include "scripting/xqtiny/register_helpers.h"
#include "scripting/xqtiny/target_accessors.h"
#include "scripting/xqtiny/xqtiny.h"
#include "scripting/xqtiny/xqtiny_impl.h"
#include "targets/abi.h"
#include "targets/jov_config.h"
#include "targets/mips_config.h"
#include "targets/processor_family_names.h"
#include "targets/register_naming.h"

#include <boost/make_shared.hpp>

#include <algorithm>

namespace Scripting {
namespace {

constexpr const char* cannot_disassemble_text = "Cannot disassemble target type ";
constexpr const char* jov_needs_connection_format =
    "%s : It is not currently possible to disassemble Jov opcodes without a connection";
constexpr const char* count_needs_memory_text =
    "count of -1 is only valid when memory is specified";
constexpr const char* zero_length_format = "The disassembler decoded no bytes at %s";

constexpr std::int32_t family_quv = 4;

// Jov registers that place the view of script memory of type 0.
constexpr std::uint32_t jov_view_base_register = 149;
constexpr std::uint32_t jov_view_units_register = 150;
constexpr std::uint64_t jov_view_target_base = 0x80000000u;
constexpr std::uint64_t jov_view_limit_base = 0x80001000u;
constexpr std::uint32_t jov_view_stride = 12;
constexpr std::uint32_t jov_view_unit = 16;
constexpr std::int32_t jov_view_target_type = 16;

// A pre-read bigger than this is left to the engine's own reads through the cache, so that a
// script's count never makes one request ask the probe for more.
constexpr std::uint64_t max_preload = disasm::cached_model::max_gap_read;

// About what one packed record of a MIPS instruction takes.
constexpr std::size_t bytes_per_record = 128;

} // namespace

namespace {

bool HasMips16e2(const targets::mips::config& config) {
    return (config.prid() & 0xFFFE00u) == 0x1A000u && config.has_mips_16e() &&
           config.has_config_register(5) && (config.config_register(5) & (1u << 14)) != 0;
}

bool Is64BitIsa(std::uint32_t isa) {
    switch (isa & disasm::IsaMipsField) {
    case disasm::IsaMicroMips64:
    case disasm::IsaMips64:
    case disasm::IsaMips64R6:
    case disasm::IsaNanoMips64:
        return true;
    default:
        return false;
    }
}

bool IsCompressedIsa(std::uint32_t isa) {
    switch (isa & disasm::IsaMipsField) {
    case disasm::IsaMicroMips:
    case disasm::IsaMicroMips64:
    case disasm::IsaMips16:
    case disasm::IsaMips16e2:
    case disasm::IsaMicroMipsR6:
    case disasm::IsaMicroMips64R6:
        return true;
    default:
        return false;
    }
}

// The bytes of an instruction as they read in a listing, most significant first, put in place.
void ToListingOrder(std::vector<std::uint8_t>& bytes, bool bigEndian,
                    const std::vector<std::uint32_t>& sizes) {
    if (bigEndian) {
        return;
    }
    std::reverse(bytes.begin(), bytes.end());
    // Little-endian code of the compressed sets is a sequence of halfwords, the first one the
    // most significant: reversing the whole instruction put them in the wrong order.
    const bool has2 = std::find(sizes.begin(), sizes.end(), 2u) != sizes.end();
    const bool longer = !sizes.empty() && bytes.size() > sizes.front();
    if (has2 && longer) {
        const bool has4 = std::find(sizes.begin(), sizes.end(), 4u) != sizes.end();
        const bool has6 = std::find(sizes.begin(), sizes.end(), 6u) != sizes.end();
        if (bytes.size() == 4 && has4) {
            std::rotate(bytes.begin(), bytes.begin() + 2, bytes.end());
        } else if (bytes.size() == 6 && has6) {
            std::swap_ranges(bytes.begin(), bytes.begin() + 2, bytes.begin() + 4);
        }
    }
}

// The record of one instruction, as MakeDisassemblyList builds it: its address, size, lines
// (each its mnemonic and operand texts), bytes, flow target, delay-slot size, flags and the mode
// word it was decoded in. A listing holds one for each instruction, so it is written packed.
void AddRecord(PackedList& records, const disasm::instruction& decoded, std::uint32_t isaMode) {
    records.begin_values(8);
    records.add_uint64(decoded.address.value);
    records.add_uint32(decoded.size);
    records.begin_values(static_cast<std::uint32_t>(decoded.lines.size()));
    for (const disasm::line& text : decoded.lines) {
        records.begin_values(2);
        records.add_text(text.mnemonic);
        records.add_texts(text.operands);
    }
    records.add_bytes(decoded.bytes.data(), decoded.bytes.size());
    records.add_uint64(decoded.target.value);
    records.add_uint32(decoded.delay_slot_size);
    records.add_uint32(decoded.flags);
    records.add_uint32(isaMode);
}

} // namespace

Any DisassembleInstructions(disasm::disassembler& engine, disasm::model& memory,
                            const TargetAddress& start, std::int32_t n, std::uint64_t end,
                            std::uint32_t options) {
    const std::vector<std::uint32_t> sizes = disasm::InstructionSizes(memory.isa_mode(start));
    const bool bigEndian = memory.big_endian() == 1;
    const auto records = std::make_shared<PackedList>();
    // Over a block of memory the count is at most one instruction per smallest size.
    const std::size_t expected = n < 0 ? end / std::max<std::uint32_t>(sizes.front(), 1)
                                       : static_cast<std::size_t>(std::min(n, 4096));
    records->reserve(expected * bytes_per_record, expected);
    TargetAddress at = start;
    // Offsets from start, so that the end is found without address wrap-around.
    std::uint64_t offset = 0;
    for (std::int64_t i = 0; n < 0 ? offset < end : i < n; ++i) {
        disasm::instruction decoded = engine.disassemble(memory, at, options);
        if (decoded.size == 0) {
            ThrowError(zel::format_text(zero_length_format, at.ToString().c_str()));
        }
        ToListingOrder(decoded.bytes, bigEndian, sizes);
        AddRecord(*records, decoded, memory.isa_mode(at));
        at += decoded.size;
        offset += decoded.size;
    }
    return MakePackedList(records);
}

std::uint32_t XQtinyImpl::GetCurrentIsaWord(const TargetSelection& selection, const Any& address) {
    const std::int32_t family = GetFamily(selection);
    if (family == family_quv) {
        return disasm::IsaJov;
    }
    if (family != family_mips && family != family_mips64) {
        ThrowError(cannot_disassemble_text + targets::ProcessorFamilyName(family));
    }
    const targets::mips::config& config = GetMipsConfig(selection, false);
    std::uint64_t value = 0;
    if (!address.empty()) {
        value = Any::ToUInt64(address);
    } else {
        const auto abi = static_cast<targets::abi::type>(GetAbi(selection));
        const std::uint32_t pc = targets::register_index(abi, "pc");
        const std::shared_ptr<Nail::IDevice> probe = GetDevice(true);
        const integer_variant read =
            ReadRegisterValues({pc}, *probe, MakeTargetId(selection), abi).at(0);
        value = read.to_uint64();
    }
    const bool is64 = !config.is_mips32();
    const bool r6 = config.has_r6_instruction_set();
    std::uint32_t word = 0;
    if ((value & 1) == 0) {
        if (config.is_nanomips()) {
            word = is64 ? disasm::IsaNanoMips64 : disasm::IsaNanoMips;
        } else if (r6) {
            word = is64 ? disasm::IsaMips64R6 : disasm::IsaMips32R6;
        } else {
            word = is64 ? disasm::IsaMips64 : disasm::IsaMips32;
        }
    } else if (config.has_mips_16e()) {
        word = HasMips16e2(config) ? disasm::IsaMips16e2 : disasm::IsaMips16;
    } else if (r6) {
        word = is64 ? disasm::IsaMicroMips64R6 : disasm::IsaMicroMipsR6;
    } else {
        word = is64 ? disasm::IsaMicroMips64 : disasm::IsaMicroMips;
    }
    const bool mips16e2 = HasMips16e2(config);
    if (config.has_mt()) {
        word |= disasm::AseMt;
    }
    if (config.has_smart()) {
        word |= disasm::AseSmart;
    }
    if (config.has_dsp1() || config.has_dsp2()) {
        word |= disasm::AseDsp;
    }
    if (config.has_msa()) {
        word |= disasm::AseMsa;
    }
    if (config.has_3d()) {
        word |= disasm::Ase3d;
    }
    if (mips16e2 && config.config7_bit23()) {
        word |= disasm::AseMacro;
    }
    if (mips16e2 && config.config7_bit22()) {
        word |= disasm::AseCopy;
    }
    if (config.nanomips_config5_bit21()) {
        word |= disasm::AseNms;
    }
    return word;
}

std::map<std::int32_t, MemoryViewTranslation>
XQtinyImpl::BuildMemoryViews(const TargetSelection& selection) {
    MemoryViews views;
    if (GetFamily(selection) != family_quv ||
        GetJovConfig(selection, false).version() < first_jov_version_with_views) {
        return views;
    }
    const std::shared_ptr<Nail::IDevice> probe = GetDevice(true);
    const std::vector<integer_variant> values =
        ReadRegisterValues({jov_view_base_register, jov_view_units_register}, *probe,
                           MakeTargetId(selection), targets::abi::jov);
    MemoryViewTranslation view;
    view.scriptBase = TargetAddress(values.at(0).to_uint64(), TargetAddress::kind_32);
    view.stride = jov_view_stride;
    view.targetBase = TargetAddress(jov_view_target_base, TargetAddress::kind_32);
    // Kept in 64 bits: a unit count that reaches past 4 GiB must not wrap the limit below the
    // view's start.
    view.limit = TargetAddress(jov_view_limit_base + std::uint64_t{jov_view_unit} *
                                                         (values.at(1).to_uint64() & 0xFFFFFFFFu),
                               TargetAddress::kind_64);
    view.unitSize = jov_view_unit;
    view.targetType = jov_view_target_type;
    view.mask = 0xFFFFFFFFu;
    view.shift = 0;
    views[0] = view;
    return views;
}

std::string XQtiny::GetCurrentISA() {
    return GetCurrentISA(Any());
}

std::string XQtiny::GetCurrentISA(const Any& address) {
    return disasm::IsaModeName(GetImpl()->GetCurrentIsaWord(Selection(), address));
}

Any XQtiny::Disassemble(const Any& address) {
    return Disassemble(address, Any());
}

Any XQtiny::Disassemble(const Any& address, const Any& count) {
    return Disassemble(address, count, "auto");
}

Any XQtiny::Disassemble(const Any& address, const Any& count, const std::string& isa) {
    return Disassemble(address, count, isa, "auto");
}

Any XQtiny::Disassemble(const Any& address, const Any& count, const std::string& isa,
                        const std::string& abi) {
    return Disassemble(address, count, isa, abi, Any());
}

Any XQtiny::Disassemble(const Any& address, const Any& count, const std::string& isa,
                        const std::string& abi, const Any& memory) {
    return Disassemble(address, count, isa, abi, memory, "opstrings");
}

Any XQtiny::Disassemble(const Any& address, const Any& count, const std::string& isa,
                        const std::string& abi, const Any& memory, const std::string& options) {
    const boost::shared_ptr<XQtinyImpl> tiny = GetImpl();
    return Scripting::Disassemble(*tiny, Selection(), ActiveAsid(), address, count, isa, abi,
                                  memory, options);
}

Any Disassemble(XQtinyImpl& impl, const TargetSelection& selection,
                std::optional<std::int32_t> asid, const Any& address, const Any& count,
                const std::string& isa, const std::string& abi, const Any& memory,
                const std::string& options) {
    const std::int32_t abiCode = impl.AbiFromText(abi, selection);
    const std::uint32_t isaWord =
        isa == "auto" ? impl.GetCurrentIsaWord(selection, address) : disasm::ParseIsaFormat(isa);
    const std::uint32_t kind =
        Is64BitIsa(isaWord) ? TargetAddress::kind_64 : TargetAddress::kind_32;
    TargetAddress start(Any::ToUInt64(address), kind);
    if (IsCompressedIsa(isaWord)) {
        start.value &= ~std::uint64_t{1};
    }
    const std::uint32_t optionWord = disasm::ParseDisassemblerOptions(options);
    const std::int32_t n = count.empty() ? 1 : static_cast<std::int32_t>(count.ToInteger(32));
    const std::vector<std::uint32_t> sizes = disasm::InstructionSizes(isaWord);
    if (n < 0 && memory.empty()) {
        ThrowInvalidArg(count_needs_memory_text, "count");
    }

    // The probe model lives as long as the cache over it.
    boost::shared_ptr<disasm::model> live;
    boost::shared_ptr<disasm::model> code;
    std::uint64_t end = 0;
    const targets::empty_cpu_info noCore;
    if (memory.empty()) {
        const std::shared_ptr<Nail::IDevice> probe = impl.GetDevice(true);
        const targets::cpu_info& cpuInfo = impl.GetCpuInfo(selection, false);
        MemoryViews views = impl.BuildMemoryViews(selection);
        live = boost::make_shared<tiny_model>(abiCode, isaWord, *probe,
                                              impl.MakeTargetId(selection), cpuInfo,
                                              std::move(views), asid, !impl.IsHardwareProbe());
        code = boost::make_shared<disasm::cached_model>(*live);
        const std::uint64_t ahead = std::uint64_t(std::max(n, 0)) * sizes.front();
        code->read_memory(start, std::min(ahead, max_preload), sizes.front(), nullptr, 0);
    } else {
        const targets::cpu_info* cpuInfo = &noCore;
        if (isaWord & disasm::IsaJov) {
            try {
                cpuInfo = &impl.GetCpuInfo(selection, false);
            } catch (const std::exception& error) {
                ThrowError(zel::format_text(jov_needs_connection_format, error.what()));
            }
        }
        std::vector<std::uint8_t> bytes = RawBytesFromAny(memory);
        end = bytes.size();
        code =
            boost::make_shared<memory_model>(abiCode, isaWord, start, std::move(bytes), *cpuInfo);
    }
    // A MIPS engine of its own for each request: its decoders keep state between the words of
    // one request (the compressed sets' extension prefixes) that no other request may see.
    const boost::shared_ptr<disasm::disassembler> engine =
        abiCode == static_cast<std::int32_t>(targets::abi::jov)
            ? disasm::FindDisassembler(disasm::jov_disasm)
            : disasm::CreateMipsDisassembler();
    const Any records = DisassembleInstructions(*engine, *code, start, n, end, optionWord);
    if (count.empty()) {
        return records.get_element(0);
    }
    return records;
}

} // namespace Scripting
