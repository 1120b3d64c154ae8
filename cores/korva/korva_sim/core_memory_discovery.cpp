/*
 * Finds a core's code and data memories by writing patterns through a word accessor and seeing
 * which read back, then registers them in the memory map. For each base,
 * register_core_memory_units has discover_core_units count the units that answer, and
 * find_core_memory_end size each by where its addresses wrap. The list, in ascending addresses,
 * goes to register_units, which repeats it across the base's 32 MiB area and cuts each copy out of
 * a shared invalid range. What is left of that range is registered last. Probing overwrites live
 * words, so saves come before writes and restores after the reads.
 */
#include "cores/korva/korva_sim/core_memory_discovery.h"

#include "cores/framework/memory/accessor.h"
#include "cores/korva/korva_sim/memory_types.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/logger.h"
#include "foundation/text/strings.h"

#include <array>
#include <cstring>
#include <string>

namespace korva_sim {

namespace {

constexpr int error = zel::log_level::error;

constexpr std::uint8_t data_tag_ram = 10;
constexpr std::uint32_t tag_marker = 0x030B1EFEu;
constexpr std::uint32_t tag_marker_next = 0x030B1EFFu;
constexpr std::uint32_t presence_value = 0x0B0B0000u;
// The presence pattern of the eighth unit, 0x0B0B0080, which is the last one written.
constexpr std::uint32_t last_presence_value = presence_value | 0x80u;
// Differs from every step pattern (0x0B0B0001 to 0x0B0B0800), so a step that reads it has landed
// on word 0.
constexpr std::uint32_t wrap_pattern = 0x0B0BFFFFu;
constexpr std::uint32_t units_per_base = 8;
// Twelve doublings from 512 bytes put the last probe at 0x100000, 1 MiB.
constexpr int size_steps = 12;
constexpr std::uint32_t first_step = 512;
// Both a 512-byte result and the 0 that stands for "no size" fall below this, and either rejects
// the unit.
constexpr std::uint32_t smallest_unit = 1024;
// Word index pairs compared per step of a ROM: k = 0, 7, ..., 133.
constexpr std::uint32_t rom_pairs = 20;
constexpr std::uint32_t rom_pair_stride = 7;
constexpr std::uint32_t code_start = 0x80000000u;
constexpr std::uint32_t data_start = 0x82000000u;
constexpr std::uint32_t core_memory_end = 0x84000000u;
constexpr std::uint32_t largest_window = 0x2000000u;

constexpr char detecting_format[] = "Detecting Number Of Devices For Base Unit 0x%02x";
constexpr char saving_format[] = "Saving first index of units [0x%02x, 0x%02x)";
constexpr char writing_format[] = "Writing test values into first index of units [0x%02x, 0x%02x)";
constexpr char reading_text[] = "Reading the values back out again:";
constexpr char tag_overwritten_format[] =
    "DCache exists, but DCTag overwritten (wrote 0x%08x, read 0x%08x)";
constexpr char unit_format[] = "   Unit 0x%02x = 0x%08x test_value was 0x%08x";
constexpr char putting_back_text[] = "Putting back saved_values for all memories found";
constexpr char unidentified_format[] = "Unable to identify core mem size for unit 0x%02x";
constexpr char result_format[] = "Algorithm result : %s Core %s Memories.";
constexpr char unit_range_format[] = "[0x%08x, 0x%08x) Size = %s";
constexpr char writing_device_format[] = "Writing test values to device %d";
constexpr char writing_value_format[] = "Writing value 0x%08x to 0x%08x of unit 0x%02x";
constexpr char starting_format[] = "Starting algorithm to look for end of core memory on device %d";
constexpr char false_wrap_format[] = " false 'wrap' at %s, difference at offset %d";
constexpr char wrapping_text[] = "Wrapping at size ";
constexpr char valid_size_text[] = "  valid size ";
constexpr char mismatch_format[] = "Read 0x%08x from 0x%08x of device 0x%02x expecting 0x%08x->%s";
constexpr char ram_bad_format[] =
    "Bad discovery algorithm, end already found!\n       index = %d, value - 0x%08x";
constexpr char no_size_format[] = "Unable to calculate the size of core memory 0x%02x";
constexpr char invalid_name[] = "Invalid Core Memory";
constexpr char failed_format[] = "Core memory discovery of base unit 0x%02x failed: %s";

// Bytes become a word in host order, the same way discovery_write_word takes them apart, so a
// pattern that was stored compares equal on reading.
std::uint32_t discovery_read_word(memory::basic_accessor& words, std::uint8_t unit,
                                  std::uint32_t address) {
    std::uint8_t bytes[4] = {};
    memory::request r(0, zel::make_range32(address, sizeof bytes), bytes, unit);
    r.width = sizeof bytes;
    words.read(r);
    std::uint32_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

void discovery_write_word(memory::basic_accessor& words, std::uint8_t unit, std::uint32_t address,
                          std::uint32_t value) {
    std::uint8_t bytes[4];
    std::memcpy(bytes, &value, sizeof bytes);
    const memory::request r(0, zel::make_range32(address, sizeof bytes), bytes, unit);
    words.write(r);
}

std::uint32_t step_address(int i) {
    return first_step << i;
}

std::uint32_t step_pattern(int i) {
    return presence_value + (1u << i);
}

// The ROM search: the first step whose probed words all equal those one step up is where the
// unit wraps.
int rom_good_steps(zel::logger& log, memory::basic_accessor& words, std::uint8_t unit,
                   const std::array<std::uint32_t, size_steps>& kept, bool& found) {
    int good = 0;
    found = false;
    for (int i = 0; i + 1 < size_steps; ++i) {
        // A cheap test before up to 40 more reads: at the wrap both step addresses fall on word 0,
        // so unequal kept words already rule this step out.
        if (kept[i] == kept[i + 1]) {
            std::uint32_t equal = 0;
            std::uint32_t first_difference = 0;
            bool differs = false;
            for (std::uint32_t k = 0; k < rom_pairs * rom_pair_stride; k += rom_pair_stride) {
                // Word indexes, times 4 for bytes. For i = 3 the pairs start at 4096 and 8192; in
                // a 4 KiB ROM both are word 0, all 20 pairs match and the search ends with good at
                // 3.
                const std::uint32_t low = discovery_read_word(words, unit, 4 * ((128u << i) + k));
                const std::uint32_t high = discovery_read_word(words, unit, 4 * ((256u << i) + k));
                if (low != high) {
                    differs = true;
                    first_difference = k;
                    break;
                }
                ++equal;
            }
            if (!differs && equal == rom_pairs) {
                // Larger steps alias the same words: the search ends here.
                log.info(wrapping_text + zel::size_text(step_address(i)));
                found = true;
                break;
            }
            log.info(zel::format_text(false_wrap_format, zel::size_text(1024u << i).c_str(),
                                      static_cast<int>(first_difference)));
        }
        // Also reached after a false wrap, where the two step words happened to match but a probed
        // pair differed.
        ++good;
        log.info(valid_size_text + zel::size_text(step_address(i + 1)));
    }
    return good;
}

// The RAM search: patterns read back up to the first that reads word 0's pattern or garbage.
// Answers the good steps, or -1 when not even the first step tells anything.
int ram_good_steps(zel::logger& log, std::uint8_t unit,
                   const std::array<std::uint32_t, size_steps>& read_back) {
    // In a 4 KiB unit, steps 0 to 2 (512, 1024, 2048) return their own patterns and step 3, at
    // 4096, returns word 0's. That leaves good at 3, and the caller computes 512 << 3 = 4096. If
    // all twelve steps hold, good is 12 and the size 2 MiB.
    int good = 0;
    bool ended = false;
    bool wrapped = false;
    for (int i = 0; i < size_steps; ++i) {
        const std::uint32_t value = read_back[i];
        if (value == step_pattern(i)) {
            if (ended) {
                // A match beyond the end does not extend the size; it is only logged.
                log.info(zel::format_text(ram_bad_format, i, value));
                continue;
            }
            ++good;
            log.info(valid_size_text + zel::size_text(step_address(i + 1)));
            continue;
        }
        if (ended) {
            continue;
        }
        ended = true;
        wrapped = value == wrap_pattern;
        log.info(zel::format_text(mismatch_format, value, step_address(i), unit, step_pattern(i),
                                  wrapped ? " Wrapped" : " Garbage") +
                 zel::format_text(" after size %d", static_cast<int>(first_step << good)) +
                 " MISMATCH");
    }
    // Garbage at step 0 gives -1, but a wrap there gives 0, a 512-byte unit. Garbage after at
    // least one good step counts as the end, just like a wrap.
    return good == 0 && ended && !wrapped ? -1 : good;
}

// Takes ranges out of the invalid core memory and registers what is left of it.
class invalid_core_memory {
public:
    // Ranges are half-open, so one that merely touches a free range leaves it whole. Taking from
    // the middle splits it: removing [0x80010000, 0x80020000) from the initial range leaves a
    // piece on each side.
    void take(std::uint32_t start, std::uint32_t end) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> left;
        for (const auto& [s, e] : free_) {
            if (end <= s || e <= start) {
                left.emplace_back(s, e);
                continue;
            }
            if (s < start) {
                left.emplace_back(s, start);
            }
            if (end < e) {
                left.emplace_back(end, e);
            }
        }
        free_ = std::move(left);
    }
    void register_rest(memory::registrar& registrar) const {
        for (const auto& [s, e] : free_) {
            registrar.add_descriptor(plain_memory, memory::descriptor(zel::make_range32(s, e - s),
                                                                      nullptr, invalid_name, true));
        }
    }

private:
    std::vector<std::pair<std::uint32_t, std::uint32_t>> free_{{code_start, core_memory_end}};
};

// Smallest power of two not below the span: 0x18000 gives 0x20000. A span above 0x80000000 shifts
// the bit out and gives 0, on which register_units gives up.
std::uint32_t window_of(std::uint32_t span) {
    std::uint32_t window = 1;
    while (window < span && window != 0) {
        window <<= 1;
    }
    return window;
}

void register_units(const core_memory_port& port, memory::registrar& registrar,
                    const std::vector<core_memory_unit>& units, const char* kind_name,
                    invalid_core_memory& invalid) {
    if (units.empty()) {
        return;
    }
    // Relies on the units being in ascending address order. Alignment gaps between them count as
    // part of the span.
    const std::uint32_t span = units.back().address + units.back().size - units.front().address;
    const std::uint32_t window = window_of(span);
    if (window == 0) {
        return;
    }
    // One descriptor per unit and copy: a window of 0x20000 fits 256 times into the 32 MiB area.
    registrar.reserve(plain_memory, units.size() * (largest_window / window));
    std::vector<std::string> names(units.size());
    for (std::uint32_t offset = 0; offset < largest_window; offset += window) {
        for (std::size_t n = 0; n < units.size(); ++n) {
            const core_memory_unit& u = units[n];
            // The first pass builds the names and registers each unit's direct region once; the
            // repeats add mapped descriptors only.
            if (offset == 0) {
                names[n] = zel::format_text("%s 0x%02x %s", kind_name, u.unit,
                                            zel::size_text(u.size).c_str());
                simulator::mcm_region direct;
                direct.registers = port.registers;
                direct.wait_for_idle = port.wait_for_idle;
                direct.memory_type = u.unit;
                direct.name = names[n] + " direct access";
                direct.end = u.size;
                port.port.register_region(registrar, port.target, direct);
            } else if (offset == window) {
                // Appended on the second pass alone; later passes reuse the longer name.
                names[n] += " wrapped every " + zel::size_text(window);
            }
            const std::uint32_t start = u.address + offset;
            registrar.add_descriptor(
                plain_memory,
                memory::descriptor(zel::make_range32(start, u.size),
                                   port.port.mapped_accessor(port.target, port.registers,
                                                             port.wait_for_idle, u.unit, start),
                                   names[n], offset == 0 || offset == window));
            // Every copy is taken out, so what stays invalid is the gaps between units and the
            // unused tail of each window.
            invalid.take(start, start + u.size);
        }
    }
}

} // namespace

std::uint32_t find_core_memory_end(zel::logger& log, memory::basic_accessor& words,
                                   std::uint8_t unit, bool& is_rom) {
    log.info(zel::format_text(writing_device_format, unit));
    // Has to be read before the loop, since a step that wraps writes its pattern over word 0.
    const std::uint32_t kept_first = discovery_read_word(words, unit, 0);
    std::array<std::uint32_t, size_steps> kept{};
    for (int i = 0; i < size_steps; ++i) {
        // Saving and writing alternate, so a wrapped step may keep an earlier pattern instead of
        // the original. In a 4 KiB unit, steps 3 and 4 are both word 0, and step 4 keeps what step
        // 3 has just written.
        kept[i] = discovery_read_word(words, unit, step_address(i));
        log.info(zel::format_text(writing_value_format, step_pattern(i), step_address(i), unit));
        discovery_write_word(words, unit, step_address(i), step_pattern(i));
    }
    // Written after all the steps, so that it replaces any pattern that wrapped onto word 0 and
    // marks the wrap for the read-back.
    discovery_write_word(words, unit, 0, wrap_pattern);

    log.info(zel::format_text(starting_format, unit));
    std::array<std::uint32_t, size_steps> read_back{};
    is_rom = true;
    for (int i = 0; i < size_steps; ++i) {
        read_back[i] = discovery_read_word(words, unit, step_address(i));
        // One step that no longer reads its kept word is enough to treat the unit as RAM.
        is_rom = is_rom && read_back[i] == kept[i];
    }

    int good = 0;
    if (is_rom) {
        bool found = false;
        good = rom_good_steps(log, words, unit, kept, found);
        // No wrap within the compared steps means the size is unknown, even though every step
        // counted as good.
        if (!found) {
            good = -1;
        }
    } else {
        good = ram_good_steps(log, unit, read_back);
        // Put back in reverse, word 0 last: aliased words end with what they held.
        for (int i = size_steps - 1; i >= 0; --i) {
            discovery_write_word(words, unit, step_address(i), kept[i]);
        }
        discovery_write_word(words, unit, 0, kept_first);
    }
    if (good < 0) {
        log.info(zel::format_text(no_size_format, unit));
        return 0;
    }
    return first_step << good;
}

std::vector<core_memory_unit> discover_core_units(zel::logger& log, memory::basic_accessor& words,
                                                  std::uint8_t base) {
    log.info(zel::format_text(detecting_format, base));
    // Saved first because the markers below overwrite both words.
    const std::uint32_t saved_tag[2] = {discovery_read_word(words, data_tag_ram, 0),
                                        discovery_read_word(words, data_tag_ram, 4)};
    discovery_write_word(words, data_tag_ram, 0, tag_marker);
    // The second, different marker keeps a read that merely echoes the last write from passing as
    // the first marker.
    discovery_write_word(words, data_tag_ram, 4, tag_marker_next);
    const bool data_cache = discovery_read_word(words, data_tag_ram, 0) == tag_marker;

    const auto unit_of = [base](std::uint32_t i) { return static_cast<std::uint8_t>(base + i); };
    log.info(zel::format_text(saving_format, base, base + units_per_base));
    // All eight words are saved before any is written, so a write that reaches another unit cannot
    // spoil a saved value.
    std::array<std::uint32_t, units_per_base> saved{};
    for (std::uint32_t i = 0; i < units_per_base; ++i) {
        saved[i] = discovery_read_word(words, unit_of(i), 0);
    }
    log.info(zel::format_text(writing_format, base, base + units_per_base));
    for (std::uint32_t i = 0; i < units_per_base; ++i) {
        // One bit per unit tells which write a word came from: the fourth unit gets 0x0B0B0008.
        discovery_write_word(words, unit_of(i), 0, presence_value | (1u << i));
    }

    log.info(reading_text);
    std::uint32_t count = 0;
    const std::uint32_t tag_now =
        data_cache ? discovery_read_word(words, data_tag_ram, 0) : tag_marker;
    // A changed tag means the unit writes reached the tag RAM, so none of the units is counted.
    // Without a working tag RAM, tag_now is preset to the marker and this test passes.
    if (tag_now != tag_marker) {
        log.info(zel::format_text(tag_overwritten_format, tag_marker, tag_now));
    } else {
        bool ended = false;
        for (std::uint32_t i = 0; i < units_per_base; ++i) {
            const std::uint32_t test = presence_value | (1u << i);
            const std::uint32_t value = discovery_read_word(words, unit_of(i), 0);
            const char* verdict = "Garbage";
            if (!ended && value == test) {
                verdict = "Exists";
                ++count;
            } else if (!ended) {
                // Only an unbroken run from the base counts; units after the first mismatch are
                // logged as garbage whatever they hold.
                ended = true;
                // A unit holding the eighth unit's pattern did store a word, though a later write
                // replaced its own. It still counts, as the last one: if the third unit reads
                // 0x0B0B0080, count ends at 3.
                if (value == last_presence_value) {
                    verdict = "Exists but overwritten";
                    ++count;
                }
            }
            log.info(zel::format_text(unit_format, unit_of(i), value, test));
            log.info(std::string("      ") + verdict);
        }
    }

    log.info(putting_back_text);
    // Done before sizing starts, and skipped if the marker never read back.
    if (data_cache) {
        discovery_write_word(words, data_tag_ram, 0, saved_tag[0]);
        discovery_write_word(words, data_tag_ram, 4, saved_tag[1]);
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        discovery_write_word(words, unit_of(i), 0, saved[i]);
    }

    std::vector<core_memory_unit> found;
    std::uint32_t address = base == core_code_base_unit ? code_start : data_start;
    for (std::uint32_t i = 0; i < count; ++i) {
        bool is_rom = false;
        const std::uint32_t size = find_core_memory_end(log, words, unit_of(i), is_rom);
        // Stops the list here, since later addresses depend on this size. It also keeps a size of
        // 0 out of the modulo below.
        if (size < smallest_unit) {
            log.log(error, std::string(), zel::format_text(unidentified_format, unit_of(i)));
            break;
        }
        // Each unit starts on a multiple of its own size: a 64 KiB unit after a 32 KiB one at
        // 0x80000000 moves from 0x80008000 to 0x80010000, leaving a gap that stays invalid.
        if (address % size != 0) {
            address = (address / size + 1) * size;
        }
        found.push_back({address, size, unit_of(i)});
        address += size;
    }

    log.info(zel::format_text(result_format, std::to_string(found.size()).c_str(),
                              base == core_code_base_unit ? "Code" : "Data"));
    for (const core_memory_unit& u : found) {
        log.info(zel::format_text(unit_range_format, u.address, u.address + u.size,
                                  zel::size_text(u.size).c_str()));
    }
    return found;
}

void register_core_memory_units(const core_memory_port& port, memory::registrar& registrar) {
    // Shared by both bases, so it must outlive the loop.
    invalid_core_memory invalid;
    const auto words = port.port.accessor(port.target, port.registers, port.wait_for_idle);
    for (const auto& [base, kind_name] :
         {std::pair<std::uint8_t, const char*>{core_code_base_unit, "core code"},
          {core_data_base_unit, "core data"}}) {
        std::vector<core_memory_unit> units;
        // Caught per base, so a failure on the code units still lets the data units be tried. The
        // empty list makes register_units return at once and the base's whole area stays invalid.
        try {
            units = discover_core_units(port.log, *words, base);
        } catch (const exceptions::base_exception& e) {
            // A port that does not answer leaves the base without units; the core stays usable.
            port.log.log(error, std::string(), zel::format_text(failed_format, base, e.what()));
        }
        register_units(port, registrar, units, kind_name, invalid);
    }
    // Must follow both bases, or ranges that hold real units would be registered as invalid.
    invalid.register_rest(registrar);
}

} // namespace korva_sim
