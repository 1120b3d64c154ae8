/*
 * Turns a core request into a core object, and configuration words read over the JTAG chain into
 * the values and models that object works with. The makers check the request and construct the
 * core. Its create_target_models then decodes the words into values_ and the shared descriptor,
 * and takes description_ from that descriptor before the debug port, the mcm and the memory model
 * are built. The two Korva 2 kinds share this path and mainly differ in how they decode the words.
 * The single-thread Pyrn core decodes no configuration words and has its own bring-up, which reads
 * through memory_ and so comes after the models are built.
 */
#include "cores/korva/korva_core_variants.h"

#include "cores/access/target_comms_korva.h"
#include "cores/korva/context_korva.h"
#include "cores/korva/mcm.h"
#include "cores/soc/core_creation.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "jtag/chain/chain_table.h"

#include <exception>

namespace korva {

namespace {

constexpr std::uint32_t config0_address = 0x04830000u;
constexpr std::uint32_t variants_core_id_address = 0x04831000u;
constexpr std::uint32_t config2_address = 0x04831020u;
constexpr std::uint32_t config3_address = 0x04831028u;
constexpr std::uint32_t pyrn_soft_reset_address = 0x04800200u;
// Cannot collide with a type read from a core, because that field is four bits wide and ends at
// 15.
constexpr std::uint32_t unknown_entry = 0x99u;
constexpr std::uint32_t region_entries = 8;
constexpr std::uint32_t region_size = 512;

// The first three tables have eight entries, so a three-bit field always indexes inside them. The
// last has only six, which is why cache_size_of checks the bound before it reads.
constexpr std::uint32_t t1[] = {0, 2, 4, 8, 16, 32, 64, 128};
constexpr std::uint32_t t2[] = {0, 2, 4, 8, 16, 0, 0, 0};
constexpr std::uint32_t c1[] = {4096, 8192, 16384, 32768, 65536, 131072, 0, 0};
constexpr std::uint32_t c2[] = {64, 128, 256, 512, 1024, 2048};

// Returns the field moved down to bit 0, so bits(0x6000, 13, 3) is 3. The count must stay below
// 32, as shifting a 32-bit one by 32 is undefined.
std::uint32_t bits(std::uint32_t word, unsigned low, unsigned count) {
    return (word >> low) & ((1u << count) - 1u);
}

// Checks the request before anything is taken from it. The error must leave the function, since
// the lines after it dereference both the descriptor and the context.
korva_core_setup setup_of(const core_model_request& request) {
    if (!request.descriptor || request.descriptor->form() != tdd::core_form::korva ||
        request.context == nullptr) {
        exceptions::raise_category_error(exceptions::code::command_fatal,
                                         "Korva core without a Korva description");
    }
    korva_core_setup setup;
    setup.soc_number = request.soc_index;
    setup.core_number = request.core_index;
    setup.jtag = request.context->jtag;
    setup.table = request.context->table;
    // The cast itself checks nothing; it is valid because the form was compared above.
    setup.descriptor = static_cast<tdd::korva_core*>(request.descriptor.get());
    setup.settings = request.context->settings;
    setup.expected_id = request.context->jtag_id;
    return setup;
}

// A bad request raises inside setup_of, before any core object exists.
template <typename Core>
std::shared_ptr<core> make(const core_model_request& request) {
    return std::make_shared<Core>(setup_of(request));
}

} // namespace

// Code 3 gives 32768 bytes from the large table and 512 from the small one. Any code past the end
// of a table gives 0 instead of reading beyond it.
std::uint32_t cache_size_of(std::uint32_t code, bool small_table) {
    if (small_table) {
        // Codes 6 and 7 have no size: the table ends before them.
        return code < sizeof c2 / sizeof c2[0] ? c2[code] : 0;
    }
    return code < sizeof c1 / sizeof c1[0] ? c1[code] : 0;
}

// Needs the line size and the ways to be set already. All results are cleared first, so an early
// return leaves zeros and not the geometry of an earlier call. A 64-byte line gives 16 words, mask
// 63 and shift 6.
void compute_cache_geometry(core_values& v) {
    v.words_per_line = 0;
    v.line_mask = 0;
    v.line_shift = 0;
    v.lines_per_page = 0;
    // A core without caches, or with a line size that is not a power of two of at least one
    // word, has no geometry to divide by.
    if (v.cache_line_size < 4 || v.cache_ways == 0 ||
        (v.cache_line_size & (v.cache_line_size - 1)) != 0) {
        return;
    }
    v.words_per_line = v.cache_line_size / 4;
    v.line_mask = v.cache_line_size - 1;
    // Counts the halvings down to 1, which is the base-2 logarithm because the size is known to be
    // a power of two here.
    for (std::uint32_t size = v.cache_line_size; size > 1; size >>= 1) {
        ++v.line_shift;
    }
    v.lines_per_page = 4096 / v.words_per_line;
}

// ---------------------------------------------------------------------------------------------
// Korva 2.1 and Zib

void korva_2_family_core::fill_cache_values() {
    // Needs config2 and core_id in values_, so the configuration words must have been read before
    // this runs.
    const std::uint32_t w2 = values_.config2;
    const std::uint32_t icode = bits(w2, 13, 3);
    const std::uint32_t dcode = bits(w2, 16, 3);
    // Bit 25 picks the table for the instruction cache and bit 26 the one for the data cache, so
    // the two can differ. A size code of 2 means 16384 bytes with the bit clear and 256 with it
    // set.
    values_.icache_size = cache_size_of(icode, (w2 & (1u << 25)) != 0);
    values_.dcache_size = cache_size_of(dcode, (w2 & (1u << 26)) != 0);
    // The ways and the line size are not in config2; they follow from the low three bits of the
    // core ID.
    switch (values_.core_id & 7u) {
    case 0:
        values_.cache_ways = 4;
        values_.cache_line_size = 64;
        break;
    case 1:
    case 3:
        values_.cache_ways = 2;
        values_.cache_line_size = 64;
        break;
    // This kind has no caches, so the sizes just decoded are thrown away. The zero line size also
    // keeps create_target_models from making a cache model.
    case 2:
        values_.icache_size = 0;
        values_.dcache_size = 0;
        values_.cache_ways = 0;
        values_.cache_line_size = 0;
        break;
    // Other IDs keep the ways and line size that values_ already holds.
    default:
        break;
    }
    // Values given in the description win over decoded ones, but only in the descriptor. The
    // geometry below is still computed from values_, that is, from what the core reported.
    if (descriptor_->icache_size == tdd::not_given) {
        descriptor_->icache_size = values_.icache_size;
    }
    if (descriptor_->dcache_size == tdd::not_given) {
        descriptor_->dcache_size = values_.dcache_size;
    }
    if (descriptor_->cache_ways == tdd::not_given) {
        descriptor_->cache_ways = values_.cache_ways;
    }
    if (descriptor_->cache_line_size == tdd::not_given) {
        descriptor_->cache_line_size = values_.cache_line_size;
    }
    compute_cache_geometry(values_);
}

// The order matters: thread types first, then the configuration words, then the values derived
// from them, and only then the models, which are built from the finished description. Only a
// failed thread read stops the work; other failures are logged.
void korva_2_family_core::create_target_models() {
    // The threads and their capabilities, as far as the description leaves them unknown.
    std::vector<std::uint32_t>& list = descriptor_->thread_type;
    if (list.empty()) {
        list.assign(max_threads, tdd::not_given);
    }
    if (list.size() > max_threads) {
        list.resize(max_threads);
    }
    for (std::size_t t = 0; t < list.size(); ++t) {
        std::uint32_t word = 0;
        // Thread 0 is read even when its type is given, because its word is also stored as
        // txenable0.
        const bool need = list[t] == tdd::not_given || t == 0;
        if (!need) {
            continue;
        }
        // The threads' registers lie 0x1000 apart, so thread 2 is read at txenable_address +
        // 0x2000.
        if (!read_chain_word(txenable_address + 0x1000u * static_cast<std::uint32_t>(t), word)) {
            exceptions::raise_category_error(exceptions::code::command_fatal,
                                             core_text::failed_to_read_ct0);
        }
        if (t == 0) {
            descriptor_->txenable0 = word;
        }
        // A word of zero marks a thread that is not there. Otherwise bits 12 to 15 hold the type,
        // so 0x0000C000 gives 12.
        if (list[t] == tdd::not_given) {
            list[t] = word == 0 ? unknown_entry : bits(word, 12, 4);
        }
    }
    // The thread count ends at the first entry that names no thread.
    std::size_t count = 0;
    // Types 4, 4, 0x99, 4 give a count of 2: a thread after a gap is not counted.
    while (count < list.size() && list[count] != unknown_entry) {
        ++count;
    }
    // The first code size decides for both lists, so data sizes given without code sizes are
    // replaced too.
    if (descriptor_->core_code_mem_size.empty() ||
        descriptor_->core_code_mem_size.front() == tdd::not_given) {
        descriptor_->core_code_mem_size.assign(region_entries, region_size);
        descriptor_->core_data_mem_size.assign(region_entries, region_size);
    }
    // The chain of tests stops at the first failed read, so the words after it keep their former
    // values. Creation goes on with those.
    if (!read_chain_word(config0_address, values_.config0) ||
        !read_chain_word(variants_core_id_address, values_.core_id) ||
        !read_chain_word(config2_address, values_.config2)) {
        log(server_log_level::error, "create_target_models",
            "    reading the core configuration failed.\n");
    }
    descriptor_->korvac_id = values_.config0;
    descriptor_->core_id_reg = values_.core_id;
    descriptor_->core_config2 = values_.config2;
    fill_variant_values();
    fill_cache_values();
    if (descriptor_->reset_master == tdd::not_given) {
        descriptor_->reset_master = get_slave_setting() ? 1 : 0;
    }
    if (descriptor_->debug_master == tdd::not_given) {
        descriptor_->debug_master = get_slave_setting() ? 1 : 0;
    }

    // Must follow the last change to the descriptor. The debug port keeps a pointer to
    // description_, so that member has to stay in place as long as the port is used.
    description_ = description_of(*descriptor_);
    thread_count_ = static_cast<std::uint16_t>(std::min<std::size_t>(count, max_threads));
    debug_port_ = std::make_unique<korva_debug_port>(*comms_, description_, static_cast<int>(soc_),
                                                     static_cast<int>(core_), clock_);
    mcm_ = std::make_unique<mcm>(*debug_port_, static_cast<int>(soc_), static_cast<int>(core_));
    const model_parts parts = parts_for_models();
    const model_kit& kit = current_model_kit();
    std::unique_ptr<memory_model> memory =
        kit.make_memory ? kit.make_memory(parts) : default_model_kit().make_memory(parts);
    // The cache model takes a reference to the memory model, so it is made before ownership moves
    // away below; the memory object itself does not move. A kit without a cache maker simply
    // yields no cache.
    if (kit.make_cache && values_.cache_line_size != 0) {
        cache_ = kit.make_cache(parts, *memory);
    }
    build_common_models(std::move(memory));
    build_trace();
    // Discovery comes last, when the common models and the trace have been built. A failure is
    // logged and the cache model is kept.
    if (cache_ && !cache_->discover()) {
        log(server_log_level::error, "create_target_models",
            "    discovering the caches failed.\n");
    }
}

korva_2_0_core::korva_2_0_core(const korva_core_setup& setup) : korva_2_family_core(setup) {
    start_tracking();
}

void korva_2_0_core::fill_variant_values() {
    descriptor_->trace_version = 1;
    // These are fixed for this kind, where zib_core decodes the same members from config2.
    values_.p = 4;
    values_.q = 2;
    values_.r = 16;
    values_.s = 32;
    values_.t = 3;
    values_.u = bits(values_.config0, 8, 8) != 3 ? 1 : 0;
    values_.w = (values_.core_id & 7u) == 2 ? 99 : 0;
    values_.core_memory_mode = bits(values_.config2, 29, 2);
    // This ID byte overrides the mode just taken from bits 29 and 30 of config2, so the test has
    // to come second.
    if (bits(values_.core_id, 16, 8) == 5) {
        values_.core_memory_mode = 1;
    }
}

zib_core::zib_core(const korva_core_setup& setup) : korva_2_family_core(setup) {
    start_tracking();
}

void zib_core::fill_variant_values() {
    const std::uint32_t w2 = values_.config2;
    descriptor_->trace_version = (w2 & (1u << 4)) == 0 ? 1 : 0;
    if (descriptor_->core_config3 == 0 && !read_chain_word(config3_address, values_.config3)) {
        values_.config3 = 0;
    }
    descriptor_->core_config3 = values_.config3;
    // With 0x89 in the low byte of config2 the fields are 1, 2 and 4, which give 2, 4 and 16.
    // Codes 5 to 7 of the second table give 0.
    values_.p = t1[bits(w2, 0, 2)];
    values_.q = t1[bits(w2, 2, 2)];
    values_.r = t2[bits(w2, 5, 3)];
    values_.s = t2[bits(w2, 8, 3)];
    values_.t = bits(w2, 11, 3);
    // Bits 6 to 8 of the core ID choose the case, and only 0 and 1 need config0 as well.
    switch (bits(values_.core_id, 6, 3)) {
    case 2:
        values_.u = 2;
        break;
    case 3:
        values_.u = 3;
        break;
    case 0:
    case 1:
        values_.u = bits(values_.config0, 8, 8) != 3 ? 1 : 0;
        break;
    default:
        values_.u = 0;
        break;
    }
    // Bit 31 of config2 matters only for ID field 1. Fields above 1 get 99, a value the other
    // cases never produce.
    switch (bits(values_.core_id, 3, 3)) {
    case 0:
        values_.v = 0;
        break;
    case 1:
        values_.v = (w2 & (1u << 31)) != 0 ? 2 : 1;
        break;
    default:
        values_.v = 99;
        break;
    }
    values_.w = bits(w2, 27, 1);
    values_.core_memory_mode = bits(w2, 29, 2);
    // As on the other kind, the ID byte has the last word over config2, here with 26 forcing mode
    // 2.
    if (bits(values_.core_id, 16, 8) == 26) {
        values_.core_memory_mode = 2;
    }
}

// Acts only when bit 27 of config2 was set and a cache model exists, and then flushes once for
// each value of the flag.
void zib_core::thread_setup_hook(std::uint16_t thread) {
    if (values_.w == 1 && cache_) {
        cache_->flush_thread_cache(thread, false);
        cache_->flush_thread_cache(thread, true);
    }
}

// ---------------------------------------------------------------------------------------------
// Pyrn 1.2

pyrn_core::pyrn_core(const korva_core_setup& setup) : korva_core(setup) {
    start_tracking();
}

// There are no configuration words to read here, so values_ and the descriptor's copies are zeroed
// and cannot carry anything over. Neither a cache model nor a trace is built.
void pyrn_core::create_target_models() {
    thread_count_ = 1;
    values_ = core_values{};
    descriptor_->korvac_id = 0;
    descriptor_->core_id_reg = 0;
    descriptor_->core_config2 = 0;
    descriptor_->core_config3 = 0;
    if (descriptor_->reset_master == tdd::not_given) {
        descriptor_->reset_master = get_slave_setting() ? 1 : 0;
    }
    if (descriptor_->debug_master == tdd::not_given) {
        descriptor_->debug_master = get_slave_setting() ? 1 : 0;
    }
    std::uint32_t word = 0;
    if (!read_chain_word(txenable_address, word)) {
        exceptions::raise_category_error(exceptions::code::command_fatal,
                                         core_text::failed_to_read_ct0);
    }
    descriptor_->txenable0 = word;
    // One thread: the description's own code for it, else the Pyrn code.
    std::vector<std::uint32_t>& list = descriptor_->thread_type;
    // The code is copied out before assign replaces the list it came from. A missing, not given or
    // 0x99 entry falls back to the Pyrn code, so the list ends up with exactly one usable entry.
    const std::uint32_t code =
        list.empty() || list.front() == tdd::not_given || list.front() == unknown_entry
            ? thread_code::pyrn
            : list.front();
    list.assign(1, code);
    description_ = description_of(*descriptor_);
    debug_port_ = std::make_unique<korva_debug_port>(*comms_, description_, static_cast<int>(soc_),
                                                     static_cast<int>(core_), clock_);
    // Passes the Pyrn register set explicitly, where the Korva 2 cores rely on the constructor's
    // defaults.
    mcm_ = std::make_unique<mcm>(*debug_port_, static_cast<int>(soc_), static_cast<int>(core_),
                                 mcm_register::pyrn_control, mcm_register::pyrn_data,
                                 mcm_register::pyrn_last_data);
    const model_parts parts = parts_for_models();
    const model_kit& kit = current_model_kit();
    build_common_models(kit.make_memory ? kit.make_memory(parts)
                                        : default_model_kit().make_memory(parts));
}

// Reads through the memory model and not the raw chain. For a word of 0x0012C030 the capabilities
// become 0x000C0001 and the version 0x00120000, which is logged as major 0, minor 12 (hex). A
// failed read changes no member.
bool pyrn_core::cache_korva_thread_details(std::uint32_t, std::uint32_t) {
    std::uint32_t v = 0;
    if (!memory_->read_word(0, txenable_address, v)) {
        return false;
    }
    // Bits 8 and 9 carry the thread's own number, which should be 0 on a one-thread core. A
    // mismatch is only reported.
    if (v != 0 && bits(v, 8, 2) != 0) {
        log(server_log_level::warning, "cache_korva_thread_details",
            "Thread %d reports itself as %d!\n", 0, bits(v, 8, 2));
    }
    thread_caps_ = bits(v, 12, 4) << 16;
    thread_caps_ |= 1;
    core_version_ = v & 0xFFFF0000u;
    startup_revision_ = (bits(v, 4, 4) << 4) | (v >> 16);
    thread_count_ = 1;
    return true;
}

void pyrn_core::reset_state() {
    log(server_log_level::info, "reset_state", "        Reseting any stored state information.\n");
    status_->clear_latched_events();
    // Before set-up has finished only the latched events are cleared; the other models are left
    // alone.
    if (set_up_) {
        context_->clear_all();
        execution_->reset_states();
        ruv_->clear_state();
    }
}

// The result depends on the first read alone. A non-zero value is written back, and the second
// read serves only the log.
bool pyrn_core::set_up_HWSTATKORVA(std::uint16_t) {
    const char* source = "set_up_HWSTATKORVA";
    std::uint32_t first = 0;
    const bool ok = context_->read_register(0, register_number::hwstatkorva, first);
    if (ok && first != 0) {
        log(server_log_level::info, source, "    HWSTATKORVA - 0x%08lx \n",
            static_cast<unsigned long>(first));
        context_->write_register(0, register_number::hwstatkorva, first);
        std::uint32_t again = 0;
        context_->read_register(0, register_number::hwstatkorva, again);
        log(server_log_level::info, source, "now 0x%08lx\n", static_cast<unsigned long>(again));
    }
    // Done even when the read above failed.
    execution_->set_halt_triggers(1);
    return ok;
}

// Returns true when the thread is still running, because postponing is not a failure; otherwise
// enable_debug_support would give up on a running core.
bool pyrn_core::dynamic_coremem_check(std::uint16_t) {
    const char* source = "dynamic_coremem_check";
    if (!execution_->all_stopped()) {
        log(server_log_level::warning, source,
            "    Postpone dynamic identification of Core m_memory Region units\n");
        return true;
    }
    if (!memory_->stash_core_mem_size(16, 0)) {
        log(server_log_level::error, source, "    identifying Core memories failed.\n");
        return false;
    }
    return true;
}

// Runs its steps in order and stops at the first failure, which is logged with the step's name.
// The thread details are cached first so that the version can be logged.
bool pyrn_core::enable_debug_support(bool halt_threads, bool keep_port) {
    const char* source = "enable_debug_support";
    auto failed = [&](const char* step) {
        log(server_log_level::error, source, "Failed to %s.\n", step);
        return false;
    };
    log(server_log_level::info, source, "    enabling debug support...\n");
    // With keep_port set, both the port reset and its preparation are skipped, so the port must
    // already be usable.
    if (!keep_port && (!reset_jtag_port() || !prepare_dbg_port(0))) {
        return failed("reset JTAG port");
    }
    if (!cache_korva_thread_details(expected_id_, 0)) {
        return failed("cache Thread capabilities (CT.0s)");
    }
    thread_count_ = 1;
    log(server_log_level::info, source,
        "    Core version: major %x, minor %x, revision %x, sub-identifier %x\n",
        core_version_ >> 24, (core_version_ >> 16) & 0xFFu, 0u, 0u);
    if (!set_up_HWSTATKORVA(0)) {
        return failed("initialise HWSTATKORVA");
    }
    // Waits a second only for a running thread that the caller does not want halted.
    if (!halt_threads && execution_->is_running(0)) {
        log(server_log_level::warning, source,
            "    Thread 0 running, allow time for it to initialise other threads...\n");
        sleep_ms(1000);
    }
    if (!read_thread_info(0, halt_threads)) {
        return failed("initialise threads");
    }
    if (!dynamic_coremem_check(0)) {
        return failed("identify Core Memories");
    }
    return true;
}

// Both branches wait before the status is read: 10 ms after a soft reset, or 250 ms between the
// two system reset calls and then a time taken from the settings.
std::uint8_t pyrn_core::reset_target(bool soft) {
    const korva_core_settings s = settings();
    if (soft) {
        log(server_log_level::warning, "reset_target", " Resetting Single PYRN only\n");
        if (comms_->simple_action(0, comms_action::has_zeljtag_v12_min)) {
            comms_->assert_reset(comms_reset::soft, true);
        } else {
            // Without that action in the comms layer, the reset is requested by writing 1 to a
            // register over the chain.
            write_chain_word(pyrn_soft_reset_address, 1);
        }
        sleep_ms(10);
    } else {
        comms_->assert_reset(comms_reset::system, false);
        sleep_ms(250);
        comms_->assert_reset(comms_reset::system, true);
        sleep_ms(korva_post_reset_wait_ms(s));
    }
    // Set before the update, so that the status code already knows of the reset when it looks at
    // the core.
    status_->set_reset_expected(true);
    return status_->update_status(true, false);
}

// ---------------------------------------------------------------------------------------------
// The core factory

std::shared_ptr<core> make_korva_2_0_core(const core_model_request& request) {
    return make<korva_2_0_core>(request);
}

std::shared_ptr<core> make_zib_core(const core_model_request& request) {
    return make<zib_core>(request);
}

std::shared_ptr<core> make_pyrn_core(const core_model_request& request) {
    return make<pyrn_core>(request);
}

// The factory gets plain function pointers, so a maker can use nothing but the request it is
// handed.
void register_korva_core_models() {
    set_core_model_factory(core_model::korva_2_0, &make_korva_2_0_core);
    set_core_model_factory(core_model::zib, &make_zib_core);
    set_core_model_factory(core_model::pyrn, &make_pyrn_core);
}

} // namespace korva
