/*
 * Copies a chain table descriptor into the plain description the Korva models read, replacing only
 * some missing values, and answers thread queries by counting the real capability codes.
 */
#include "cores/korva/korva_description.h"

#include "jtag/chain/chain_table.h"

#include <algorithm>

namespace korva {

unsigned description::thread_count() const {
    unsigned count = 0;
    for (const std::uint32_t code : thread_codes) {
        if (code != thread_code::none && code != tdd::not_given) {
            ++count;
        }
    }
    return std::min(count, max_threads);
}

std::uint32_t description::code_of(unsigned thread) const {
    // The count doubles as the index limit, so real codes must fill the front of the list: with
    // codes 12, 0 and 0x99, thread 1 answers 0 and thread 2 answers none.
    if (thread >= thread_count() || thread >= thread_codes.size()) {
        return thread_code::none;
    }
    return thread_codes[thread];
}

description description_of(const tdd::korva_core& core) {
    description d;
    d.kind = core.core_zel_id;
    d.port_diagnostics = core.extra_poll_on_read != 0;
    d.negotiate_lock2 = core.corereg_arbitrate != 0;
    d.use_interlock = core.corereg_interlock != 0;
    d.trace_enable = core.trace_version;
    // A base of zero keeps the default, 0x04800000.
    if (core.korva_core_base != 0) {
        d.register_base = core.korva_core_base;
    }
    d.thread_codes = core.thread_type;
    d.extended_data_registers = core.global_data_registers;
    d.extended_address_registers = core.global_address_registers;
    d.fpu = core.fpu_type != 0;
    d.dsp_variant = core.dsp_type;
    d.icache_size = core.icache_size;
    d.dcache_size = core.dcache_size;
    // Ways and line size become 0 when not given, while the cache sizes above pass through
    // unchanged.
    d.cache_ways = core.cache_ways == tdd::not_given ? 0 : core.cache_ways;
    d.cache_line_size = core.cache_line_size == tdd::not_given ? 0 : core.cache_line_size;
    d.code_memory_sizes = core.core_code_mem_size;
    d.data_memory_sizes = core.core_data_mem_size;
    return d;
}

} // namespace korva
