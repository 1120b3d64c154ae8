/*
 * Translates a debugger's register, run-control and memory requests into calls on a simulator
 * target view. Register numbers resolve through the descriptor table, and a descriptor's unit
 * picks the access path: computed here, constant, direct register call, block or unit ioctl, or a
 * window on the system bus. connect() must come first, because it fills config_, whose version
 * then decides how halt reasons are decoded, how breakpoints are recognised, which memories are
 * mapped and which context registers are offered. Halt, resume and context access turn on the
 * debug enables before they go on. Stop handling reads the control register, and a confirmed
 * software break moves the program counter back by one.
 */
#include "cores/quv/quv_sim/quv.h"

#include "cores/framework/memory/accessor.h"
#include "cores/framework/memory/mapping_accessor.h"
#include "cores/framework/simulator_target_view.h"
#include "cores/framework/virtual_vrell_utilities.h"
#include "foundation/log/logger.h"
#include "foundation/text/strings.h"
#include "probe_server/server_exception.h"
#include "probe_server/target_settings.h"

#include <cstring>
#include <exception>
#include <iterator>
#include <vector>

namespace simulator {

namespace {

constexpr char connected_format[] = "Connected To JOV%d";
constexpr char unexpected_revision_format[] =
    "Unexpected value for JOV Core Revision, 0x%08x, expected 0x00010001";
constexpr char static_value_format[] = "%s : %s : read failed, returning static value 0x%08x";
constexpr char held_in_reset_text[] =
    "Did not reset JOV because it is already in reset (probably this is a slave).";
constexpr char read_tlb_format[] = "read_tlb(thread=%d, index=%d) is not supported by this target";
constexpr char read_cache_format[] =
    "read_cache(thread=%d, type=%d, start=0x%x, count=%d, ways=0x%x, flags=0x%x)";

constexpr std::uint32_t expected_revision = 0x00010001;
// The same bit serves both directions: resume() writes it to start the core, and is_stopped()
// takes the core as stopped when it reads back clear.
constexpr std::uint32_t running_bit = 0x40000000u;
constexpr std::uint32_t run_word = 0x40000000u;

// The descriptor units that are access paths rather than register banks.
constexpr std::int32_t kind_block = -1;
// These negative values are compared with the descriptor's unsigned unit after a cast to signed,
// so a real register bank must not use a unit number that casts to one of them.
constexpr std::int32_t kind_computed = -2;
constexpr std::int32_t kind_constant = -3;
constexpr std::int32_t kind_window = -4;

constexpr std::uint32_t reg_stack_used = 165;
constexpr std::uint32_t reg_stack_top_index = 166;

// Where later cores keep their version word and their vector-unit size word.
constexpr std::uint32_t version_word_address = 0x2000478;
constexpr std::uint32_t vu_word_address = 0x2040000;

// Stop codes.
constexpr std::uint32_t stop_in_reset = 7;
// Also the answer for a halt reason beyond the table in stop_reason(), and what reset() assumes
// for a core that is still running.
constexpr std::uint32_t stop_other = 8;
constexpr std::uint32_t report_the_stop = 3;
constexpr std::uint32_t reason_software_break = 2;

constexpr std::uint32_t code_base = 0x80000000u;
// Code words sit 16 bytes apart on the system bus but carry 12 bytes, so word 2 is read from
// 0x80000020 through 0x8000002B.
constexpr std::uint32_t code_word_stride = 16;
constexpr std::uint32_t code_word_bytes = 12;

// The values of the identification and layout registers when the simulator answers none.
std::uint32_t static_value(std::uint32_t number, bool& known) {
    // Indexed by distance from reg_core_id, so the order must follow the register numbers: the
    // first entry is the core id, the second the core revision, then the layout registers. An
    // entry added in the middle would shift the defaults of the registers after it.
    static const std::uint32_t values[] = {0x0F010001, 0x00010001, 0,       0x690,
                                           0x18000,    0x3A00,     0,       0xAE00,
                                           0x20000,    0x4000,     0x19000, 0x1000};
    known = number >= quv::reg_core_id && number < quv::reg_core_id + std::size(values);
    return known ? values[number - quv::reg_core_id] : quv::unanswered;
}

// Answers registers that have a fixed value and need no target access. A descriptor marked
// constant whose number has no case here throws as an invalid index, so a new constant register
// needs a case as well as its table entry.
std::uint32_t constant_value(std::uint32_t number) {
    switch (number) {
    case 183:
        return 96;
    case 184:
    case 186:
        return 24;
    case 185:
        return 16;
    case 187:
        return 32;
    case 188:
        return 12;
    case 189:
    case 190:
    case 191:
    case 192:
        return 4;
    default:
        throw registers::invalid_register_index(number);
    }
}

// A negative shift moves the other way: a shift of 4 turns 0x30 into 3, while -2 turns 5 into 20.
// The magnitude must stay below 32, since a larger shift of a 32-bit value is undefined.
std::uint32_t shifted_down(std::uint32_t raw, std::int32_t shift) {
    return shift >= 0 ? raw >> shift : raw << -shift;
}

// The inverse of shifted_down() for values that fit the field: 3 with a shift of 4 becomes 0x30.
// The vacated low bits are zero, so a write built from this replaces the whole word instead of
// merging into it.
std::uint32_t shifted_up(std::uint32_t value, std::int32_t shift) {
    return shift >= 0 ? value << shift : value >> -shift;
}

// The request works on the caller's buffer, so the buffer must hold at least length bytes and stay
// alive until the transfer is done.
memory::request word_request(std::uint32_t address, std::uint8_t* bytes, std::uint8_t type,
                             std::uint32_t length = 4) {
    return memory::request(
        0, zel::address_range(TargetAddress(address, TargetAddress::kind_32), length), bytes, type);
}

} // namespace

// The configuration starts from zeros, so the version-dependent methods give meaningful answers
// only after connect() has replaced it.
quv::quv(virtual_vrell_utilities& utilities, target_view& view)
    : processor_base(utilities), view_(view), table_(targets::jov::register_table()),
      config_(0, 0, 0) {}

// The view must offer register calls and must not ask for them to be bypassed; otherwise accesses
// go through ioctls or the window.
bool quv::direct_registers() {
    return view_.use_read_write_registers() && !view_.bypass_read_write_registers();
}

// Fetches the raw word by the descriptor's path and shifts it down at the end. Computed and
// constant registers are tested before direct_registers(), so they are worked out here even when
// the view offers register calls. Unlike read_register(), this puts no default in place of an
// unanswered value.
std::uint32_t quv::read_value(std::uint32_t thread, std::uint32_t number) {
    const registers::descriptor& d = table_->lookup(number);
    const auto kind = static_cast<std::int32_t>(d.unit);
    const auto offset = static_cast<std::uint32_t>(d.address.value);
    std::uint32_t raw = 0;
    if (kind == kind_computed) {
        if (number == reg_stack_used) {
            // Two of the computed registers are fields of the stack status word and return at
            // once, without the descriptor's shift. A status of 0x00030002 gives 3 entries used
            // here and a top index of 2 below.
            return (read_value(thread, reg_stack_status) >> 16) & 0xF;
        }
        if (number == reg_stack_top_index) {
            return read_value(thread, reg_stack_status) & 7;
        }
        std::uint32_t data = 0;
        if (number >= 167 && number <= 174) {
            data = reg_stack_pc_data;
        } else if (number >= 175 && number <= 182) {
            data = reg_stack_arg_data;
        } else if (number >= 197 && number <= 204) {
            data = reg_stack_intstat;
        } else {
            throw registers::invalid_register_index(number);
        }
        // Stack entries are reached indirectly: the entry's offset goes into the address register
        // first, then the shared data register is read. Swapping the two would return whichever
        // entry was selected before. The read therefore has a side effect, as it leaves the
        // address register changed.
        write_register(thread, reg_stack_addr, integer_variant(offset));
        raw = read_value(thread, data);
    } else if (kind == kind_constant) {
        return constant_value(number);
    } else if (direct_registers()) {
        std::vector<std::uint64_t> values(1, 0);
        view_.read_registers(thread, {number}, values);
        raw = static_cast<std::uint32_t>(values.at(0));
    } else if (kind == kind_block) {
        // The answer slot is preset to unanswered, so if the call leaves it untouched and the
        // shift is 0, read_register() can tell that no value came back.
        std::uint32_t words[2] = {offset, unanswered};
        view_.ioctl(thread, call_read_block, 2, words);
        raw = words[1];
    } else if (kind == kind_window) {
        // A failing transfer fails the read: a value made up here would reach the host as the
        // register's contents.
        std::uint32_t select = offset & 0xFFF0FFFFu;
        // Bits 16 to 19 of the offset choose one of sixteen data words, and the rest is the window
        // address. Offset 0x00230104 writes 0x00200104 to the select register and then reads the
        // word at window_data + 12. The select must come first, because it decides what the data
        // words show.
        view_.write(
            word_request(window_select, reinterpret_cast<std::uint8_t*>(&select), system_bus_type));
        memory::request data = word_request(window_data + 4 * ((offset >> 16) & 0xF),
                                            reinterpret_cast<std::uint8_t*>(&raw), system_bus_type);
        view_.read(data);
    } else {
        std::uint32_t words[3] = {d.unit, offset, unanswered};
        view_.ioctl(thread, call_read_unit, 3, words);
        raw = words[2];
    }
    return shifted_down(raw, d.shift);
}

integer_variant quv::read_register(std::uint32_t thread, std::uint32_t register_index) {
    std::uint32_t value = read_value(thread, register_index);
    // An unanswered register gets its built-in default, which lets connect() and register_memory()
    // work with a simulator that lacks the identification and layout registers. A number outside
    // the default table still returns unanswered.
    if (value == unanswered) {
        bool known = false;
        value = static_value(register_index, known);
        // The set insert succeeds once per register, so polling an unanswered register logs a
        // single message instead of flooding the log.
        if (warned_.insert(register_index).second) {
            std::string name;
            // A register without a name must not turn a readable default into an error, so the
            // message falls back to its number.
            try {
                name = table_->name(register_index);
            } catch (const std::exception&) {
                name = std::to_string(register_index);
            }
            utilities().info(zel::format_text(static_value_format,
                                              utilities().target_settings().name().c_str(),
                                              name.c_str(), value));
        }
    }
    return integer_variant(value);
}

void quv::write_register(std::uint32_t thread, std::uint32_t register_index,
                         const integer_variant& value) {
    const registers::descriptor& d = table_->lookup(register_index);
    const auto kind = static_cast<std::int32_t>(d.unit);
    const auto offset = static_cast<std::uint32_t>(d.address.value);
    // Registers are 32 bits wide here, so the upper half of a wider value is dropped.
    const auto low = static_cast<std::uint32_t>(value.to_uint64());
    if (kind == kind_computed) {
        // Computed registers are derived from others and have no storage of their own, so a write
        // to one is silently ignored.
        return;
    }
    if (direct_registers()) {
        view_.write_registers(thread, {register_index}, {low});
        return;
    }
    const std::uint32_t data = shifted_up(low, d.shift);
    if (kind == kind_block) {
        std::uint32_t words[2] = {offset, data};
        view_.ioctl(thread, call_write_block, 2, words);
    } else if (kind == kind_window) {
        // Both transfers must land; a lost write would leave the host believing the register
        // holds its new value.
        std::uint32_t select = offset & 0xFFF0FFFFu;
        // As in read_value(), the window has to be selected before its data word is touched, or
        // the value would land in the previously selected register.
        view_.write(
            word_request(window_select, reinterpret_cast<std::uint8_t*>(&select), system_bus_type));
        std::uint32_t word = data;
        const std::uint32_t address = window_data + 4 * ((offset >> 16) & 0xF);
        view_.write(word_request(address, reinterpret_cast<std::uint8_t*>(&word), system_bus_type));
    } else {
        std::uint32_t words[3] = {d.unit, offset, data};
        view_.ioctl(thread, call_write_unit, 3, words);
    }
}

const registers::simple_table& quv::register_table(std::uint32_t) {
    return *table_;
}

// Sets the three enables through thread 0, whichever thread the caller is acting on. Repeating it
// writes the same values, so callers run it before their own access without tracking whether it
// was done earlier.
void quv::enable_register_access() {
    const integer_variant on(std::uint32_t{1});
    write_register(0, reg_debug_enable, on);
    write_register(0, reg_rd_enable, on);
    write_register(0, reg_wr_enable, on);
}

// A step is started through its own register and leaves the control register unwritten; a full run
// writes the run bit to the control register.
void quv::resume(std::uint32_t thread, bool single_step) {
    enable_register_access();
    if (single_step) {
        write_register(thread, reg_single_step, integer_variant(std::uint32_t{1}));
    } else {
        write_register(thread, reg_control, integer_variant(run_word));
    }
}

void quv::halt(std::uint32_t thread) {
    enable_register_access();
    // Writing zero clears the run bit, which is the bit is_stopped() tests.
    write_register(thread, reg_control, integer_variant(std::uint32_t{0}));
}

memory::accessor& quv::memory() {
    return utilities().memory();
}

bool quv::is_stopped(std::uint32_t thread) {
    return (read_register(thread, reg_control).to_uint64() & running_bit) == 0;
}

std::uint32_t quv::halt_reason() {
    const auto control = static_cast<std::uint32_t>(read_register(0, reg_control).to_uint64());
    // The field's place depends on the version. Below 450 it is bits 28 and 29, so 0x20000000
    // gives 2, and the run bit at 30 stays outside the mask. From 450 on it is bits 20 to 22, so
    // 0x00200000 gives 2 as well.
    return config_.version() < 450 ? (control >> 28) & 3 : (control >> 20) & 7;
}

std::uint32_t quv::stop_reason(std::uint32_t, const integer_variant&, std::uint32_t) {
    // Indexed by halt reason: 0 becomes 7 (in reset), the software break reason 2 becomes 1, and 5
    // or above becomes stop_other. The two-bit field of versions below 450 reaches no further than
    // entry 3.
    static const std::uint32_t codes[] = {7, 0, 1, 6, 4};
    const std::uint32_t reason = halt_reason();
    return reason < std::size(codes) ? codes[reason] : stop_other;
}

std::uint32_t quv::handle_break(std::uint32_t, std::uint32_t, const integer_variant& pc) {
    // Code memory is examined only when the core says a software break stopped it, so other stops
    // are reported without a memory read or a change to the program counter.
    if (halt_reason() != reason_software_break) {
        return report_the_stop;
    }
    return check_software_breakpoint(static_cast<std::uint32_t>(pc.to_uint64()));
}

std::uint16_t quv::halt_code(std::uint32_t, std::uint32_t, const integer_variant&) {
    return static_cast<std::uint16_t>(halt_reason());
}

std::array<std::uint32_t, 3> quv::code_word(std::uint32_t index) {
    // Preset so that words the read does not fill hold a recognisable value instead of stack
    // contents.
    std::array<std::uint32_t, 3> words{unanswered, unanswered, unanswered};
    memory::request r = word_request(code_base + code_word_stride * index,
                                     reinterpret_cast<std::uint8_t*>(words.data()), system_bus_type,
                                     code_word_bytes);
    utilities().memory().read(r);
    return words;
}

// Checks that the instruction just before pc really is the debugger's break. If it is, the program
// counter is set back onto it and pc_moved is returned; otherwise the stop is reported with the
// program counter unchanged.
std::uint32_t quv::check_software_breakpoint(std::uint32_t pc) {
    // The break lies at pc - 1, which would wrap to the top of the unsigned range for a pc of 0.
    if (pc == 0) {
        return report_the_stop;
    }
    const std::int32_t version = config_.version();
    bool match = false;
    if (version >= 450 && config_.has_variable_length_isa()) {
        // With variable-length instructions the program counter counts 3-byte units, four to a
        // 12-byte code word. For pc 8 the break is unit 7: word 7 / 4 = 1, byte offset 3 * (7 % 4)
        // = 9, so bytes 9 to 11 are compared. The offset cannot exceed 9, which keeps the three
        // bytes inside the buffer.
        const std::array<std::uint32_t, 3> words = code_word((pc - 1) / 4);
        std::uint8_t bytes[12];
        std::memcpy(bytes, words.data(), sizeof bytes);
        const std::uint8_t* at = bytes + 3 * ((pc - 1) % 4);
        match = at[0] == 0x35 && at[1] == 0xFF && at[2] == 0xFF;
    } else {
        std::array<std::uint32_t, 3> words{};
        if (version >= 320) {
            // Here the program counter counts whole code words. The outer words are swapped so
            // that both fixed-width paths can share the comparison below, which expects the word
            // holding E6 last.
            words = code_word(pc - 1);
            std::swap(words[0], words[2]);
        } else {
            // The code memory holds the word as the debugger wrote its break op-code, byte by
            // byte (E6 and eleven FF): read as they are, its words are the bus words swapped.
            memory::request r = word_request(
                12 * (pc - 1), reinterpret_cast<std::uint8_t*>(words.data()), 0, code_word_bytes);
            utilities().memory().read(r);
            std::swap(words[0], words[2]);
        }
        match = words[0] == 0xFFFFFFFFu && words[1] == 0xFFFFFFFFu && words[2] == 0xFFFFFFE6u;
    }
    if (!match) {
        return report_the_stop;
    }
    // Moves back onto the break's own address: a core stopped with pc 8 continues from 7, where
    // the debugger's break was placed.
    write_register(0, reg_pc, integer_variant(pc - 1));
    return break_result::pc_moved;
}

boost::shared_ptr<registers::context> quv::context_registers(std::uint32_t type, std::uint32_t) {
    // The enables are set before the register list is handed out, so that the accesses made with
    // it find them on. The list depends on the version found by connect().
    enable_register_access();
    return targets::jov::register_context(type, config_.version());
}

void quv::reset(bool soft) {
    // Sampled before the reset, because resetting the target can change the halt reason that is
    // tested further down. A running core has no halt reason to decode and counts as stop_other,
    // so it still gets the hard reset.
    const std::uint32_t reason = is_stopped(0) ? stop_reason(0, integer_variant(), 0) : stop_other;
    view_.reset_target();
    if (soft) {
        return;
    }
    if (reason == stop_in_reset) {
        utilities().info(held_in_reset_text);
        return;
    }
    view_.hard_reset();
}

std::uint32_t quv::core_config() {
    return config_.id();
}

std::uint32_t quv::system_word(std::uint32_t address) {
    std::uint32_t word = 0;
    try {
        memory::request r =
            word_request(address, reinterpret_cast<std::uint8_t*>(&word), system_bus_type);
        view_.read(r);
    } catch (const std::exception&) {
        // A core without the word is described without it.
        word = 0;
    }
    return word;
}

// Identifies the core in up to three passes, each rebuilding config_ with one more word. The id
// alone gives a version; above 419 the version word is read and may refine it; above 509 the
// second word is read and passed on divided by 1024. Older cores are thus not asked for words at
// these addresses. An unexpected revision is logged and does not stop the connection.
void quv::connect() {
    const auto revision = static_cast<std::uint32_t>(read_register(0, reg_core_rev).to_uint64());
    const auto id = static_cast<std::uint32_t>(read_register(0, reg_core_id).to_uint64());
    if (revision != expected_revision) {
        utilities().info(zel::format_text(unexpected_revision_format, revision));
    }
    config_ = targets::jov::config(id, 0, 0);
    if (config_.version() > 419) {
        const std::uint32_t version_word = system_word(version_word_address);
        config_ = targets::jov::config(id, version_word, 0);
        if (config_.version() > 509) {
            const std::uint32_t vu_word = system_word(vu_word_address);
            config_ =
                targets::jov::config(id, version_word, static_cast<std::int32_t>(vu_word / 1024));
        }
    }
    utilities().info(zel::format_text(connected_format, static_cast<int>(config_.version())));
    enable_register_access();
}

// Describes the memories to the host by version: up to 319 a set built from fixed ranges and
// layout registers, from 320 the JTag memory, and from 420 the system bus as well. Versions 320 to
// 419 therefore get the JTag memory alone. It must run after connect(), since both the version and
// the layout come from the identified core.
void quv::register_memory(memory::registrar& registrar) {
    struct memory_entry {
        const char* name;
        std::uint8_t host_type;
        std::uint8_t sim_type;
        std::uint64_t start;
        std::uint64_t length;
        std::uint32_t unit;
    };
    const std::int32_t version = config_.version();
    // Returns 64 bits, so that scaling by 4 or 12 below cannot overflow. Layout registers count
    // words, while ranges are in bytes: a code length of 0x690 becomes 12 * 0x690 = 0x4EC0 bytes.
    const auto reg = [this](std::uint32_t number) { return read_register(0, number).to_uint64(); };
    std::vector<memory_entry> entries;
    if (version <= 319) {
        // CODE_START, CODE_LEN, RAMN_START, RAMN_LEN, RAMW_START, RAMW_LEN, PERIP_START,
        // PERIP_LEN follow each other from 149.
        entries = {
            {"System Bus Memory", 12, 12, 0x4800000, 0x8000, 4},
            {"Bulk Memory", 13, 13, 0xB0000000u, 0x200000, 4},
            {"24 bit memory", 8, 0, 4 * reg(153), 4 * reg(154), 4},
            {"16 bit memory", 9, 0, 4 * reg(151), 4 * reg(152), 4},
            {"Code memory", 0, 1, 12 * reg(149), 12 * reg(150), 12},
            {"Peripheral Memory", 10, 0, 4 * reg(155), 4 * reg(156), 4},
        };
    }
    if (version >= 420) {
        entries.push_back({"System Bus Memory", 12, 0, 0x2000000, 0x2008000, 1});
    }
    if (version >= 320) {
        entries.push_back({"JTag memory", 16, 0, 0, 0xFFFFFFFFu, 1});
    }
    for (const memory_entry& e : entries) {
        // A memory of no length (a layout register of 0) has nothing to map; an empty range
        // would stand for the whole address space.
        if (e.length == 0 || !view_.has_memory_type(e.sim_type)) {
            continue;
        }
        zel::address_range range;
        range.kind = TargetAddress::kind_32;
        range.start = e.start;
        range.end = e.start + e.length;
        // An end beyond the 32-bit space is stored as 0, as for a start of 0xFFFFFFF0 with length
        // 0x20. An end of exactly 4 GiB is kept as it is.
        if (range.end > (std::uint64_t{1} << 32)) {
            range.end = 0;
        }
        // Alignment and descriptor are filed under the host's memory type, while the accessor
        // passes the simulator's own type to the view. The two differ for several entries; code
        // memory, for instance, is 0 to the host and 1 to the simulator.
        registrar.set_alignment(e.host_type, e.unit);
        registrar.add_descriptor(
            e.host_type,
            memory::descriptor(range,
                               memory::make_cache_policy_accessor(&view_, 0, e.sim_type, nullptr),
                               e.name, true));
    }
}

std::uint32_t quv::dcl_event_support() {
    return config_.version() < 320 ? 15 : 0;
}

void quv::write_tlb(std::uint32_t thread, std::uint32_t index, const tlb_entry&) {
    // The refusal names the read, as the host's tools expect for both directions.
    exceptions::raise_category_error(
        exceptions::code::not_available,
        zel::format_text(read_tlb_format, static_cast<int>(thread), static_cast<int>(index)));
}

std::vector<std::uint8_t> quv::read_cache(std::uint32_t thread, std::uint32_t type,
                                          std::uint32_t start, std::uint32_t count,
                                          std::uint32_t ways, std::uint32_t flags) {
    // Repacks the flags for the message, as no cache is read. The top byte without its low three
    // bits is merged with the third byte, then 4 is added for a nonzero lowest byte and 2 for a
    // nonzero second byte: 0x08010001 gives 9 + 4 = 0x0D.
    std::uint32_t shown = (((flags >> 24) & ~7u) | (flags >> 16)) & 0xFF;
    if ((flags & 0xFF) != 0) {
        shown += 4;
    }
    if ((flags & 0xFF00) != 0) {
        shown += 2;
    }
    exceptions::raise_category_error(exceptions::code::not_available,
                                     zel::format_text(read_cache_format, static_cast<int>(thread),
                                                      static_cast<int>(type), start,
                                                      static_cast<int>(count), ways, shown));
}

std::shared_ptr<const core_description> quv::cpu_info() {
    // The record shape the Korva, Quv and device targets share: 54 words, the kind in word 1,
    // one entry per thread from word 36, the identification and version words at 51 and 52.
    constexpr std::size_t words = 54;
    constexpr std::uint32_t kind_quv = 3;
    constexpr std::uint32_t first_thread_entry = 36;
    constexpr std::uint32_t thread_entry = 32;
    constexpr std::uint32_t no_thread = 153;
    auto record = std::make_shared<core_description>();
    record->words.assign(words, 0);
    record->words[0] = words * 4;
    // Word 0 holds the record's own size in bytes, 54 * 4 = 216.
    record->words[1] = kind_quv;
    record->words[first_thread_entry] = thread_entry;
    // One hardware thread exists, so the entries for threads 1 to 3 are marked as absent instead
    // of being left at zero.
    for (std::uint32_t t = 1; t < 4; ++t) {
        record->words[first_thread_entry + t] = no_thread;
    }
    record->words[51] = config_.id();
    record->words[52] = config_.version_word();
    return record;
}

} // namespace simulator
