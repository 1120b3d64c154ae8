// The configuration of a MIPS thread behind a gdbserver, which no probe can read: the registers
// its target description lists (or, without one, the layout a gdbserver's all-registers reply
// has by convention), the byte order and target type the user chose, and the configuration
// registers the gdbserver lets it read.

#include "debug/threads/mips/mips_gdbserver_configuration.h"

#include "debug/comms/remote_comms.h"
#include "debug/threads/generic_thread.h"
#include "foundation/log/logger.h"
#include "targets/abi.h"
#include "targets/mips_register_naming.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace {

using description_map = std::map<std::uint32_t, targets::gdb_register_description>;

const char* const kCpuFeature = "org.gnu.gdb.mips.cpu";
const char* const kCp0Feature = "org.gnu.gdb.mips.cp0";
const char* const kEndianSetting = "endian";
const char* const kTargetTypeSetting = "default-target-type";
const char* const kEndianMismatch =
    "Endian bit in config register is not consistent with user-specified endian";

// Thread register numbers.
constexpr std::uint32_t kFpr0 = 32;
constexpr std::uint32_t kFpr31 = 63;
constexpr std::uint32_t kHi = 64;
constexpr std::uint32_t kLo = 65;
constexpr std::uint32_t kPc = 66;
constexpr std::uint32_t kFir = 67;
constexpr std::uint32_t kFccr = 68;
constexpr std::uint32_t kFexr = 69;
constexpr std::uint32_t kFenr = 70;
constexpr std::uint32_t kFcsr = 71;
constexpr std::uint32_t kBadVAddr = 80;
constexpr std::uint32_t kStatus = 84;
constexpr std::uint32_t kCause = 85;
constexpr std::uint32_t kPrid = 87;
constexpr std::uint32_t kConfig0 = 88;
constexpr std::uint32_t kDspFirst = 328;
// Offsets from a register's 32-bit number to its 64-bit and 128-bit numbers. The second
// floating-point register is 33 at 32 bits, 33 + 303 = 336 at 64 bits and 33 + 335 = 368 at 128
// bits.
constexpr std::uint32_t kFpr64Offset = 303;
constexpr std::uint32_t kFpr64First = kFpr0 + kFpr64Offset;
constexpr std::uint32_t kVectorOffset = 335;
constexpr std::uint32_t kVectorFirst = kFpr0 + kVectorOffset;
// Config1 to Config5 and Config7.
constexpr std::uint32_t kConfigRegisters[] = {120, 152, 184, 216, 248};
constexpr std::uint32_t kConfig7 = 312;

// The top bit of a Config register says that the next one is present.
constexpr std::uint32_t kConfigMore = 0x80000000;
constexpr std::uint32_t kConfig0Be = 0x8000;
// The architecture release field of Config0: 0x800 stands for release 6, 0x400 for the releases
// from 2 up to it.
constexpr std::uint32_t kConfig0Ar2 = 0x800;
constexpr std::uint32_t kConfig0Ar1 = 0x400;
constexpr std::uint32_t kConfig0At2 = 0x4000;
constexpr std::uint32_t kConfig1Mips16 = 0x4;
constexpr std::uint32_t kConfig1Fp = 0x1;
constexpr std::uint32_t kConfig3MicroMips = 0x8000;
constexpr std::uint32_t kConfig3Dsp = 0x400;
constexpr std::uint32_t kConfig3Dsp2 = 0x800;
constexpr std::uint32_t kFirF64 = 0x400000;
constexpr std::uint32_t kConfig5MsaEn = 0x8000000;

// The characters are taken as unsigned because std::tolower is undefined for negative values other
// than EOF.
std::string Lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Returns a pointer into the map, or null when the setting is absent, so the result must not
// outlive the options.
const std::string* Setting(const Nail::OptionMap& options, const char* name) {
    const auto found = options.find(name);
    return found != options.end() ? &found->second : nullptr;
}

// A MIPS configuration that came from a gdbserver, with the registers it offers.
class config_gdbserver : public targets::mips::config {
public:
    config_gdbserver(std::uint32_t prid, std::uint32_t status,
                     const std::vector<std::uint32_t>& configs, std::string display,
                     std::string endian, std::string cp0, std::string fpu)
        : config(prid, status, 0xFFFFFFFFu, configs), display_(std::move(display)),
          endian_(std::move(endian)), cp0_(std::move(cp0)), fpu_(std::move(fpu)) {}

    std::string name() const override { return display_; }
    // Copies the derived type, so a clone keeps the display name, byte order and register lists.
    boost::shared_ptr<targets::cpu_info> clone() const override {
        return boost::make_shared<config_gdbserver>(*this);
    }
    bool is_gdbserver() const override { return true; }
    std::string supported_cp0_regs() const override { return cp0_; }
    std::string extra_fpu_regs() const override { return fpu_; }
    const std::string& endian() const { return endian_; }

private:
    std::string display_;
    std::string endian_;
    std::string cp0_;
    std::string fpu_;
};

// The facts the register descriptions settle.
struct described {
    // Keyed by thread register number. Each entry holds a type name, the gdbserver's register
    // number, the width in bits and the byte offset in the all-registers reply.
    description_map map;
    std::string cp0;
    bool thirtyTwoBit = true;
    std::uint32_t fpuWidth = 32;
    bool fpu = false;
    bool msa = false;
    bool dsp1 = false;
    bool dsp2 = false;
};

// Turns a register name from a description into a thread register number. An unknown name makes
// register_index throw, which becomes found = false; the 0 returned then must not be used, since 0
// is also a real register number.
std::uint32_t NumberOf(const std::string& name, std::uint32_t bits, bool& found) {
    const targets::abi::type scheme = bits == 32 ? targets::abi::numeric : targets::abi::numeric64;
    // These four names are looked up with a leading i, so "taglo" becomes "itaglo".
    const bool cacheTag =
        name == "datahi" || name == "datalo" || name == "taghi" || name == "taglo";
    found = false;
    try {
        std::uint32_t number = targets::mips::register_index(scheme, cacheTag ? "i" + name : name);
        // Only numbers 32 to 63 move with the width. A floating-point register that is neither 64
        // nor 128 bits wide keeps its 32-bit number.
        if (number >= kFpr0 && number <= kFpr31) {
            number += bits == 64 ? kFpr64Offset : bits == 128 ? kVectorOffset : 0;
        }
        found = true;
        return number;
    } catch (const std::runtime_error&) {
        return 0;
    }
}

// Numbers the registers in the order they are listed, adds up their sizes to get the offsets, then
// derives the core's facts from which registers turned up. The features must therefore arrive in
// the gdbserver's own order.
void FromTargetDescription(const std::vector<GDB_RSPComms::TargetFeature>& features, bool release6,
                           described& out) {
    std::uint32_t number = 0;
    std::uint32_t offset = 0;
    for (const GDB_RSPComms::TargetFeature& feature : features) {
        for (const auto& [name, bits] : feature.registers) {
            bool found = false;
            const std::uint32_t thread = NumberOf(name, bits, found);
            if (found) {
                out.map[thread] = {"int", number, bits, offset};
                if (feature.name == kCp0Feature) {
                    out.cp0 += (out.cp0.empty() ? "" : " ") +
                               targets::mips::register_display_name(targets::abi::numeric, thread);
                }
            }
            // Registers with unknown names are counted too, because they still take up a number
            // and bytes in the reply. After two 32-bit registers, known or not, the next one is
            // number 2 at offset 8; skipping one would shift all that follow.
            ++number;
            offset += bits / 8;
        }
    }
    const auto has = [&](std::uint32_t n) { return out.map.count(n) != 0; };
    if (has(0)) {
        out.thirtyTwoBit = out.map[0].bit_size == 32;
    }
    // The first range present decides. When the registers are listed only at 128 bits, the
    // floating-point width counts as 64, and the msa flag below is set for just that case.
    out.fpuWidth = has(kFpr0)          ? out.map[kFpr0].bit_size
                   : has(kFpr64First)  ? out.map[kFpr64First].bit_size
                   : has(kVectorFirst) ? 64
                                       : 32;
    out.fpu = has(kFpr0) || has(kFpr64First) || has(kVectorFirst);
    out.msa = has(kVectorFirst) && !has(kFpr0) && !has(kFpr64First);
    out.dsp1 = has(kDspFirst);
    out.dsp2 = !(release6 && !has(kHi));
}

// Fills in the conventional layout: 38 registers of width bytes, 32 floating-point registers of 4
// bytes, then two control registers of width bytes. With width 4 the floating-point registers
// start at byte 152, kFcsr lies at 280 and kFir at 284; with width 8 these are 304, 432 and 440.
void ClassicLayout(std::uint32_t width, std::uint32_t replySize, described& out) {
    const std::uint32_t bits = 8 * width;
    for (std::uint32_t reg = 0; reg < 32; ++reg) {
        out.map[reg] = {"int", reg, bits, reg * width};
    }
    const std::pair<std::uint32_t, std::uint32_t> special[] = {
        {kStatus, 32}, {kLo, 33}, {kHi, 34}, {kBadVAddr, 35}, {kCause, 36}, {kPc, 37}};
    for (const auto& [reg, gdb] : special) {
        out.map[reg] = {"int", gdb, bits, gdb * width};
    }
    const std::uint32_t floats = 38 * width;
    for (std::uint32_t reg = 0; reg < 32; ++reg) {
        // Each takes 4 bytes even when width is 8, which is why the control registers start 128
        // bytes further on at both widths.
        out.map[kFpr0 + reg] = {"int", 38 + reg, 32, floats + 4 * reg};
    }
    out.map[kFcsr] = {"int", 70, bits, floats + 128};
    out.map[kFir] = {"int", 71, bits, floats + 128 + width};
    out.cp0 = "status badvaddr cause";
    out.fpuWidth = 32;
    // A reply that ends at or before the last floating-point register counts as having no
    // floating-point unit. With width 4 it must be longer than 280 bytes.
    out.fpu = floats + 128 < replySize;
}

} // namespace

namespace mips_gdbserver {

// Builds the register words in stages, later ones overriding earlier ones: the user's settings,
// the facts from the register layout, then the values the gdbserver can supply. The finished words
// yield the display text and byte order. replySize is an output for the caller and also tells
// ClassicLayout whether floating-point registers are sent.
boost::shared_ptr<targets::mips::config> BuildConfiguration(CGenericThread& thread,
                                                            GDB_RSPComms& gdb, CGenericComms& comms,
                                                            std::uint32_t& replySize) {
    const STPID& id = thread.id();
    const Nail::OptionMap& options = thread.description().options;
    replySize = gdb.ReplyBufferSize(id);

    std::string endianText;
    if (const std::string* endian = Setting(options, kEndianSetting)) {
        endianText = Lowered(*endian);
        // Keeps only the first line; without a newline, find gives npos and the whole text stays.
        endianText = endianText.substr(0, endianText.find('\n'));
    }
    // An absent or empty setting means big endian, and so does a text that contains "big"; other
    // texts mean little endian.
    const bool bigEndian = endianText.empty() || endianText.find("big") != std::string::npos;

    bool thirtyTwoBit = true;
    bool release6 = false;
    bool microMips = false;
    bool mips16 = false;
    if (const std::string* type = Setting(options, kTargetTypeSetting)) {
        const std::string text = Lowered(*type);
        if (text != "none") {
            // These are substring tests, so one text can set several flags: "micromips64r6" sets
            // microMips and release6 and clears thirtyTwoBit.
            release6 = text.find("r6") != std::string::npos;
            microMips = text.find("micromips") != std::string::npos;
            mips16 = text.find("mips16") != std::string::npos;
            thirtyTwoBit = text.find("64") == std::string::npos;
        }
    }

    std::uint32_t prid = 0;
    std::uint32_t status = 0;
    std::uint32_t fir = 0;
    std::uint32_t config7 = 0;
    // Config0 to Config5. The first five announce a successor, so the chain reaches Config5, which
    // ends it.
    std::vector<std::uint32_t> configs{kConfigMore, kConfigMore, kConfigMore,
                                       kConfigMore, kConfigMore, 0};
    // Gives Config0 the user's byte order and release; a value read from the gdbserver later
    // replaces the whole word.
    configs[0] |= (bigEndian ? kConfig0Be : 0) | (release6 ? kConfig0Ar2 : kConfig0Ar1);
    if (mips16) {
        configs[1] |= kConfig1Mips16;
    }
    if (microMips) {
        configs[3] |= kConfig3MicroMips;
    }

    described registers;
    // Set before the layout is read, so the user's choice stands when a description lacks register
    // 0. ClassicLayout never changes it.
    registers.thirtyTwoBit = thirtyTwoBit;
    const std::vector<GDB_RSPComms::TargetFeature> features = gdb.TargetDescriptionFeatures(id);
    const bool described = std::any_of(
        features.begin(), features.end(),
        [](const GDB_RSPComms::TargetFeature& feature) { return feature.name == kCpuFeature; });
    // A description without the CPU feature is not used at all, even if it lists other features;
    // the conventional layout takes its place.
    if (described) {
        FromTargetDescription(features, release6, registers);
    } else {
        ClassicLayout(thirtyTwoBit ? 4 : 8, replySize, registers);
    }
    // From here on the width found in the description outranks the one from the target type
    // setting.
    thirtyTwoBit = registers.thirtyTwoBit;

    // Has to come before the reads below, which ask gdb to describe a register before fetching it.
    gdb.TakeRegisterDescriptions(id, registers.map);
    // Marks the core as 64-bit in the architecture type field of Config0; with the field left at
    // zero it is a 32-bit one.
    if (!thirtyTwoBit) {
        configs[0] |= kConfig0At2;
    }
    if (registers.fpu) {
        configs[1] |= kConfig1Fp;
    }
    if (registers.fpuWidth == 64) {
        fir |= kFirF64;
    }
    if (registers.dsp1) {
        configs[3] |= kConfig3Dsp;
    }
    if (registers.dsp2) {
        configs[3] |= kConfig3Dsp2;
    }
    if (registers.msa) {
        configs[5] |= kConfig5MsaEn;
    }

    // The words the gdbserver lets the thread read replace the built ones.
    const auto read = [&](std::uint32_t number, std::uint32_t& word) {
        // A register gdb cannot describe, or one whose read returns no values, leaves the built
        // word as it is. A wider value is cut to its low 32 bits.
        targets::gdb_register_description unused;
        if (!gdb.DescribeRegister(id, number, unused)) {
            return;
        }
        const std::vector<integer_variant> values = comms.ReadRegisters(id, {number});
        if (!values.empty()) {
            word = static_cast<std::uint32_t>(values.front().to_uint64());
        }
    };
    read(kPrid, prid);
    read(kStatus, status);
    read(kFir, fir);
    read(kConfig0, configs[0]);
    // A mismatch only warns. The word that was read wins, and the byte order stored in the result
    // comes from it rather than from the setting. If Config0 could not be read, the built word
    // agrees and no warning appears.
    if (((configs[0] & kConfig0Be) != 0) != bigEndian) {
        if (zel::logger* logger = thread.MessageLogger()) {
            logger->warning(kEndianMismatch);
        }
    }
    // Slot n of the table belongs to Config n + 1: n = 0 reads register 120 into configs[1], and n
    // = 4 reads 248 into configs[5].
    for (std::size_t n = 0; n < 5; ++n) {
        read(kConfigRegisters[n], configs[n + 1]);
    }
    read(kConfig7, config7);

    // The display text: the core's name, then its instruction set.
    targets::mips::config probe(prid, status, 0xFFFFFFFFu, configs);
    // The probe decodes the final words, so the text describes what was read, not what the user
    // typed. Without a core name the separator is left out too.
    std::string display = probe.cpu_name();
    if (!display.empty()) {
        display += " - ";
    }
    // A core with MIPS16e is shown as "mips16" alone, without width or release. Otherwise the
    // parts are joined, so a 32-bit microMIPS release 6 core gives "micromips32r6".
    if (probe.has_mips_16e()) {
        display += "mips16";
    } else {
        display += probe.has_micro_mips() ? "micro" : probe.is_nanomips() ? "nano" : "";
        display += "mips";
        display += probe.is_mips32() ? "32" : "64";
        if (probe.has_r6_instruction_set()) {
            display += "r6";
        }
    }
    std::string fpu;
    targets::gdb_register_description unused;
    // ClassicLayout describes none of these three registers, so they can only come from a target
    // description that lists them.
    for (const auto& [number, name] : std::vector<std::pair<std::uint32_t, const char*>>{
             {kFccr, "fccr"}, {kFenr, "fenr"}, {kFexr, "fexr"}}) {
        if (gdb.DescribeRegister(id, number, unused)) {
            fpu += (fpu.empty() ? "" : " ") + std::string(name);
        }
    }
    auto made = boost::make_shared<config_gdbserver>(
        prid, status, configs, display, (configs[0] & kConfig0Be) != 0 ? "big" : "little",
        registers.cp0, fpu);
    // FIR and Config7 are not constructor arguments, so they are set on the finished object. Both
    // are 0 when the gdbserver does not supply them, except that FIR keeps the 64-bit flag set
    // above.
    made->set_fir(fir);
    made->set_config_register(7, config7);
    return made;
}

} // namespace mips_gdbserver
