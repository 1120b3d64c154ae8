/*
 * Supplies the rig options and cache geometry for the memory tests, and binds address regions of
 * the memory types to the memory_korva accessors that serve them.
 */
#include "cores/korva/tests/support/rig_memory.h"

namespace korva_test {

rig_options memory_rig_options(front_end via, unsigned threads) {
    rig_options o;
    o.via = via;
    o.threads = threads;
    o.fast_select = false;
    return o;
}

korva::memory_description cache_geometry() {
    korva::memory_description d;
    d.icache_size = 16384;
    d.dcache_size = 16384;
    // With 4 ways, 16384 / (32 * 4) gives 128 sets per cache; the cache tests compute line numbers
    // from that.
    d.line_size = 32;
    d.cache_ways = 4;
    return d;
}

void rig_memory::build() {
    using m = memory_korva;
    for (std::uint8_t type = 0; type < 3; ++type) {
        map_.add_descriptor(type, region(0, 0, &m::read_comms, &m::write_comms, "default"));
    }
    map_.add_descriptor(
        0, region(0, 0x00200000u, &m::read_invalid, &m::write_ignored, "Invalid region 1"));
    for (std::uint32_t t = 0; t < 4; ++t) {
        // Thread 3, for example, gets the eight bytes from 0x04803000. Reads use the plain comms
        // path; just the writes need the thread-enable handling.
        const std::uint32_t a = 0x04800000u + 0x1000u * t;
        map_.add_descriptor(0, region(a, a + 8, &m::read_comms, &m::write_thread_enable, "CT0"));
    }
    for (std::uint8_t type = 0; type < 2; ++type) {
        map_.add_descriptor(type, unit_region(0x80000000u, 0x80010000u, &m::read_mcm, &m::write_mcm,
                                              16, "Core Memory"));
    }
    map_.add_descriptor(0, region(0x87FFFF00u, 0x87FFFF80u, &m::read_special_debug,
                                  &m::write_special_debug, "debug window"));
    for (std::uint8_t type = 4; type < 8; ++type) {
        // The type number is passed on as the unit number, so type 5 reaches unit 5.
        map_.add_descriptor(
            type, unit_region(0, 0, &m::read_core_unit, &m::write_core_unit, type, "DSP Ram"));
    }
}

} // namespace korva_test
