#include "cpu_profiles.h"

#include <stdexcept>
#include <unicorn/unicorn.h>

namespace xq_testing {

namespace {

// One core in big-endian form; the little-endian one differs in Config0.BE only.
cpu_profile big_endian_profile(std::string name, int model, unsigned release, std::uint32_t prid,
                               std::array<std::uint32_t, 6> config,
                               cache_register_set cache_registers) {
    cpu_profile profile;
    profile.name = std::move(name);
    profile.unicorn_model = model;
    profile.byte_order = cpu_byte_order::big;
    profile.release = release;
    profile.prid = prid;
    profile.config = config;
    profile.has_tlb = cp0_config::config0_mt(config[0]) == 1;
    // A cache is there when its line size field (IL, DL) is not 0.
    profile.has_caches = ((config[1] >> 19) & 7u) != 0 || ((config[1] >> 10) & 7u) != 0;
    profile.has_micromips = cp0_config::config3_isa(config[3]) != 0;
    profile.has_msa = (config[3] & cp0_config::config3_msap) != 0;
    profile.has_fpu = (config[1] & cp0_config::config1_fp) != 0;
    profile.cache_registers = cache_registers;
    profile.nanomips = cp0_config::is_nanomips(config[0], config[3]);
    return profile;
}

std::vector<cpu_profile> make_profiles() {
    const std::vector<cpu_profile> big = {
        // Release 2, TLB, 64 KiB 4-way caches, FPU.
        big_endian_profile("24Kf", UC_CPU_MIPS32_24KF, 2, 0x00019300,
                           {0x80008482, 0x9e190c8f, 0x80000000, 0x00000000, 0, 0},
                           cache_registers_l1_lo),
        // microMIPS beside MIPS32 (MIPS32 at reset), fixed-mapping MMU, no caches, no FPU.
        big_endian_profile("M14K", UC_CPU_MIPS32_M14K, 2, 0x00019b00,
                           {0xa4008582, 0x8000000a, 0x80000000, 0x00008020, 0, 0},
                           cache_registers_none),
        // Release 5, TLB, caches, FPU, MSA.
        big_endian_profile("P5600", UC_CPU_MIPS32_P5600, 5, 0x0001a800,
                           {0x80048482, 0xfea3519b, 0x80000000, 0x9e0030a0, 0xc01c0000, 0x10000038},
                           cache_registers_l1_lo),
    };
    std::vector<cpu_profile> all;
    for (const cpu_profile& profile : big) {
        all.push_back(profile);
        cpu_profile little = profile;
        little.byte_order = cpu_byte_order::little;
        little.config[0] &= ~cp0_config::config0_be;
        all.push_back(little);
    }
    // The PIC32 microcontrollers: the microMIPS core's words, little-endian only.
    for (const auto& [name, family] :
         {std::pair{"PIC32MX", pic32_family::mx}, std::pair{"PIC32MZ", pic32_family::mz}}) {
        cpu_profile pic32 = big[1];
        pic32.name = name;
        pic32.byte_order = cpu_byte_order::little;
        pic32.config[0] &= ~cp0_config::config0_be;
        pic32.pic32 = family;
        all.push_back(pic32);
    }
    return all;
}

std::vector<cpu_profile> make_nanomips_profiles() {
    // Release 6 nanoMIPS, TLB, caches, no FPU; Config3 has TL, CDMM and the DSP ASE, and no
    // ITL.
    const cpu_profile big =
        big_endian_profile("I7200", UC_CPU_MIPS32_I7200, 6, 0x00010000,
                           {0x80048882, 0x9ea35192, 0x80000000, 0xa60d7e2d, 0xc0fc0000, 0x00000030},
                           cache_registers_l1_lo);
    cpu_profile little = big;
    little.byte_order = cpu_byte_order::little;
    little.config[0] &= ~cp0_config::config0_be;
    // The same core reporting the nanoMIPS subset (Config5 bit 21): debug tools then decode only
    // the subset's instructions. Its code is listed and its registers read; it runs as the I7200.
    std::vector<cpu_profile> profiles = {big, little};
    for (const cpu_profile& full : {big, little}) {
        cpu_profile subset = full;
        subset.name = "I7200-subset";
        subset.config[5] |= cp0_config::config5_nanomips_subset;
        profiles.push_back(subset);
    }
    return profiles;
}

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

} // namespace

std::string cpu_profile::description() const {
    return name + (byte_order == cpu_byte_order::big ? " (big-endian)" : " (little-endian)");
}

const std::vector<cpu_profile>& cpu_profiles() {
    static const std::vector<cpu_profile> profiles = make_profiles();
    return profiles;
}

const std::vector<cpu_profile>& nanomips_cpu_profiles() {
    static const std::vector<cpu_profile> profiles = make_nanomips_profiles();
    return profiles;
}

const cpu_profile& find_cpu_profile(std::string_view name, cpu_byte_order byte_order) {
    std::string known;
    for (const std::vector<cpu_profile>* list : {&cpu_profiles(), &nanomips_cpu_profiles()}) {
        for (const cpu_profile& profile : *list) {
            if (same_name(profile.name, name) && profile.byte_order == byte_order)
                return profile;
            if (profile.byte_order == cpu_byte_order::big || profile.pic32)
                known += (known.empty() ? "" : ", ") + profile.name;
        }
    }
    throw std::invalid_argument("unknown MIPS core \"" + std::string(name) + "\" (known: " + known +
                                ")");
}

} // namespace xq_testing
