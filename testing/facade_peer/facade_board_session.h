#pragma once

// What the facade's end-to-end tests, its second process (facade_peer) and its benchmark share:
// the board program's files and the Debian tools that read them, the board's register numbers and
// names, the answers a caller gives a probe connection, and the steps that connect a probe through
// the facade.

#include "debug/comms/comms_factory.h"
#include "debug/comms/probe_description.h"
#include "debug/comms/scan_device_ui.h"
#include "debug/facade/vorn.h"
#include "debug/registry/global_target.h"
#include "debug/threads/mips/mips_thread_models.h"
#include "debug/threads/thread_factory.h"
#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"
#include "targets/cpu_info.h"
#include "testing/test_main/test_file_paths.h"
#include "testing/xq_sim/xq_sim_probe.h"
#include "testing/xq_sim/xq_sim_programs.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace facade_board {

using xq_sim_programs::nm_file;
using xq_sim_programs::objdump_file;

// Test files linked into one program are handed different paths (those that run the board are
// handed its programs' folder, testing/facade_peer's facade_peer_wiring): each file's tests look
// up their own when they run (xq_test_file_path).
namespace {

inline const char* programs_folder() {
    return xq_test_file_path("XQ_FACADE_BOARD_PROGRAMS");
}

// Whether the board program and its tools are built or found here; the tests skip without them.
// A test program's file that the tree builds the programs for but does not hand them fails
// instead (an exception in its set-up): its board cases would otherwise skip unseen.
inline bool programs_available() {
    if (programs_folder() == nullptr && xq_test_path_known("XQ_FACADE_BOARD_PROGRAMS")) {
        throw std::logic_error("the tree builds the board programs but this test file is not "
                               "handed them (testing/facade_peer's facade_peer_wiring)");
    }
    return programs_folder() != nullptr && nm_file() != nullptr && objdump_file() != nullptr;
}

// The board program's file. A test file not handed the programs' folder gets a clear failure
// rather than a text made from no folder at all.
inline std::string program(bool big_endian) {
    const char* folder = programs_folder();
    if (folder == nullptr) {
        throw std::logic_error("the board programs are not handed to this test file "
                               "(testing/facade_peer's facade_peer_wiring)");
    }
    return std::string(folder) + "/facade_board_" + (big_endian ? "be" : "le") + ".elf";
}

// The addresses of the program's symbols as nm lists them ("address kind name"), low 32 bits.
inline std::map<std::string, std::uint32_t> symbols(const std::string& elf) {
    const test_support::program_result listed = test_support::run_program({nm_file(), elf});
    if (!listed.succeeded()) {
        throw std::runtime_error("nm failed on " + elf);
    }
    std::map<std::string, std::uint32_t> found;
    std::istringstream lines(listed.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string address;
        std::string kind;
        std::string name;
        if (fields >> address >> kind >> name) {
            found[name] = static_cast<std::uint32_t>(std::stoull(address, nullptr, 16));
        }
    }
    return found;
}

// count bytes of the file's image from address on, as objdump -s dumps its sections: lines of an
// address and up to four groups of hexadecimal bytes. Throws when the dump lacks any of them.
inline std::vector<std::uint8_t> dumped_bytes(const std::string& elf, std::uint32_t address,
                                              std::uint32_t count) {
    const test_support::program_result dumped =
        test_support::run_program({objdump_file(), "-s", elf});
    if (!dumped.succeeded()) {
        throw std::runtime_error("objdump failed on " + elf);
    }
    std::map<std::uint32_t, std::uint8_t> image;
    std::istringstream lines(dumped.output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.size() < 2 || line[0] != ' ') {
            continue;
        }
        std::istringstream fields(line);
        std::string first;
        fields >> first;
        std::uint32_t at = 0;
        try {
            at = static_cast<std::uint32_t>(std::stoull(first, nullptr, 16));
        } catch (const std::exception&) {
            continue;
        }
        // The groups end before the two blanks that start the character column.
        const std::size_t text = line.find("  ", 1 + first.size());
        std::istringstream groups(line.substr(1 + first.size(), text == std::string::npos
                                                                    ? std::string::npos
                                                                    : text - first.size() - 1));
        std::string group;
        while (groups >> group) {
            for (std::size_t i = 0; i + 1 < group.size(); i += 2) {
                image[at++] =
                    static_cast<std::uint8_t>(std::stoul(group.substr(i, 2), nullptr, 16));
            }
        }
    }
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto found = image.find(address + i);
        if (found == image.end()) {
            throw std::runtime_error("objdump shows no byte at " + std::to_string(address + i));
        }
        bytes.push_back(found->second);
    }
    return bytes;
}

// One instruction of objdump -d: its word (as objdump prints it, the value whatever the file's
// byte order) and its mnemonic.
struct disassembled {
    std::uint32_t word = 0;
    std::string mnemonic;
};

// The instructions objdump -d shows in the file, by the low 32 bits of their addresses.
inline std::map<std::uint32_t, disassembled> disassembly(const std::string& elf) {
    const test_support::program_result listed =
        test_support::run_program({objdump_file(), "-d", elf});
    if (!listed.succeeded()) {
        throw std::runtime_error("objdump failed on " + elf);
    }
    std::map<std::uint32_t, disassembled> found;
    std::istringstream lines(listed.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string at;
        disassembled instruction;
        std::string word;
        if (!(fields >> at >> word) || at.empty() || at.back() != ':' || word.size() != 8) {
            continue;
        }
        fields >> instruction.mnemonic;
        try {
            instruction.word = static_cast<std::uint32_t>(std::stoul(word, nullptr, 16));
            found[static_cast<std::uint32_t>(
                std::stoull(at.substr(0, at.size() - 1), nullptr, 16))] = instruction;
        } catch (const std::exception&) {
            continue;
        }
    }
    return found;
}

// The instruction word objdump -d shows at the address. Throws when the disassembly has no
// instruction there.
inline std::uint32_t disassembled_word(const std::string& elf, std::uint32_t address) {
    const std::map<std::uint32_t, disassembled> instructions = disassembly(elf);
    const auto found = instructions.find(address);
    if (found == instructions.end()) {
        throw std::runtime_error("objdump shows no instruction at " + std::to_string(address));
    }
    return found->second.word;
}

// The mnemonic and operands objdump -D shows for one MIPS32 instruction word (as the core holds
// it, in the given byte order), such as "sdbbp\t0xffffe"; the word goes through a file in the
// directory (which ends with a separator). Throws when objdump shows no instruction.
inline std::string disassembled_instruction(const std::string& directory, std::uint32_t word,
                                            bool big_endian) {
    const std::string file = directory + "instruction.bin";
    {
        std::ofstream out(file, std::ios::binary);
        for (std::size_t i = 0; i < 4; ++i) {
            out.put(static_cast<char>(word >> (8 * (big_endian ? 3 - i : i))));
        }
    }
    const test_support::program_result listed =
        test_support::run_program({objdump_file(), "-D", "-b", "binary", "-m", "mips:isa32r2",
                                   big_endian ? "-EB" : "-EL", file});
    if (!listed.succeeded()) {
        throw std::runtime_error("objdump failed on " + file);
    }
    std::istringstream lines(listed.output);
    std::string line;
    while (std::getline(lines, line)) {
        // "   0:\t73ffffbf \tsdbbp\t0xffffe": the text after the address and the word.
        const std::size_t at = line.find("0:\t");
        if (at == std::string::npos || line.find_first_not_of(' ') != at) {
            continue;
        }
        const std::size_t text = line.find('\t', at + 3);
        if (text != std::string::npos) {
            return line.substr(text + 1);
        }
    }
    throw std::runtime_error("objdump shows no instruction in " + file);
}

// Where a PC lies: the function of those named that holds it, and the offset into it; an empty
// name outside them. A function ends where the next symbol starts. Builds of one source for the
// board and for qemu-user place their functions apart, so their PCs compare as places.
inline std::pair<std::string, std::uint32_t>
place_among(const std::map<std::string, std::uint32_t>& symbols,
            const std::vector<std::string>& functions, std::uint32_t pc) {
    for (const std::string& function : functions) {
        const std::uint32_t start = symbols.at(function);
        std::uint32_t end = 0xFFFFFFFFu;
        for (const auto& symbol : symbols) {
            if (symbol.second > start && symbol.second < end) {
                end = symbol.second;
            }
        }
        if (pc >= start && pc < end) {
            return {function, pc - start};
        }
    }
    return {std::string(), 0};
}

// The place of a PC in the two functions the tests step through (facade_tick and the facade_hit
// it calls).
inline std::pair<std::string, std::uint32_t>
place_of(const std::map<std::string, std::uint32_t>& symbols, std::uint32_t pc) {
    return place_among(symbols, {"facade_tick", "facade_hit"}, pc);
}

// The places of those PCs that lie in the two functions, in order.
inline std::vector<std::pair<std::string, std::uint32_t>>
places_in(const std::map<std::string, std::uint32_t>& symbols,
          const std::vector<std::uint32_t>& pcs) {
    std::vector<std::pair<std::string, std::uint32_t>> places;
    for (std::uint32_t pc : pcs) {
        auto place = place_of(symbols, pc);
        if (!place.first.empty()) {
            places.push_back(std::move(place));
        }
    }
    return places;
}

// The board program's Linux build, for qemu-user, beside the board program.
inline std::string linux_program(const std::string& elf) {
    return elf.substr(0, elf.size() - 4) + "_linux";
}

// The board's MIPS32 core is served by the 64-bit MIPS thread class: the addresses it reports
// (the PC, stop places) are 64-bit, a 32-bit address sign-extended (kseg0 0x80001000 reads
// 0xffffffff80001000).
inline std::uint64_t core_address(std::uint32_t address) {
    return static_cast<std::uint64_t>(
        static_cast<std::int64_t>(static_cast<std::int32_t>(address)));
}

// A number a caller gave, as the messages of a thread with 64-bit addresses print it: the 64-bit
// value (a 32-bit number zero-extended) in 16 digits, lower case or upper.
inline std::string address_text(std::uint64_t address, bool upper = false) {
    char text[24];
    std::snprintf(text, sizeof text, upper ? "0x%016llX" : "0x%016llx",
                  static_cast<unsigned long long>(address));
    return text;
}

// Register numbers of the probe's MIPS naming: GPR n is n, HI 64, LO 65, the PC 66, and CP0
// register r select 0 72 + r.
constexpr std::uint32_t kHiNumber = 64;
constexpr std::uint32_t kLoNumber = 65;
constexpr std::uint32_t kPcNumber = 66;
constexpr std::uint32_t kCp0Base = 72;
constexpr std::uint32_t kBadVAddrNumber = kCp0Base + 8;
constexpr std::uint32_t kStatusNumber = kCp0Base + 12;
constexpr std::uint32_t kCauseNumber = kCp0Base + 13;
inline std::string gpr_name(std::uint32_t n) {
    return "r" + std::to_string(n);
}

} // namespace

// The product's MIPS thread classes in the factory, registered as the facade's global instance
// registers them before it connects a target (the registration outlives this object).
class mips_models {
public:
    mips_models() { thread_models::RegisterMipsModels(); }
};

// The caller's side of a probe connection: it keeps the scan log and answers the comms'
// questions with the mode wanted (1 autodetected, 2 table) and, for table mode, the table words.
class scan_answers : public ScanDeviceUI {
public:
    explicit scan_answers(std::uint32_t mode = 1, std::vector<std::uint32_t> table = {})
        : mode_(mode), table_(std::move(table)) {}

    int ChooseModeChange(std::uint32_t, std::uint32_t) override { return kChange; }
    std::uint32_t DesiredMode(const VrellSerialNum&) override { return mode_; }
    int ConfigurationMismatch(const VrellSerialNum&) override { return kChange; }
    std::vector<std::uint32_t> DesiredConfiguration(const VrellSerialNum&) override {
        return table_;
    }

    // The log so far, one message a line.
    std::string text() const {
        std::lock_guard<std::mutex> hold(mutex_);
        std::string all;
        for (const auto& line : lines_) {
            all += line.second + "\n";
        }
        return all;
    }
    bool has(const std::string& fragment) const {
        return text().find(fragment) != std::string::npos;
    }

protected:
    void do_log(int level, const std::string&, const std::string& message) override {
        std::lock_guard<std::mutex> hold(mutex_);
        lines_.emplace_back(level, message);
    }

private:
    std::uint32_t mode_;
    std::vector<std::uint32_t> table_;
    mutable std::mutex mutex_;
    std::vector<std::pair<int, std::string>> lines_;
};

// What follows uses the file's own programs (the paths above and xq_sim_programs' ones), so it is
// the file's own too.
namespace {

// What a test of the facade against the served board keeps: XQ-sim serving the board program
// in one byte order, the program's symbols as nm lists them, and the facade with the product's
// MIPS thread classes, its lock directory in scratch and its log in log. A test that finds the
// programs missing (programs_available, xq_sim_probe::available) skips before start.
class served_board {
public:
    // Starts the board and XQ-sim (name tells which tests' XQ-sim it is) and readies the facade.
    void start(bool big_endian, const std::string& name) {
        start_with(big_endian, name, program(big_endian));
    }
    // The same with another board program in that byte order (the board's demo, say), more
    // options of the core's TAP (",halted" keeps it halted out of reset), and the core's kind
    // ("mips64" for the MIPS64 release 6 core, which runs 64-bit programs and takes its program
    // in its own description).
    void start_with(bool big_endian, const std::string& name, const std::string& program_file,
                    const std::string& more_tap_options = "", const std::string& core = "mips32") {
        elf = program_file;
        symbols = facade_board::symbols(elf);
        server = std::make_unique<xq_sim_probe::served_probe>(
            std::vector<std::string>{"--tap",
                                     core + (big_endian ? ",endian=big" : ",endian=little") +
                                         (core == "mips64" ? ",elf=" + elf : std::string()) +
                                         more_tap_options,
                                     "--elf", elf},
            name);
        facade.registry().SetLockDirectory(scratch.path());
        // XQ-sim's probe is hardware: its map is the boot page until all memory is enabled, as a
        // user enables it before adding the target.
        facade.EnableAllMemory(xq_sim_probe::served_probe::identifier());
        // What the comms, the registry and the targets log, shown when a test fails.
        facade.AddLogger(log);
    }
    // Detaches the log from the facade, showing it first when the test failed.
    void finish(bool failed) {
        if (failed) {
            std::cerr << "The facade's log:\n" << log.text();
        }
        facade.RemoveLogger(log);
    }

    test_support::scratch_directory scratch;
    std::string elf;
    std::map<std::string, std::uint32_t> symbols;
    std::unique_ptr<xq_sim_probe::served_probe> server;
    mips_models models;
    CVORN facade;
    scan_answers log;
};

// Connects the probe through its kind's comms and registers its targets with the facade: the
// targets' core identifiers, SoC by SoC.
inline std::vector<STPIDCore> connect_probe(CVORN& facade, const VrellSerialNum& probe,
                                            const Nail::OptionMap& options, scan_answers& ui) {
    CGenericComms* comms = CreateComms(facade.comms(), probe.type);
    const boost::shared_ptr<ProbeDescription> description =
        comms->TryConnectDevice(probe, ui, options);
    if (!description) {
        throw std::runtime_error("the comms described no probe");
    }
    return facade.ConnectTargets(*description, ui);
}

// Writes a board description with one setting over a core of the MIPS processor (files
// board.xml and core.xml in the directory, which ends with a separator) and answers the board
// file's path.
inline std::string write_board_with_setting(const std::string& directory, const std::string& name,
                                            const std::string& value) {
    std::ofstream(directory + "core.xml") << "<?xml version=\"1.0\"?>\n<ioconfig>\n"
                                             "<Processor N=\"MIPS\"/>\n</ioconfig>\n";
    std::ofstream(directory + "board.xml")
        << "<?xml version=\"1.0\"?>\n<ioconfig>\n<Board N=\"b\">\n<setting N=\"" << name << "\">"
        << value
        << "</setting>\n<SoC N=\"s\"><CoreInfo N=\"c\">"
           "<ProcessorLink N=\"l\"><src>core.xml</src></ProcessorLink></CoreInfo></SoC>\n"
           "</Board>\n</ioconfig>\n";
    return directory + "board.xml";
}

// As connect_probe, the probe's first core described by the board file.
inline std::vector<STPIDCore> connect_probe_on_board(CVORN& facade, const VrellSerialNum& probe,
                                                     const std::string& boardFile,
                                                     scan_answers& ui) {
    CGenericComms* comms = CreateComms(facade.comms(), probe.type);
    const boost::shared_ptr<ProbeDescription> description =
        comms->TryConnectDevice(probe, ui, Nail::OptionMap());
    if (!description) {
        throw std::runtime_error("the comms described no probe");
    }
    description->socs.at(0).cores.at(0).headName = boardFile;
    return facade.ConnectTargets(*description, ui);
}

// The printed names of core identifiers, which tests compare (the identifiers have no equality
// of their own).
inline std::vector<std::string> core_names(const std::vector<STPIDCore>& cores) {
    std::vector<std::string> names;
    for (const STPIDCore& core : cores) {
        names.push_back(FormatCoreName(core));
    }
    return names;
}

// Hardware thread 0 of a target.
inline STPID first_thread(const STPIDCore& core) {
    return STPID::ForThread(core, 0);
}

} // namespace
} // namespace facade_board
