#pragma once

// The description of one Korva-family core (Korva, Pyrn, Kuz, Zib or Zov) made from five words
// read from the core itself or from the probe's core table: its identity word, revision word,
// two configuration words and its hardware thread count. Everything else (name, register-file
// sizes, FPU and DSP features, breakpoint resources) is derived from them; every derivation is
// defined for words left 0 because they were not read.

#include "library/core_scan_entry.h"
#include "targets/cpu_info.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace targets {
namespace korva {

// Where the words live in the core's control space.
constexpr std::uint32_t id_word_address = 0x04800000;
constexpr std::uint32_t revision_word_address = 0x04830000;
constexpr std::uint32_t config_word_address = 0x04831000;
constexpr std::uint32_t config2_word_address = 0x04831020;
// The control words of threads 1 to 3; a zero word ends the threads.
constexpr std::uint32_t thread_word_addresses[] = {0x04801000, 0x04802000, 0x04803000};

// The register files and DSP kind of one core kind (bits 12-15 of the identity word).
struct CoreKind {
    std::uint32_t dsp_kind;
    std::uint32_t local_data_registers;
    // Added to the local data registers of a DSP kind 2 core with its full DSP or extension.
    std::uint32_t extra_data_registers;
    std::uint32_t local_address_registers;
    std::uint32_t float_registers;
};
extern const CoreKind KorvaCoreKindTable[16];

class config : public cpu_info {
public:
    config(std::uint32_t id_word, std::uint32_t revision_word, std::uint32_t config_word,
           std::uint32_t config2_word, std::uint32_t thread_count);

    // "PYRN-", "KUZ-", "ZIB-", "KORVA-" or "ZOV-" and the version: major, minor and revision
    // digits, "-" and the build ("ZOV-213-5").
    std::string name() const override;
    bool is_big_endian() const override { return false; }
    // The Korva register naming.
    std::uint32_t architecture() const override { return targets::architecture::korva; }
    std::uint32_t num_vpe() const override { return thread_count_; }
    property_list properties() const override;
    boost::shared_ptr<cpu_info> clone() const override;
    void read_configuration(accessor&) override {}
    bool is_valid() const override { return id_word_ != 0; }
    std::uint32_t address_width() const override { return 32; }

    // Each thread's copy of a description gets that thread's identity word.
    void set_id_word(std::uint32_t word) noexcept { id_word_ = word; }

    std::uint32_t id_word() const noexcept { return id_word_; }
    std::uint32_t revision_word() const noexcept { return revision_word_; }
    std::uint32_t config_word() const noexcept { return config_word_; }
    std::uint32_t config2_word() const noexcept { return config2_word_; }
    std::uint32_t thread_count() const noexcept { return thread_count_; }

    std::uint32_t major_version() const noexcept { return id_word_ >> 24; }
    std::uint32_t minor_version() const noexcept { return (id_word_ >> 16) & 0xFF; }
    std::uint32_t core_kind() const noexcept { return (id_word_ >> 12) & 0xF; }
    bool is_pyrn() const noexcept { return (id_word_ & 0x800) != 0; }
    std::uint32_t core_id() const noexcept { return (config_word_ >> 16) & 0xFF; }
    std::uint32_t group_id() const noexcept { return config_word_ >> 24; }
    std::uint32_t revision() const;
    std::uint32_t build() const;

    // The configuration word exists on cores of major version 2 and later that are no Pyrn.
    bool has_extended_config() const;
    // The second configuration word exists on those of group 20.
    bool has_config2() const;
    bool has_dsp_extension() const;
    bool has_fpu() const;
    bool has_dsp() const;
    bool has_dsp_full() const;
    bool has_real_time_trace() const;

    std::uint32_t local_data_registers() const;
    std::uint32_t local_address_registers() const;
    std::uint32_t global_data_registers() const;
    std::uint32_t global_address_registers() const;
    std::uint32_t global_accumulators() const;
    std::uint32_t float_registers() const;
    std::uint32_t double_registers() const;
    std::uint32_t fpu_accumulators() const;
    std::uint32_t code_breakpoints() const;
    std::uint32_t data_breakpoints() const;

private:
    const CoreKind& kind() const { return KorvaCoreKindTable[core_kind()]; }

    std::uint32_t id_word_;
    std::uint32_t revision_word_;
    std::uint32_t config_word_;
    std::uint32_t config2_word_;
    std::uint32_t thread_count_;
};

} // namespace korva
} // namespace targets

// Reads the identity word and, unless the core is a Pyrn, the revision word through the
// accessor, then continues as MakeKorvaConfig. Failed reads propagate; nothing is made then.
boost::shared_ptr<targets::korva::config>
MakeKorvaConfigFromTarget(targets::memory_accessor& target);

// Reads the configuration words the identity word says the core has, and counts its threads
// by the thread control words.
boost::shared_ptr<targets::korva::config> MakeKorvaConfig(std::uint32_t id_word,
                                                          std::uint32_t revision_word,
                                                          targets::memory_accessor& target);

// From a probe's core-table entry, without reading the target: the threads are the entry's
// thread words that are not the missing-thread mark.
boost::shared_ptr<targets::korva::config> MakeKorvaConfigFromCoreTable(const CoreScanEntry& entry);
