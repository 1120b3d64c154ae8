/*
 * Drives one kind of MIPS hardware breakpoint, instruction or data, by computing register ids and
 * passing them to the thread's register accessor. The shared implementation gets its ids from
 * virtual methods of the two kinds, and even tells which kind it is from the status register id.
 * Feature queries go to the core configuration, while pass count limits, guest support and pairing
 * choices are probed on the target at first request and cached for all breakpoints of the kind.
 * The factories construct an accessor and then call initialise, which must follow construction
 * because it depends on those virtual ids. Writes wait in the register accessor until flush.
 */
#include "debug/breakpoints/mips/breakpoint_accessors.h"

#include "targets/mips_config.h"

#include <stdexcept>

namespace drseg {
namespace {

// Control bits that initialise clears: BE and TE of a control register, the complex break
// enable of a complex control register.
constexpr std::uint64_t control_enables = (1u << 0) | (1u << 2);
constexpr std::uint64_t complex_control_enable = 1u << 9;
// The hit bits of a status register.
constexpr std::uint64_t status_hits = 0x7FFF;
// The ASID register bit that compares a guest id.
constexpr std::uint64_t guest_compare = 0x800000;
constexpr std::uint64_t all_ones = ~std::uint64_t{0};

integer_variant unsigned64(std::uint64_t value) {
    return integer_variant::from_bytes(value, 8, false);
}

// The value with bits cleared, at the width it was read (8 bytes when it came without one).
integer_variant cleared(const integer_variant& value, std::uint64_t bits) {
    // Bits is 64 bits wide, so its complement keeps everything above a 32-bit mask. The width is
    // capped at 8 because the value passes through a 64-bit integer.
    const std::uint32_t width = value.valid() ? value.width() : 8;
    return integer_variant::from_bytes(value.to_uint64() & ~bits, width < 8 ? width : 8, false);
}

// Appends choices of kind K to a list of the choices of each breakpoint: when feature bit F is
// writable, the breakpoint indices its 4-bit field from bit S can take, up to a limit; a field
// without writable bits gives the one index it holds.
template <std::vector<cbt_choices::choice> cbt_choices::*List, int F, int S, std::int32_t K>
class general_detector : public breakpoint_accessor_impl::detector {
public:
    general_detector(std::vector<cbt_choices>& choices, std::int32_t limit)
        : choices_(choices), limit_(limit) {}

    // For tuples (F 15, S 16), writable bits 0x38000 have bit 15 set and a field of 3, so the
    // breakpoint gets indices 0 to 3; with a limit of 2 only 0 and 1 remain.
    void operator()(std::int32_t index, std::uint32_t old_value, std::uint32_t writable) override {
        if (((writable >> F) & 1u) == 0) {
            return;
        }
        // The pointer-to-member parameter picks the list to fill. The records must already be
        // sized to the breakpoint count, since at() throws for a missing one.
        std::vector<cbt_choices::choice>& list = choices_.at(static_cast<std::size_t>(index)).*List;
        const std::int32_t field = static_cast<std::int32_t>((writable >> S) & 0xFu);
        // A hard-wired field offers no choice, so the index comes from the value read, and the
        // limit is not applied to it.
        if (field == 0) {
            list.emplace_back(K, static_cast<std::int32_t>((old_value >> S) & 0xFu));
            return;
        }
        for (std::int32_t d = 0; d < limit_ && d < field + 1; ++d) {
            list.emplace_back(K, d);
        }
    }

private:
    std::vector<cbt_choices>& choices_;
    std::int32_t limit_;
};

using tuple_detector = general_detector<&cbt_choices::tuple, 15, 16, choice_instruction>;
using qualifier_detector = general_detector<&cbt_choices::qualified, 4, 5, choice_data>;

// Records, for each breakpoint in call order, how many precondition registers its priming field
// (bits 10-13) selects among.
class num_primed_entries_detector : public breakpoint_accessor_impl::detector {
public:
    // A field value selects one condition and each register holds four. Writable bits 0x7 reach 8
    // conditions and so 2 registers, 0xF reaches 16 and so 4, while 0x1 and 0x3 both stay within
    // the first register.
    void operator()(std::int32_t, std::uint32_t, std::uint32_t writable) override {
        const std::uint32_t v = (writable >> 10) & 0xFu;
        counts.push_back(v >= 8 ? 4 : v >= 4 ? 2 : v >= 1 ? 1 : 0);
    }

    // Indexed by breakpoint number, which holds only because the detectors run once per
    // breakpoint, counting up from 0. Stays empty when this detector does not run.
    std::vector<std::int32_t> counts;
};

// Kind 0 with a nonzero index is not "off": index 3 gives "?3", the same text as kind 3 with index
// 3, so the text cannot be turned back into a choice in every case.
std::string choice_text(const cbt_choices::choice& choice) {
    const std::string index = std::to_string(choice.second);
    switch (choice.first) {
    case choice_off:
        return choice.second == 0 ? "off" : "?" + index;
    case choice_instruction:
        return "i" + index;
    case choice_data:
        return "d" + index;
    default:
        return "?" + index;
    }
}

std::string list_text(const std::vector<cbt_choices::choice>& list) {
    std::string text;
    for (const cbt_choices::choice& choice : list) {
        if (!text.empty()) {
            text += ",";
        }
        text += choice_text(choice);
    }
    return text;
}

// Drops the kind, which loses nothing for the tuple and qualified lists because each holds a
// single kind. Primed lists mix kinds and are packed by primed_choices instead.
std::vector<std::int32_t> indices(const std::vector<cbt_choices::choice>& list) {
    std::vector<std::int32_t> result;
    for (const cbt_choices::choice& choice : list) {
        result.push_back(choice.second);
    }
    return result;
}

} // namespace

std::string to_string(const cbt_choices& choices) {
    return "cbt_choices(qualified=\"" + list_text(choices.qualified) + "\", tuple=\"" +
           list_text(choices.tuple) + "\", primed=\"" + list_text(choices.primed) + "\")";
}

breakpoint_accessor::~breakpoint_accessor() = default;

// Touches no register and calls no virtual method: the register ids are pure virtual here and
// become available only once the derived object exists.
breakpoint_accessor_impl::breakpoint_accessor_impl(register_accessor& registers,
                                                   const targets::mips::config& config)
    : registers_(&registers), config_(&config) {}

bool breakpoint_accessor_impl::data_kind() const {
    return status_register() == bp_register::ejtag_dbs;
}

// The bound is the core's own breakpoint count, so with no breakpoints every index is refused.
// Unchecked, index 15 would turn the instruction address id 723 into 738, the address mask of
// breakpoint 0.
void breakpoint_accessor_impl::check_index(std::int32_t n) const {
    if (n < 0 || n >= count()) {
        throw std::out_of_range("No breakpoint " + std::to_string(n) + " of " +
                                std::to_string(count()));
    }
}

// First must be a register the kind has. An absent one is 0, and adding n would make a plausible
// id of some other register, so callers test for 0 beforehand.
IDXMIPS breakpoint_accessor_impl::id_of(IDXMIPS first, std::int32_t n) const {
    check_index(n);
    return first + static_cast<IDXMIPS>(n);
}

// ---- Capabilities ----

std::int32_t breakpoint_accessor_impl::data_breakpoint_count() const {
    return static_cast<std::int32_t>(config_->num_data_bkpts());
}

// Data counts go through the virtual data_breakpoint_count, here, in other_count and in
// detect_choices, so an override of it changes all three together.
std::int32_t breakpoint_accessor_impl::count() const {
    return data_kind() ? data_breakpoint_count()
                       : static_cast<std::int32_t>(config_->num_inst_bkpts());
}

std::int32_t breakpoint_accessor_impl::other_count() const {
    return data_kind() ? static_cast<std::int32_t>(config_->num_inst_bkpts())
                       : data_breakpoint_count();
}

bool breakpoint_accessor_impl::has_complex() const {
    return config_->has_cbt();
}

bool breakpoint_accessor_impl::has_pass_counters() const {
    return config_->cbt_has_pass_count();
}

bool breakpoint_accessor_impl::has_priming() const {
    return config_->cbt_has_primed();
}

bool breakpoint_accessor_impl::has_tuples() const {
    return config_->cbt_has_tuples();
}

bool breakpoint_accessor_impl::has_qualifiers() const {
    return config_->cbt_has_qualified();
}

// The order matters: has_vze is asked only when configuration register 3 exists.
bool breakpoint_accessor_impl::has_guest_ids() const {
    return config_->has_config_register(3) && config_->has_vze();
}

// Uses the same condition as dbvs_register, so the two registers are present or absent together.
// The 0 makes register_ids and write_breakpoint leave them out.
IDXMIPS data_breakpoint_accessor::dbcs_register() const {
    return !configuration().is_mips32() && configuration().has_msa() ? bp_register::ejtag_dbcs0 : 0;
}

IDXMIPS data_breakpoint_accessor::dbvs_register() const {
    return !configuration().is_mips32() && configuration().has_msa() ? bp_register::ejtag_dbvs0 : 0;
}

// ---- Registers of one breakpoint ----

std::vector<IDXMIPS> breakpoint_accessor_impl::register_ids(std::int32_t n) const {
    // For data breakpoint 1 on a 64-bit core with MSA, the complex block and pass counters, the
    // ids are 815, 830, 845, 860, 875, 7672, 7657, 890 and 905.
    std::vector<IDXMIPS> ids = {id_of(address_register(), n), id_of(mask_register(), n),
                                id_of(asid_register(), n), id_of(control_register(), n)};
    for (IDXMIPS first : {value_register(), dbcs_register(), dbvs_register()}) {
        if (first != 0) {
            ids.push_back(id_of(first, n));
        }
    }
    if (has_complex()) {
        ids.push_back(id_of(complex_control_register(), n));
        if (has_pass_counters()) {
            ids.push_back(id_of(pass_counter_register(), n));
        }
    }
    return ids;
}

// Ids and values are matched by position, so the conditions below must mirror those of
// register_ids exactly. A register added to one but not the other would shift each later value
// into the wrong register.
void breakpoint_accessor_impl::write_breakpoint(std::int32_t n, const bp_register_image& image) {
    const std::vector<IDXMIPS> ids = register_ids(n);
    std::vector<integer_variant> values = {image.address, image.mask, image.asid, image.control};
    if (value_register() != 0) {
        values.push_back(image.value);
    }
    if (dbcs_register() != 0) {
        values.push_back(image.dbcs);
    }
    if (dbvs_register() != 0) {
        values.push_back(image.dbvs);
    }
    if (has_complex()) {
        values.push_back(image.complex_control);
        if (has_pass_counters()) {
            values.push_back(image.pass_counter);
        }
    }
    registers_->write_registers(ids, values);
}

// Checks only the index. Whether the core has pass counters is for the caller to ask first; the
// same goes for read_complex_control and the complex block.
std::uint64_t breakpoint_accessor_impl::read_pass_counter(std::int32_t n) {
    return registers_->read_register(id_of(pass_counter_register(), n)).to_uint64();
}

std::uint32_t breakpoint_accessor_impl::read_control(std::int32_t n) {
    return registers_->read_register(id_of(control_register(), n)).to_uint32();
}

std::uint32_t breakpoint_accessor_impl::read_complex_control(std::int32_t n) {
    return registers_->read_register(id_of(complex_control_register(), n)).to_uint32();
}

// ---- Status ----

integer_variant breakpoint_accessor_impl::read_status() {
    const std::vector<integer_variant> both =
        registers_->read_registers({bp_register::ejtag_ibs, bp_register::ejtag_dbs});
    // Follows the order of the ids in the read above: instruction status first, data status
    // second. A reply too short for the position gives a default value rather than an access past
    // its end.
    const std::size_t mine = data_kind() ? 1 : 0;
    return mine < both.size() ? both[mine] : integer_variant();
}

bool breakpoint_accessor_impl::test_and_clear_hit(std::int32_t n) {
    // Must come before the shift, which is undefined for a negative or too large n.
    check_index(n);
    const integer_variant status = read_status();
    const std::uint32_t bit = 1u << n;
    if ((status.to_uint32() & bit) == 0) {
        return false;
    }
    // Clears this breakpoint's bit alone, so hits of others survive for their own tests: with
    // status 0x5, testing breakpoint 2 returns true and writes back 0x1.
    registers_->write_register(status_register(), cleared(status, bit));
    return true;
}

void breakpoint_accessor_impl::clear_all_hits() {
    // The register is read first so that bits above the hit bits are written back as they were.
    registers_->write_register(status_register(), cleared(read_status(), status_hits));
}

// Accepts any n: for one out of range only the status is dropped, as the range test keeps id_of
// from throwing.
void breakpoint_accessor_impl::forget_status(std::int32_t n) {
    registers_->invalidate(status_register());
    if (has_complex() && has_pass_counters() && n >= 0 && n < count()) {
        registers_->invalidate(id_of(pass_counter_register(), n));
    }
}

void breakpoint_accessor_impl::flush() {
    registers_->flush();
}

// ---- Disabling ----

void breakpoint_accessor_impl::initialise() {
    const std::int32_t total = count();
    if (total == 0) {
        return;
    }
    std::vector<IDXMIPS> ids;
    for (std::int32_t n = 0; n < total; ++n) {
        ids.push_back(id_of(control_register(), n));
    }
    if (has_complex()) {
        for (std::int32_t n = 0; n < total; ++n) {
            ids.push_back(id_of(complex_control_register(), n));
        }
    }
    const std::vector<integer_variant> read = registers_->read_registers(ids);
    std::vector<integer_variant> values;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const integer_variant value = i < read.size() ? read[i] : integer_variant();
        // The first total entries are control registers and the rest complex control registers, so
        // the position decides the mask. With 4 breakpoints and the complex block, entries 0 to 3
        // lose bits 0 and 2, and entries 4 to 7 lose bit 9.
        values.push_back(cleared(
            value, i < static_cast<std::size_t>(total) ? control_enables : complex_control_enable));
    }
    registers_->write_registers(ids, values);
}

// ---- Probes ----

std::vector<std::uint64_t>
breakpoint_accessor_impl::probe_registers(const std::vector<IDXMIPS>& ids, std::uint64_t value,
                                          std::uint64_t mask) {
    const std::vector<integer_variant> read =
        registers_->modify_registers(ids, unsigned64(value), unsigned64(mask), nullptr, true, "=");
    std::vector<std::uint64_t> result;
    for (const integer_variant& v : read) {
        result.push_back(v.to_uint64());
    }
    return result;
}

std::uint64_t breakpoint_accessor_impl::max_pass_count(std::int32_t n) {
    // An empty cache means not probed yet. It is assigned only after the probe returns, so an
    // exception leaves it empty and the next call tries again.
    if (max_pass_counts_.empty() && count() != 0 && has_pass_counters()) {
        std::vector<IDXMIPS> ids;
        for (std::int32_t i = 0; i < count(); ++i) {
            ids.push_back(id_of(pass_counter_register(), i));
        }
        // Writing all ones leaves just the implemented bits set in the value read back, which is
        // the largest count: a 15-bit counter would give 0x7FFF.
        max_pass_counts_ = probe_registers(ids, all_ones, all_ones);
    }
    return n >= 0 && static_cast<std::size_t>(n) < max_pass_counts_.size()
               ? max_pass_counts_[static_cast<std::size_t>(n)]
               : 0;
}

bool breakpoint_accessor_impl::supports_guest(std::int32_t n) {
    if (guest_probes_.empty() && count() != 0 && has_guest_ids()) {
        std::vector<IDXMIPS> ids;
        for (std::int32_t i = 0; i < count(); ++i) {
            ids.push_back(id_of(asid_register(), i));
        }
        guest_probes_ = probe_registers(ids, guest_compare, guest_compare);
    }
    // The value read back also carries other bits of the ASID register, so only the guest bit is
    // tested; it is set only if the hardware accepted it.
    return n >= 0 && static_cast<std::size_t>(n) < guest_probes_.size() &&
           (guest_probes_[static_cast<std::size_t>(n)] & guest_compare) != 0;
}

// ---- Complex-trigger choices ----

void breakpoint_accessor_impl::detect_choices() {
    const std::int32_t total = count();
    // Sized before the detectors run, because they write into these records by index.
    choices_.assign(static_cast<std::size_t>(total), cbt_choices());
    const std::int32_t instructions = static_cast<std::int32_t>(config_->num_inst_bkpts());
    const std::int32_t data = data_breakpoint_count();

    tuple_detector tuples(choices_, instructions);
    qualifier_detector qualifiers(choices_, data);
    num_primed_entries_detector priming;
    std::vector<detector*> detectors;
    // Only the data kind gets tuples, so an instruction breakpoint's tuple list stays empty.
    // Qualifiers apply to both kinds and are limited by the number of data breakpoints.
    if (has_tuples() && instructions != 0 && data_kind()) {
        detectors.push_back(&tuples);
    }
    if (has_qualifiers() && data != 0) {
        detectors.push_back(&qualifiers);
    }
    if (has_priming()) {
        detectors.push_back(&priming);
    }
    // Leaves one empty record per breakpoint, which choices() takes as a finished detection, so
    // the target is not accessed for this at all.
    if (detectors.empty()) {
        return;
    }

    // The writable bits of every complex control register: flip them all, read back, restore.
    std::vector<IDXMIPS> ids;
    for (std::int32_t n = 0; n < total; ++n) {
        ids.push_back(id_of(complex_control_register(), n));
    }
    std::vector<integer_variant> old;
    // Flipping shows which bits can change whatever they held, whereas writing ones would not tell
    // a fixed 1 from a writable bit. If 0x10000 reads back as 0x28000, the difference 0x38000 is
    // the writable mask.
    const std::vector<integer_variant> flipped = registers_->modify_registers(
        ids, unsigned64(0xFFFFFFFFu), unsigned64(0xFFFFFFFFu), &old, true, "^");
    for (std::int32_t n = 0; n < total; ++n) {
        const std::size_t i = static_cast<std::size_t>(n);
        const std::uint32_t before = i < old.size() ? old[i].to_uint32() : 0;
        // A missing read-back counts as unchanged, so no bit appears writable and nothing is
        // offered for that breakpoint.
        const std::uint32_t after = i < flipped.size() ? flipped[i].to_uint32() : before;
        for (detector* step : detectors) {
            (*step)(n, before, after ^ before);
        }
    }

    // Without priming its detector never ran, and the loops below would index an empty counts
    // list.
    if (!has_priming()) {
        return;
    }
    // The conditions each breakpoint can be primed by: one byte each in its precondition
    // registers, all breakpoints' registers in one read.
    std::vector<IDXMIPS> preconditions;
    // The stride is four ids per breakpoint even when fewer are used: data breakpoint 2 with two
    // registers reads 988 + 8 = 996 and 997.
    for (std::int32_t n = 0; n < total; ++n) {
        for (std::int32_t k = 0; k < priming.counts[static_cast<std::size_t>(n)]; ++k) {
            preconditions.push_back(
                precondition_register() +
                static_cast<IDXMIPS>(bp_register::preconditions_per_breakpoint * n + k));
        }
    }
    if (preconditions.empty()) {
        return;
    }
    const std::vector<integer_variant> words = registers_->read_registers(preconditions);
    // Runs on across breakpoints, since the words form one flat list. The loops below must visit n
    // and k in the same order as those that collected the ids.
    std::size_t next = 0;
    for (std::int32_t n = 0; n < total; ++n) {
        std::vector<cbt_choices::choice>& primed = choices_[static_cast<std::size_t>(n)].primed;
        for (std::int32_t k = 0; k < priming.counts[static_cast<std::size_t>(n)]; ++k, ++next) {
            // A missing word becomes 0, which decodes to four "off" entries and keeps later
            // positions in step.
            const std::uint32_t word = next < words.size() ? words[next].to_uint32() : 0;
            for (int byte = 0; byte < 4; ++byte) {
                // The low four bits are the index and bits 4 and 5 the kind, lowest byte first:
                // word 0x00002110 gives i0, d1, off, off. An entry's place in the list is thus its
                // condition number, so repeated "off" entries must stay.
                const std::uint32_t entry = (word >> (8 * byte)) & 0xFFu;
                primed.emplace_back(static_cast<std::int32_t>((entry >> 4) & 0x3u),
                                    static_cast<std::int32_t>(entry & 0xFu));
            }
        }
    }
}

cbt_choices breakpoint_accessor_impl::choices(std::int32_t n) {
    // A non-empty cache means detection has completed. Without breakpoints it stays empty and each
    // call returns empty choices.
    if (choices_.empty() && count() != 0) {
        try {
            detect_choices();
        } catch (...) {
            // Half-filled records would stand for the hardware's answer for good: the next call
            // detects again.
            choices_.clear();
            throw;
        }
    }
    return n >= 0 && static_cast<std::size_t>(n) < choices_.size()
               ? choices_[static_cast<std::size_t>(n)]
               : cbt_choices();
}

std::vector<std::int32_t> breakpoint_accessor_impl::tuple_choices(std::int32_t n) {
    return indices(choices(n).tuple);
}

std::vector<std::int32_t> breakpoint_accessor_impl::qualified_choices(std::int32_t n) {
    return indices(choices(n).qualified);
}

std::vector<std::int32_t> breakpoint_accessor_impl::primed_choices(std::int32_t n) {
    std::vector<std::int32_t> result;
    for (const cbt_choices::choice& choice : choices(n).primed) {
        // Packs kind and index back into the register's byte, so data breakpoint 1 becomes 0x21.
        // Order and duplicates are kept, leaving each position equal to its condition number.
        result.push_back(choice.second | (choice.first << 4));
    }
    return result;
}

// ---- Factories ----

std::shared_ptr<breakpoint_accessor_impl>
make_code_breakpoint_accessor(register_accessor& registers, const targets::mips::config& config) {
    auto accessor = std::make_shared<code_breakpoint_accessor>(registers, config);
    // Runs before the accessor is handed out, so an error while reading the control registers
    // means the caller gets no accessor.
    accessor->initialise();
    return accessor;
}

std::shared_ptr<breakpoint_accessor_impl>
make_data_breakpoint_accessor(register_accessor& registers, const targets::mips::config& config) {
    auto accessor = std::make_shared<data_breakpoint_accessor>(registers, config);
    // Disables the data kind only; instruction breakpoints are left to the other factory.
    accessor->initialise();
    return accessor;
}

} // namespace drseg
