#include "scripting/xqtiny/isa_disassembly.h"

#include "disasm/cached_model.h"
#include "disasm/disassembler_options.h"
#include "disasm/instruction_sizes.h"
#include "disasm/isa_mode_text.h"
#include "disasm/jov/jov_disasm.h"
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
#include <limits>
#include <optional>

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

namespace {

// The walk of one request: instruction after instruction from the start, as many as asked or to
// the end of the block, each written as its record.
class instruction_walk {
public:
    instruction_walk(disasm::disassembler& engine, disasm::model& memory,
                     const TargetAddress& start, std::int32_t n, std::uint64_t end,
                     std::uint32_t options)
        : engine_(engine), memory_(memory),
          sizes_(disasm::InstructionSizes(memory.isa_mode(start))),
          bigEndian_(memory.big_endian() == 1), at_(start), n_(n), end_(end), options_(options) {}

    // Over a block of memory the count is at most one instruction per smallest size.
    std::size_t expected() const {
        return n_ < 0 ? end_ / std::max<std::uint32_t>(sizes_.front(), 1)
                      : static_cast<std::size_t>(std::min(n_, 4096));
    }

    // Writes the records of up to limit more instructions; answers whether any remain.
    bool write(PackedList& records, std::size_t limit) {
        for (std::size_t written = 0; written < limit && more(); ++written) {
            disasm::instruction decoded = engine_.disassemble(memory_, at_, options_);
            if (decoded.size == 0) {
                ThrowError(zel::format_text(zero_length_format, at_.ToString().c_str()));
            }
            ToListingOrder(decoded.bytes, bigEndian_, sizes_);
            AddRecord(records, decoded, memory_.isa_mode(at_));
            at_ += decoded.size;
            // Offsets from start, so that the end is found without address wrap-around.
            offset_ += decoded.size;
            ++done_;
        }
        return more();
    }

private:
    bool more() const { return n_ < 0 ? offset_ < end_ : done_ < n_; }

    disasm::disassembler& engine_;
    disasm::model& memory_;
    const std::vector<std::uint32_t> sizes_;
    const bool bigEndian_;
    TargetAddress at_;
    const std::int32_t n_;
    const std::uint64_t end_;
    const std::uint32_t options_;
    std::uint64_t offset_ = 0;
    std::int64_t done_ = 0;
};

// Instructions in each part of a listing made in parts: small enough that the script starts on
// the first part soon, large enough that handing parts over costs nothing worth counting.
constexpr std::size_t part_instructions = 4096;

} // namespace

Any DisassembleInstructions(disasm::disassembler& engine, disasm::model& memory,
                            const TargetAddress& start, std::int32_t n, std::uint64_t end,
                            std::uint32_t options) {
    instruction_walk walk(engine, memory, start, n, end, options);
    const auto records = std::make_shared<PackedList>();
    records->reserve(walk.expected() * bytes_per_record, walk.expected());
    walk.write(*records, std::numeric_limits<std::size_t>::max());
    return MakePackedList(records);
}

Any DisassembleInParts(boost::shared_ptr<disasm::disassembler> engine,
                       boost::shared_ptr<disasm::model> memory, const TargetAddress& start,
                       std::int32_t n, std::uint64_t end, std::uint32_t options) {
    // The walk is made on the list's thread: the engine reads the model there from the start.
    struct job {
        boost::shared_ptr<disasm::disassembler> engine;
        boost::shared_ptr<disasm::model> memory;
        std::optional<instruction_walk> walk;
    };
    auto state = std::make_shared<job>(job{std::move(engine), std::move(memory), std::nullopt});
    return MakePackedList(
        PackedList::MakeInParts([state, start, n, end, options](PackedList& part) {
            if (!state->walk) {
                state->walk.emplace(*state->engine, *state->memory, start, n, end, options);
            }
            const std::size_t count = std::min(state->walk->expected(), part_instructions);
            part.reserve(count * bytes_per_record, count);
            return state->walk->write(part, part_instructions);
        }));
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
    // Static: a block's model may outlive this call on the thread that lists it.
    static const targets::empty_cpu_info noCore;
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
        abiCode == static_cast<std::int32_t>(targets::abi::jov) ? disasm::CreateJovDisassembler()
                                                                : disasm::CreateMipsDisassembler();
    // A long listing of a block of memory is made on a thread of its own, the script's objects
    // made from its first parts while the later ones are decoded. The block's model needs
    // nothing of the connection; a live target's reads stay on the calling thread.
    const bool inParts = !memory.empty() && (isaWord & disasm::IsaJov) == 0 &&
                         (n < 0 || static_cast<std::size_t>(n) > part_instructions);
    const Any records = inParts
                            ? DisassembleInParts(engine, code, start, n, end, optionWord)
                            : DisassembleInstructions(*engine, *code, start, n, end, optionWord);
    if (count.empty()) {
        return records.get_element(0);
    }
    return records;
}

} // namespace Scripting
