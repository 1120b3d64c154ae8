/*
 * Builds a map from address and memory type to handlers, and sends each access down one of three
 * ways: the target comms, the MCM port or the Vantle code memory. Fixed regions are mapped first,
 * then the core memories once they are discovered, with their wrapped images. Most handlers meet
 * the same questions: whether the thread runs Vantle code, whether core memory is reached through
 * MCM, and whether the route must be guarded during the access. The per-thread Vantle flags are
 * shared by all of these paths; they are set from the CT29 registers and stay set until
 * reset_vantle_state(). Several of the write paths also report to the cache model once the data
 * has gone out.
 */
#include "cores/korva/memory_2_0.h"

#include "cores/access/target_comms_korva.h"
#include "cores/korva/core_memory_map.h"
#include "cores/korva/execution_korva.h"
#include "cores/korva/korva_debug_port.h"
#include "cores/korva/memory_description.h"
#include "cores/korva/tcache_2_0.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "foundation/text/strings.h"

namespace korva {

namespace {

// Memory types select separate sets of map entries over the same addresses: plain follows the
// thread's Vantle state, data stays out of the Vantle code memory, and code uses it whenever the
// thread has Vantle enabled.
constexpr std::uint8_t plain_type = 0;
constexpr std::uint8_t data_type = 1;
constexpr std::uint8_t code_type = 2;
constexpr std::uint8_t korva2_kind = 0;
constexpr std::uint32_t register_mode = 1;
// CT29 of thread 0; each further thread lies 0x1000 higher, so thread 3 has 0x048030E8.
constexpr std::uint32_t ct29_base = 0x048000E8u;
constexpr std::uint32_t vantle_bit = 0x80u;
// Clears address bits 20 to 24, which folds a wrapped address into the first megabyte of its 32 MB
// window: 0x80345678 becomes 0x80045678, and 0x82100000 becomes 0x82000000.
constexpr std::uint32_t wrap_mask = 0xFE0FFFFFu;
constexpr std::uint32_t identification_access = 1;
const char* const thread_select_failed = "failed to set debug port thread\n";
const char* const locked_line_failed = "locked cache line access failed at 0x%08x";

[[noreturn]] void fail(const std::string& text) {
    exceptions::raise_category_error(exceptions::code::command_fatal, text);
}

// Copies the request and gives it a new start with the same length. An end of 0 stands for the top
// of the 32-bit space, so it is taken as 0x100000000: start 0xFFFFFFF0 with end 0 is 0x10 bytes
// long. Type and thread are kept, so the moved request is looked up in the same view.
memory::request moved_to(const memory::request& r, std::uint32_t start) {
    memory::request moved = r;
    const std::uint64_t end = r.range.end == 0 ? 0x100000000ull : r.range.end & 0xFFFFFFFFu;
    moved.range = zel::make_range32(
        start, static_cast<std::uint32_t>(end - static_cast<std::uint32_t>(r.range.start)));
    return moved;
}

} // namespace

// The Vantle code memory gets its plain access paths as callbacks. They name
// memory_korva::write_comms() or the guarded and flat helpers rather than the virtual read_comms()
// and write_comms(), because those overrides send Vantle threads back into vantle_code_ and the
// calls would go round in a circle.
memory_2_0::memory_2_0(const memory_description& description, mcm& mcm_port, korva_debug_port& port,
                       target_comms_korva& comms, core_memory_map& core_memory, tcache_korva& cache,
                       int log_soc, int log_core)
    : memory_korva(description, mcm_port, port, comms, log_soc, log_core),
      core_memory_(core_memory), cache_(cache),
      vantle_code_(
          korva2_kind, *this, [this](memory::request& r) { guarded_read(r); },
          [this](const memory::request& r) { memory_korva::write_comms(r); },
          [this](memory::request& r, std::uint32_t unit) { flat_read(r, unit); },
          [this](const memory::request& r, std::uint32_t unit) { flat_write(r, unit); },
          description) {
    add_fixed_regions();
    // The result is not needed: if the core memories can't be discovered, the fixed regions still
    // stand, and 0x80000000 to 0x84000000 stays with the handlers for invalid reads and ignored
    // writes.
    stash_core_mem_size();
}

// Regions overlap, and where one lies inside another the wider one is added first: the default,
// then the system region, then the core registers, then the single CT0, CT29 and cache control
// registers.
void memory_2_0::add_fixed_regions() {
    using m = memory_korva;
    // These two guard the access whether or not the thread is running, unlike guarded_read().
    const auto comms_read = [this](memory::request& r) { guarded_comms_read(r); };
    const auto comms_write = [this](const memory::request& r) { guarded_comms_write(r); };
    map_.add_descriptor(plain_type, region(0, 0, &m::read_comms, &m::write_comms, "default"));
    map_.add_descriptor(plain_type, region(0, 0x00200000u, &m::read_invalid, &m::write_ignored,
                                           "Invalid region 1"));
    map_.add_descriptor(
        plain_type, function_region(
                        0x00200000u, 0x08000000u, [this](memory::request& r) { system_read(r); },
                        [this](const memory::request& r) { system_write(r); }, "System region"));
    map_.add_descriptor(plain_type, function_region(0x04000000u, 0x04800000u, comms_read,
                                                    comms_write, "System Events and cache Flush"));
    map_.add_descriptor(plain_type, function_region(0x04800000u, 0x05000000u, comms_read,
                                                    comms_write, "Core Registers"));
    const char* const ct0_names[4] = {"Thread 0 CT0", "Thread 1 CT0", "Thread2 CT0", "Thread3 CT0"};
    const char* const ct29_names[4] = {"Thread 0 CT29", "Thread 1 CT29", "Thread2 CT29",
                                       "Thread3 CT29"};
    // CT0 gets its own entry so that writes go through write_thread_enable(); reads are the same
    // as for the other core registers. Thread 2 has 0x04802000 to 0x04802008.
    for (std::uint16_t t = 0; t < 4; ++t) {
        const std::uint32_t ct0 = 0x04800000u + 0x1000u * t;
        map_.add_descriptor(plain_type,
                            function_region(
                                ct0, ct0 + 8, comms_read,
                                [this](const memory::request& r) { write_thread_enable(r); },
                                ct0_names[t]));
    }
    for (std::uint16_t t = 0; t < 4; ++t) {
        const std::uint32_t ct29 = ct29_base + 0x1000u * t;
        map_.add_descriptor(plain_type,
                            function_region(
                                ct29, ct29 + 8, comms_read,
                                [this, t](const memory::request& r) { ct29_write(r, t); },
                                ct29_names[t]));
    }
    map_.add_descriptor(plain_type, region(0x04830010u, 0x04830048u, &m::read_thread_selected,
                                           &m::write_thread_selected, "Cache Control"));
    map_.add_descriptor(plain_type, region(0x80000000u, 0x84000000u, &m::read_invalid,
                                           &m::write_ignored, "Core Memories"));
    map_.add_descriptor(plain_type, function_region(
                                        0x84000000u, 0x87FFFF08u,
                                        [this](memory::request& r) { locked_lines(r, true); },
                                        [this](const memory::request& r) {
                                            // locked_lines() serves both directions and takes a
                                            // request it may change, so a write hands it a copy.
                                            memory::request copy = r;
                                            locked_lines(copy, false);
                                        },
                                        "Core Locked cache Line"));
    map_.add_descriptor(plain_type, region(0xFFFF0000u, 0xFFFFFFFCu, &m::read_invalid,
                                           &m::write_ignored, "Invalid Region 2"));
    // For types 4 to 7 the memory type is also the unit number passed to read_core_unit() and
    // write_core_unit().
    for (std::uint8_t type = 4; type < 8; ++type) {
        map_.add_descriptor(
            type, unit_region(0, 0, &m::read_core_unit, &m::write_core_unit, type, "DSP Ram"));
    }
    // Writes call the base class by name, so this view does not turn to the Vantle code memory
    // even on a thread that has Vantle enabled.
    map_.add_descriptor(data_type,
                        function_region(
                            0, 0, [this](memory::request& r) { guarded_read(r); },
                            [this](const memory::request& r) { memory_korva::write_comms(r); },
                            "Vantle Data view"));
    map_.add_descriptor(code_type, function_region(
                                       0, 0, [this](memory::request& r) { code_view_read(r); },
                                       [this](const memory::request& r) { code_view_write(r); },
                                       "Vantle Code view"));
}

// Adds nothing and returns false when discovery fails. Otherwise each core memory is entered three
// times, once for each memory type, followed by the wrapped images.
bool memory_2_0::stash_core_mem_size() {
    if (!core_memory_.discover()) {
        return false;
    }
    const auto add = [this](const core_memory_map::entry& e) {
        const std::uint32_t end = e.address + e.size;
        // Copied out of the entry so that the handlers hold the number itself and not a reference
        // to an entry of the list.
        const std::uint32_t unit = e.unit;
        // Pointers to virtual members still dispatch to the overrides, so a plain access arrives
        // in this class's read_mcm() and write_mcm(), which test for Vantle first.
        map_.add_descriptor(plain_type, unit_region(e.address, end, &memory_korva::read_mcm,
                                                    &memory_korva::write_mcm, unit, "Core Memory"));
        map_.add_descriptor(
            data_type, function_region(
                           e.address, end, [this, unit](memory::request& r) { flat_read(r, unit); },
                           [this, unit](const memory::request& r) { flat_write(r, unit); },
                           "Core Memory - Vantle Data Access"));
        map_.add_descriptor(
            code_type,
            function_region(
                e.address, end, [this, unit](memory::request& r) { core_code_read(r, unit); },
                [this, unit](const memory::request& r) { core_code_write(r, unit); },
                "Core Memory - Vantle Code Access"));
    };
    for (const core_memory_map::entry& e : core_memory_.code_memories()) {
        add(e);
    }
    for (const core_memory_map::entry& e : core_memory_.data_memories()) {
        add(e);
    }
    struct wrapped {
        std::uint8_t type;
        wrapped_view view;
        std::uint32_t start;
        std::uint32_t end;
        const char* name;
    };
    // Each image starts one megabyte above its window, at 0x80100000 and 0x82100000. The first
    // megabyte must stay out of this table: wrapped_read() and wrapped_write() fold addresses into
    // it and go through the map again, and would otherwise land on themselves.
    const wrapped regions[6] = {
        {plain_type, wrapped_view::plain, 0x80100000u, 0x82000000u, "Wrapped Core Code Memory"},
        {plain_type, wrapped_view::plain, 0x82100000u, 0x84000000u, "Wrapped Core Data Memory"},
        {data_type, wrapped_view::data, 0x80100000u, 0x82000000u,
         "Wrapped Core Code Memory - Vantle Data Access"},
        {data_type, wrapped_view::data, 0x82100000u, 0x84000000u,
         "Wrapped Core Data Memory - Vantle, Data Access"},
        {code_type, wrapped_view::code, 0x80100000u, 0x82000000u, "Wrapped Core Code Memory"},
        {code_type, wrapped_view::code, 0x82100000u, 0x84000000u, "Wrapped Core Data Memory"},
    };
    for (const wrapped& w : regions) {
        const wrapped_view view = w.view;
        map_.add_descriptor(
            w.type,
            function_region(
                w.start, w.end, [this, view](memory::request& r) { wrapped_read(r, view); },
                [this, view](const memory::request& r) { wrapped_write(r, view); }, w.name));
    }
    log_message(log_soc_, log_core_, server_log_level::debug, "stash_core_mem_size", "\n%s\n",
                map_.describe_map().c_str());
    return true;
}

// Works out the flag handed to korva2_debug_around. A route other than 0 gives false at once. With
// when_running set, the thread must also be running; the null and range tests come first, so
// state() is not called without an execution object or for a thread above 3.
bool memory_2_0::route_guard(std::uint32_t thread, bool when_running) const {
    if (port_.route() != 0) {
        return false;
    }
    if (!when_running) {
        return true;
    }
    return execution_ != nullptr && thread < 4 &&
           execution_->state(static_cast<std::uint16_t>(thread)) == thread_state::running;
}

// The test for plain accesses: Vantle is enabled on the thread and translations are off. The code
// view uses vantle_enabled() instead, which does not look at vantle_translations_.
bool memory_2_0::vantle_path(std::uint32_t thread) const {
    return thread < 4 && vantle_enabled_[thread] && !vantle_translations_;
}

// Asks for the guard just while the thread runs. The base version is named because the virtual
// read_comms() ends here for threads off the Vantle path and would call itself without end.
void memory_2_0::guarded_read(memory::request& r) {
    korva2_debug_around guard(port_, route_guard(r.thread, true));
    memory_korva::read_comms(r);
}

void memory_2_0::guarded_comms_read(memory::request& r) {
    korva2_debug_around guard(port_, route_guard(r.thread, false));
    memory_korva::read_comms(r);
}

void memory_2_0::guarded_comms_write(const memory::request& r) {
    korva2_debug_around guard(port_, route_guard(r.thread, false));
    memory_korva::write_comms(r);
}

void memory_2_0::system_read(memory::request& r) {
    korva2_debug_around guard(port_, route_guard(r.thread, true));
    select_thread(static_cast<std::uint16_t>(r.thread));
    // The comms report failure by returning false; here it becomes a raised error that carries the
    // start address.
    if (!comms_.read(r, false)) {
        fail(
            zel::format_text(memory_text::comms_failed, static_cast<std::uint32_t>(r.range.start)));
    }
}

void memory_2_0::system_write(const memory::request& r) {
    select_thread(static_cast<std::uint16_t>(r.thread));
    if (!comms_.write(r, false, false)) {
        fail(
            zel::format_text(memory_text::comms_failed, static_cast<std::uint32_t>(r.range.start)));
    }
}

// The inner block ends the guard before CT29 is read back. The register is read again rather than
// taken from the request's bytes, so what counts is the value the core now holds.
void memory_2_0::ct29_write(const memory::request& r, std::uint16_t thread) {
    {
        korva2_debug_around guard(port_, route_guard(r.thread, false));
        memory_korva::write_comms(r);
    }
    enable_vantle_if_set(thread);
}

// A core_memory_access of 1 selects the MCM port and any other value the comms. Both calls name
// the base class: this class's read_mcm() itself falls back to flat_read(), so an unqualified call
// would recurse.
void memory_2_0::flat_read(memory::request& r, std::uint32_t unit) {
    if (description_.core_memory_access == 1) {
        memory_korva::read_mcm(r, unit);
        return;
    }
    log_message(log_soc_, log_core_, server_log_level::debug, "read_flat_core_memory",
                "Using direct access for core memory\n");
    memory_korva::read_comms(r);
}

void memory_2_0::flat_write(const memory::request& r, std::uint32_t unit) {
    if (description_.core_memory_access == 1) {
        memory_korva::write_mcm(r, unit);
        return;
    }
    log_message(log_soc_, log_core_, server_log_level::debug, "write_flat_core_memory",
                "Using direct access for core memory\n");
    memory_korva::write_comms(r);
}

// Tries three ways in order. A Vantle thread goes to vantle_code_ with the address as given and
// unit 0; the data view skips this step. Without MCM access the comms also get the unfolded
// address. Otherwise 0x80345678 is folded to 0x80045678 and looked up again, where the entry of
// the real core memory supplies the unit.
void memory_2_0::wrapped_read(memory::request& r, wrapped_view view) {
    const bool enabled = r.thread < 4 && vantle_enabled_[r.thread];
    if ((view == wrapped_view::plain && vantle_path(r.thread)) ||
        (view == wrapped_view::code && enabled)) {
        vantle_code_.read(r, 0);
        return;
    }
    if (description_.core_memory_access != 1) {
        memory_korva::read_comms(r);
        return;
    }
    memory::request moved = moved_to(r, static_cast<std::uint32_t>(r.range.start) & wrap_mask);
    map_.read(moved);
}

void memory_2_0::wrapped_write(const memory::request& r, wrapped_view view) {
    const bool enabled = r.thread < 4 && vantle_enabled_[r.thread];
    if ((view == wrapped_view::plain && vantle_path(r.thread)) ||
        (view == wrapped_view::code && enabled)) {
        vantle_code_.write(r, 0);
        return;
    }
    if (description_.core_memory_access != 1) {
        memory_korva::write_comms(r);
        return;
    }
    // The folded request keeps its type, so a code view write reaches core_code_write() and
    // through it the cache model.
    map_.write(moved_to(r, static_cast<std::uint32_t>(r.range.start) & wrap_mask));
}

// The Vantle mask is set to 0 for this one access. It is shared state that vantle_mask() shows to
// callers, so it has to be restored when the read raises an error as well as when it succeeds.
void memory_2_0::code_view_read(memory::request& r) {
    if (!vantle_enabled(static_cast<std::uint16_t>(r.thread))) {
        guarded_read(r);
        return;
    }
    const std::uint32_t mask = vantle_code_.vantle_mask();
    vantle_code_.set_vantle_mask(0);
    try {
        vantle_code_.read(r, 0);
    } catch (...) {
        vantle_code_.set_vantle_mask(mask);
        throw;
    }
    vantle_code_.set_vantle_mask(mask);
}

void memory_2_0::code_view_write(const memory::request& r) {
    if (!vantle_enabled(static_cast<std::uint16_t>(r.thread))) {
        memory_korva::write_comms(r);
    } else {
        const std::uint32_t mask = vantle_code_.vantle_mask();
        vantle_code_.set_vantle_mask(0);
        try {
            vantle_code_.write(r, 0);
        } catch (...) {
            vantle_code_.set_vantle_mask(mask);
            throw;
        }
        vantle_code_.set_vantle_mask(mask);
    }
    // Reached on both paths, but not when the write raised an error, so the cache model hears just
    // of writes that went through.
    cache_.note_write(r);
}

void memory_2_0::core_code_read(memory::request& r, std::uint32_t unit) {
    if (vantle_enabled(static_cast<std::uint16_t>(r.thread))) {
        vantle_code_.read(r, unit);
    } else {
        flat_read(r, unit);
    }
}

// Chooses by vantle_enabled() alone, so translations being on does not turn the code view away
// from vantle_code_. Either way the cache model is told afterwards.
void memory_2_0::core_code_write(const memory::request& r, std::uint32_t unit) {
    if (vantle_enabled(static_cast<std::uint16_t>(r.thread))) {
        vantle_code_.write(r, unit);
    } else {
        flat_write(r, unit);
    }
    cache_.note_write(r);
}

void memory_2_0::locked_lines(memory::request& r, bool read) {
    if (!cache_.access_locked_lines(r, read)) {
        fail(zel::format_text(locked_line_failed, static_cast<std::uint32_t>(r.range.start)));
    }
}

bool memory_2_0::read(std::uint16_t thread, std::uint8_t mode, std::uint32_t element_size,
                      std::uint32_t count, std::uint32_t address, void* buffer) {
    // One flag serves read() and write() and all four threads: the first access probes CT29 for
    // its own thread, and the others are enabled by a CT29 write or a direct call. The flag is set
    // before the probe, so a failed probe is not repeated until reset_vantle_state().
    if (!first_access_done_) {
        first_access_done_ = true;
        enable_vantle_if_set(thread);
    }
    return memory_korva::read(thread, mode, element_size, count, address, buffer);
}

bool memory_2_0::write(std::uint16_t thread, std::uint8_t mode, std::uint32_t element_size,
                       std::uint32_t count, std::uint32_t address, const void* buffer) {
    if (!first_access_done_) {
        first_access_done_ = true;
        enable_vantle_if_set(thread);
    }
    return memory_korva::write(thread, mode, element_size, count, address, buffer);
}

bool memory_2_0::write_word(std::uint16_t thread, std::uint32_t address, std::uint32_t value) {
    const bool done = memory_korva::write_word(thread, address, value);
    // The cache model is told whatever the result of the write. The request covers the 4 bytes of
    // the word and points at the local value, which lives until this call returns.
    cache_.note_write(memory::request(thread, zel::make_range32(address, 4),
                                      reinterpret_cast<const std::uint8_t*>(&value), plain_type));
    return done;
}

bool memory_2_0::read_instruction(std::uint32_t address, std::uint32_t& word, std::uint32_t& length,
                                  std::uint16_t thread) {
    // If the Vantle reader returns false, the ordinary instruction read is still tried, so false
    // here comes from the base class.
    if (vantle_enabled(thread) && vantle_code_.read_instruction(address, word, length, thread)) {
        return true;
    }
    return memory_korva::read_instruction(address, word, length, thread);
}

bool memory_2_0::pre_resume_flush(std::uint16_t thread) {
    cache_.pre_resume_flush(thread);
    return true;
}

void memory_2_0::set_force_flush(bool a, bool b) {
    // The second flag implies the first: (false, true) passes on (true, true), while (true, false)
    // passes unchanged.
    cache_.set_flush(a || b, b);
}

void memory_2_0::clear_flush_state() {
    cache_.clear_flush_state();
}

// Drops the cache flush state alone; the Vantle flags and mask are left to reset_vantle_state().
void memory_2_0::reset_after_offline() {
    cache_.clear_flush_state();
}

bool memory_2_0::discover_caches(std::uint16_t) {
    cache_.discover();
    return true;
}

// Returns whether the bit is set now, and the flag sticks: a clear bit or a failed read returns
// false but leaves an enabled thread enabled. CT29 is read straight from the debug port, not
// through the map, so the probe does not re-enter read(). The range test protects both the
// register address and the four-element array.
bool memory_2_0::enable_vantle_if_set(std::uint16_t thread) {
    if (thread >= 4) {
        return false;
    }
    std::uint32_t value = 0;
    if (!port_.read_register(ct29_base + 0x1000u * thread, value, register_mode, thread) ||
        (value & vantle_bit) == 0) {
        return false;
    }
    if (!vantle_enabled_[thread]) {
        log_message(log_soc_, log_core_, server_log_level::info, "enable_vantle",
                    "Vantle Enabled on thread :%d\n", thread);
        vantle_enabled_[thread] = true;
    }
    return true;
}

void memory_2_0::reset_vantle_state() {
    std::fill(std::begin(vantle_enabled_), std::end(vantle_enabled_), false);
    vantle_translations_ = false;
    // Makes the next read() or write() probe CT29 again, as the flags have just been cleared.
    first_access_done_ = false;
    set_vantle_mask(vantle_code_memory::default_mask);
}

void memory_2_0::read_comms(memory::request& r) {
    if (vantle_path(r.thread)) {
        vantle_code_.read(r, 0);
        return;
    }
    guarded_read(r);
}

// This override serves the default region. Both branches end in note_write(), so the cache model
// learns of the write whichever way it went.
void memory_2_0::write_comms(const memory::request& r) {
    if (vantle_path(r.thread)) {
        vantle_code_.write(r, 0);
    } else {
        memory_korva::write_comms(r);
    }
    cache_.note_write(r);
}

void memory_2_0::read_core_unit(memory::request& r, std::uint32_t unit) {
    korva2_debug_around guard(port_, route_guard(r.thread, false));
    memory_korva::read_core_unit(r, unit);
}

void memory_2_0::write_core_unit(const memory::request& r, std::uint32_t unit) {
    korva2_debug_around guard(port_, route_guard(r.thread, false));
    memory_korva::write_core_unit(r, unit);
}

// The unit is passed on in both cases, since the address alone does not tell vantle_code_ or the
// MCM port which memory is meant.
void memory_2_0::read_mcm(memory::request& r, std::uint32_t unit) {
    if (vantle_path(r.thread)) {
        vantle_code_.read(r, unit);
    } else {
        flat_read(r, unit);
    }
}

void memory_2_0::write_mcm(const memory::request& r, std::uint32_t unit) {
    if (vantle_path(r.thread)) {
        vantle_code_.write(r, unit);
    } else {
        flat_write(r, unit);
    }
}

void memory_2_0::read_thread_selected(memory::request& r) {
    korva2_debug_around guard(port_, route_guard(r.thread, false));
    // The thread must be selected before the action and the read that follow, as both depend on
    // the port's current thread. A failed selection raises an error before anything is read.
    if (!port_.set_thread(static_cast<std::uint16_t>(r.thread), false)) {
        fail(thread_select_failed);
    }
    comms_.simple_action_value(0, 31, identification_access);
    if (!comms_.read(r, false)) {
        fail(
            zel::format_text(memory_text::comms_failed, static_cast<std::uint32_t>(r.range.start)));
    }
}

// A write to the cache control registers can change the cache layout, so the caches are discovered
// anew after each one. The inner block ends the guard first, so discovery runs outside it.
void memory_2_0::write_thread_selected(const memory::request& r) {
    {
        korva2_debug_around guard(port_, route_guard(r.thread, false));
        memory_korva::write_thread_selected(r);
    }
    discover_caches(static_cast<std::uint16_t>(r.thread));
}

void memory_2_0::write_thread_enable(const memory::request& r) {
    korva2_debug_around guard(port_, route_guard(r.thread, false));
    memory_korva::write_thread_enable(r);
}

} // namespace korva
