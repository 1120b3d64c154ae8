#include "testing/sim_mips_view/board_sim_link.h"

#include "probe_server/server_exception.h"
#include "simulators/simcore_comms.h"
#include "testing/mips_board/cache_arrays.h"
#include "testing/mips_board/cpu_profiles.h"
#include "testing/mips_board/elf64_image.h"
#include "testing/mips_board/elf_image.h"
#include "testing/mips_board/mips64_board_cpu.h"
#include "testing/mips_board/unicorn_board_cpu.h"
#include "testing/mips_board/unicorn_cpu.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace xq_testing {

namespace {

constexpr std::uint64_t ram_bytes = 1u << 20;
constexpr std::uint32_t boot_rom_physical = 0x1FC00000u;
constexpr std::uint32_t boot_rom_size = 0x10000u;
constexpr std::uint64_t page_size = 0x1000;

// Control commands and run states of the simulator's MIPS debug interface.
constexpr std::uint32_t command_halt = 5;
constexpr std::uint32_t command_step = 6;
constexpr std::uint32_t command_run = 7;
constexpr std::uint32_t command_run_state = 8;
constexpr std::uint32_t command_cache_sync = 11;
constexpr std::uint32_t command_cache_operation = 12;
constexpr std::uint32_t command_thread_contexts = 13;
constexpr std::uint32_t command_active_context = 14;
constexpr std::uint32_t command_remote_breakpoint = 16;
constexpr std::uint32_t command_thread_flag = 17;
constexpr std::uint32_t command_debug_break = 19;

constexpr std::uint32_t state_not_running = 1;
constexpr std::uint32_t state_running = 2;
constexpr std::uint32_t state_halted = 3;
constexpr std::uint32_t state_steps_done = 4;
constexpr std::uint32_t state_breakpoint = 6;
constexpr std::uint32_t state_exception = 8;

// MIPS words of the boot ROM's jump to the program: lui $25, hi; ori $25, $25, lo; jr $25
// (release 6: jalr $0, $25); nop.
constexpr std::uint32_t lui_t9 = 0x3C190000u;
constexpr std::uint32_t ori_t9_t9 = 0x37390000u;
constexpr std::uint32_t jr_t9 = 0x03200008u;
constexpr std::uint32_t jalr_zero_t9 = 0x03200009u;
constexpr std::uint32_t branch_to_self = 0x1000FFFFu;

// CP0 registers the TLB transfers go through.
constexpr unsigned cp0_index = 0;
constexpr unsigned cp0_entry_lo0 = 2;
constexpr unsigned cp0_entry_lo1 = 3;
constexpr unsigned cp0_page_mask = 5;
constexpr unsigned cp0_entry_hi = 10;

// The cache registers and CACHE operations the cache resources go through.
constexpr unsigned cp0_errctl = 26;
constexpr unsigned cp0_tag_lo = 28;
constexpr std::uint32_t errctl_wst = 1u << 29;
constexpr unsigned op_index_store_tag = 8;
constexpr unsigned op_index_store_data = 12;
constexpr std::uint32_t kseg0_base = 0x80000000u;

std::string hex(std::uint64_t value) {
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

[[noreturn]] void fail(const std::string& text) {
    throw exceptions::simulator_error(text);
}

std::uint64_t sign_extend(std::uint32_t value) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(value)));
}

std::uint64_t length_of(const zel::address_range& range) {
    if (range.kind == TargetAddress::kind_32) {
        return static_cast<std::uint32_t>(range.end - range.start);
    }
    return range.end - range.start;
}

} // namespace

board_sim_link::board_sim_link(const board_sim_options& options) : options_(options) {
    if (options.mips64) {
        mips64_cpu_ = std::make_unique<mips64_board_cpu>(options.big_endian, ram_bytes);
        cpu_ = mips64_cpu_.get();
        if (!options.program.empty()) {
            entry_ = elf64_image::read_file(options.program).load_into(mips64_cpu_->memory());
        }
    } else {
        unicorn_ = std::make_unique<unicorn_cpu>(find_cpu_profile(
            "24Kf", options.big_endian ? cpu_byte_order::big : cpu_byte_order::little));
        unicorn_->map_ram(0, static_cast<std::uint32_t>(ram_bytes));
        unicorn_->map_ram(boot_rom_physical, boot_rom_size);
        unicorn_->enable_cache_arrays();
        unicorn_board_ = std::make_unique<unicorn_board_cpu>(*unicorn_);
        cpu_ = unicorn_board_.get();
        if (!options.program.empty()) {
            entry_ = sign_extend(elf_image::read_file(options.program).load_into(*unicorn_));
        }
    }
    write_boot_trampoline();
    if (entry_ != 0) {
        cpu_->set_pc(entry_);
    } else {
        cpu_->reset_core();
    }
    simulator::simulator_target_description description;
    description.family = options.mips64 ? 9 : 5;
    description.big_endian = options.big_endian ? 1 : 0;
    add_target(description);
}

board_sim_link::~board_sim_link() {
    if (runner_.joinable()) {
        cpu_->request_stop();
        runner_.join();
    }
}

void board_sim_link::write_boot_trampoline() {
    std::vector<std::uint32_t> words{branch_to_self, 0};
    if (entry_ != 0) {
        const auto target = static_cast<std::uint32_t>(entry_);
        words = {lui_t9 | (target >> 16), ori_t9_t9 | (target & 0xFFFFu),
                 options_.mips64 ? jalr_zero_t9 : jr_t9, 0};
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto physical = static_cast<std::uint32_t>(boot_rom_physical + 4 * i);
        const bool stored = unicorn_ ? unicorn_->write_word(physical, words[i])
                                     : mips64_cpu_->memory().store(physical, 4, words[i]);
        if (!stored) {
            fail("the boot ROM cannot be written");
        }
    }
}

void board_sim_link::check_target(int target, std::uint32_t thread) const {
    if (target != 0) {
        throw exceptions::simulator_bad_target_index("Simulator received a bad target index");
    }
    if (thread >= options_.threads) {
        fail("no thread " + std::to_string(thread));
    }
}

void board_sim_link::check_stopped() const {
    if (runner_.joinable()) {
        fail("the target is running");
    }
}

int board_sim_link::thread_count(int target) {
    check_target(target, 0);
    return static_cast<int>(options_.threads);
}

bool board_sim_link::has_memory_type(int target, std::uint8_t type) {
    check_target(target, 0);
    switch (type) {
    case resource_ram:
    case resource_cpu:
    case resource_pc:
    case resource_cp0:
        return true;
    case resource_hi_lo:
        // Release 6 has no accumulators.
        return !options_.mips64;
    case resource_tlb:
        return options_.mips64;
    case resource_icache_tags:
    case resource_dcache_tags:
    case resource_icache_data:
    case resource_dcache_data:
        return unicorn_ && unicorn_->caches() != nullptr;
    default:
        return false;
    }
}

void board_sim_link::inject_run_state(std::uint32_t status, std::uint32_t state,
                                      std::uint32_t detail) {
    injected_ = std::array<std::uint32_t, 3>{status, state, detail};
}

void board_sim_link::present_cp0(unsigned reg, unsigned select, std::uint64_t value) {
    presented_cp0_[{reg, select}] = value;
}

std::vector<board_sim_link::command> board_sim_link::commands_of(std::uint32_t code) const {
    std::vector<command> found;
    std::copy_if(commands_.begin(), commands_.end(), std::back_inserter(found),
                 [code](const command& c) { return c.code == code; });
    return found;
}

void board_sim_link::start_run() {
    run_finished_ = false;
    runner_ = std::thread([this] {
        run_outcome_ = cpu_->run();
        run_finished_ = true;
    });
}

void board_sim_link::finish_run() {
    runner_.join();
    switch (run_outcome_.reason) {
    case board_stop::requested:
        pending_ = std::make_pair(state_halted, 0u);
        break;
    case board_stop::sdbbp:
    case board_stop::hardware_break:
        pending_ = std::make_pair(state_breakpoint, 0u);
        break;
    case board_stop::parked:
        pending_ = std::make_pair(state_exception,
                                  static_cast<std::uint32_t>(run_outcome_.exception_code));
        break;
    }
}

void board_sim_link::run_state(std::uint32_t* words) {
    if (injected_) {
        std::copy(injected_->begin(), injected_->end(), words);
        injected_.reset();
        return;
    }
    if (runner_.joinable()) {
        if (!run_finished_) {
            words[0] = 0;
            words[1] = state_running;
            words[2] = 0;
            return;
        }
        finish_run();
    }
    words[0] = 0;
    words[1] = pending_ ? pending_->first : state_not_running;
    words[2] = pending_ ? pending_->second : 0;
    pending_.reset();
}

void board_sim_link::ioctl(int target, std::uint32_t thread, std::uint32_t code,
                           std::uint32_t count, std::uint32_t* words) {
    check_target(target, thread);
    const auto need = [&](std::uint32_t n) {
        if (count < n) {
            fail("command " + std::to_string(code) + " needs " + std::to_string(n) + " words");
        }
    };
    if (code == command_run_state) {
        need(3);
        run_state(words);
        return;
    }
    commands_.push_back(command{thread, code, std::vector<std::uint32_t>(words, words + count)});
    switch (code) {
    case command_halt:
        if (runner_.joinable()) {
            cpu_->request_stop();
            finish_run();
        }
        return;
    case command_step: {
        check_stopped();
        const board_outcome outcome = cpu_->step_instruction();
        pending_ = std::make_pair(
            outcome.reason == board_stop::sdbbp ? state_breakpoint : state_steps_done, 0u);
        return;
    }
    case command_run:
        if (!runner_.joinable()) {
            pending_.reset();
            start_run();
        }
        return;
    case command_cache_sync: {
        need(3);
        check_stopped();
        // Instruction fetch sees the range as memory now holds it.
        if (unicorn_ && words[0] == resource_ram) {
            if (const auto physical = unicorn_cpu::unmapped_physical(words[1])) {
                unicorn_->invalidate_code(*physical, words[2]);
            }
        }
        return;
    }
    case command_cache_operation:
        need(5);
        words[0] = cache_operation_status_;
        return;
    case command_thread_contexts:
        need(2);
        words[0] = 0;
        words[1] = 0xFFFFFFFFu;
        return;
    case command_active_context:
        need(1);
        return;
    case command_remote_breakpoint:
        need(options_.mips64 ? 4 : 3);
        return;
    case command_thread_flag:
        need(1);
        words[0] = thread_flag_;
        return;
    case command_debug_break:
        need(3);
        return;
    default:
        commands_.pop_back();
        throw exceptions::simulator_ioctl_command_not_supported("unknown command " +
                                                                std::to_string(code));
    }
}

void board_sim_link::reset_target(int target) {
    check_target(target, 0);
    if (runner_.joinable()) {
        cpu_->request_stop();
        runner_.join();
    }
    pending_.reset();
    cpu_->reset_core();
    ++target_resets_;
}

void board_sim_link::hard_reset() {
    if (runner_.joinable()) {
        cpu_->request_stop();
        runner_.join();
    }
    pending_.reset();
    cpu_->reset_core();
    ++hard_resets_;
    notify_observers();
}

void board_sim_link::put(std::uint8_t* bytes, std::uint64_t value, std::uint32_t size) const {
    for (std::uint32_t i = 0; i < size; ++i) {
        const std::uint32_t shift = 8 * (options_.big_endian ? size - 1 - i : i);
        bytes[i] = static_cast<std::uint8_t>(value >> shift);
    }
}

std::uint64_t board_sim_link::get(const std::uint8_t* bytes, std::uint32_t size) const {
    std::uint64_t value = 0;
    for (std::uint32_t i = 0; i < size; ++i) {
        const std::uint32_t shift = 8 * (options_.big_endian ? size - 1 - i : i);
        value |= std::uint64_t{bytes[i]} << shift;
    }
    return value;
}

std::uint64_t board_sim_link::read_cp0(unsigned reg, unsigned select) {
    const auto presented = presented_cp0_.find({reg, select});
    if (presented != presented_cp0_.end()) {
        return presented->second;
    }
    if (unicorn_) {
        return unicorn_->read_cp0(reg, select).value_or(0);
    }
    return mips64_cpu_->core().cp0().read(reg, select).value_or(0);
}

void board_sim_link::write_cp0(unsigned reg, unsigned select, std::uint64_t value) {
    const bool written = unicorn_
                             ? unicorn_->write_cp0(reg, select, static_cast<std::uint32_t>(value))
                             : mips64_cpu_->core().cp0().write(reg, select, value);
    if (!written) {
        fail("CP0 register " + std::to_string(reg) + "." + std::to_string(select) +
             " cannot be written");
    }
}

std::vector<std::uint64_t> board_sim_link::tlb_read(std::uint64_t index) {
    mips64::cp0& cp0 = mips64_cpu_->core().cp0();
    const unsigned saved_regs[] = {cp0_index, cp0_entry_hi, cp0_entry_lo0, cp0_entry_lo1,
                                   cp0_page_mask};
    std::vector<std::uint64_t> saved;
    for (unsigned reg : saved_regs) {
        saved.push_back(cp0.read(reg, 0).value_or(0));
    }
    cp0.write(cp0_index, 0, index);
    cp0.tlbr();
    std::vector<std::uint64_t> entry{
        cp0.read(cp0_entry_lo0, 0).value_or(0), cp0.read(cp0_entry_lo1, 0).value_or(0),
        cp0.read(cp0_entry_hi, 0).value_or(0), cp0.read(cp0_page_mask, 0).value_or(0)};
    for (std::size_t i = 0; i < saved.size(); ++i) {
        cp0.write(saved_regs[i], 0, saved[i]);
    }
    return entry;
}

void board_sim_link::tlb_write(std::uint64_t index, const std::vector<std::uint64_t>& values) {
    mips64::cp0& cp0 = mips64_cpu_->core().cp0();
    const unsigned regs[] = {cp0_index, cp0_entry_hi, cp0_entry_lo0, cp0_entry_lo1, cp0_page_mask};
    std::vector<std::uint64_t> saved;
    for (unsigned reg : regs) {
        saved.push_back(cp0.read(reg, 0).value_or(0));
    }
    cp0.write(cp0_index, 0, index);
    cp0.write(cp0_entry_lo0, 0, values[0]);
    cp0.write(cp0_entry_lo1, 0, values[1]);
    cp0.write(cp0_entry_hi, 0, values[2]);
    cp0.write(cp0_page_mask, 0, values[3]);
    cp0.tlbwi();
    for (std::size_t i = 0; i < saved.size(); ++i) {
        cp0.write(regs[i], 0, saved[i]);
    }
}

board_sim_link::element_file board_sim_link::file_of(std::uint8_t type) {
    const std::uint32_t wide = options_.mips64 ? 8 : 4;
    element_file file;
    switch (type) {
    case resource_cpu:
        file.size = wide;
        file.count = 32;
        file.get = [this, wide](std::uint64_t i, std::uint8_t* bytes) {
            const std::uint64_t value = unicorn_
                                            ? unicorn_->gpr(static_cast<unsigned>(i))
                                            : mips64_cpu_->core().gpr(static_cast<unsigned>(i));
            put(bytes, value, wide);
        };
        file.set = [this, wide](std::uint64_t i, const std::uint8_t* bytes) {
            const std::uint64_t value = get(bytes, wide);
            if (unicorn_) {
                unicorn_->set_gpr(static_cast<unsigned>(i), static_cast<std::uint32_t>(value));
            } else {
                mips64_cpu_->core().set_gpr(static_cast<unsigned>(i), value);
            }
        };
        break;
    case resource_pc:
        file.size = wide;
        file.count = 1;
        file.get = [this, wide](std::uint64_t, std::uint8_t* bytes) {
            put(bytes, cpu_->pc(), wide);
        };
        file.set = [this, wide](std::uint64_t, const std::uint8_t* bytes) {
            const std::uint64_t value = get(bytes, wide);
            cpu_->set_pc(wide == 4 ? sign_extend(static_cast<std::uint32_t>(value)) : value);
        };
        break;
    case resource_hi_lo:
        if (!unicorn_) {
            break;
        }
        file.size = 4;
        file.count = 2;
        file.get = [this](std::uint64_t i, std::uint8_t* bytes) {
            put(bytes, i == 0 ? unicorn_->hi() : unicorn_->lo(), 4);
        };
        file.set = [this](std::uint64_t i, const std::uint8_t* bytes) {
            const auto value = static_cast<std::uint32_t>(get(bytes, 4));
            if (i == 0) {
                unicorn_->set_hi(value);
            } else {
                unicorn_->set_lo(value);
            }
        };
        break;
    case resource_cp0:
        file.size = wide;
        file.count = 256;
        file.get = [this, wide](std::uint64_t i, std::uint8_t* bytes) {
            put(bytes, read_cp0(static_cast<unsigned>(i % 32), static_cast<unsigned>(i / 32)),
                wide);
        };
        file.set = [this, wide](std::uint64_t i, const std::uint8_t* bytes) {
            write_cp0(static_cast<unsigned>(i % 32), static_cast<unsigned>(i / 32),
                      get(bytes, wide));
        };
        break;
    case resource_tlb:
        if (!mips64_cpu_) {
            break;
        }
        // An entry is eight words: EntryLo0, EntryLo1, EntryHi and PageMask, low word first.
        file.size = 32;
        file.count = mips64_cpu_->core().cp0().tlb_size();
        file.get = [this](std::uint64_t i, std::uint8_t* bytes) {
            const std::vector<std::uint64_t> entry = tlb_read(i);
            for (std::size_t k = 0; k < entry.size(); ++k) {
                put(bytes + 8 * k, entry[k] & 0xFFFFFFFFu, 4);
                put(bytes + 8 * k + 4, entry[k] >> 32, 4);
            }
        };
        file.set = [this](std::uint64_t i, const std::uint8_t* bytes) {
            std::vector<std::uint64_t> entry(4);
            for (std::size_t k = 0; k < entry.size(); ++k) {
                entry[k] = get(bytes + 8 * k, 4) | get(bytes + 8 * k + 4, 4) << 32;
            }
            tlb_write(i, entry);
        };
        break;
    case resource_icache_tags:
    case resource_dcache_tags:
        return cache_file(type == resource_icache_tags ? cache_kind::instruction : cache_kind::data,
                          false);
    case resource_icache_data:
    case resource_dcache_data:
        return cache_file(type == resource_icache_data ? cache_kind::instruction : cache_kind::data,
                          true);
    default:
        break;
    }
    return file;
}

board_sim_link::element_file board_sim_link::cache_file(cache_kind kind, bool data) {
    element_file file;
    cache_arrays* caches = unicorn_ ? unicorn_->caches() : nullptr;
    if (caches == nullptr || !caches->geometry(kind).present()) {
        return file;
    }
    const cache_geometry g = caches->geometry(kind);
    const std::uint32_t words = g.line_bytes / 4;
    const unsigned side = kind == cache_kind::instruction ? 0 : 1;
    // Tags are one word per line, lines numbered way by way; data words follow their line's.
    file.size = 4;
    file.count = std::uint64_t{g.ways} * g.sets * (data ? words : 1);
    const auto locate = [g, words, data](std::uint64_t i) {
        const auto line = static_cast<std::uint32_t>(data ? i / words : i);
        const auto word = static_cast<std::uint32_t>(data ? i % words : 0);
        return std::array<std::uint32_t, 3>{line / g.sets, line % g.sets, word};
    };
    file.get = [this, caches, kind, data, locate](std::uint64_t i, std::uint8_t* bytes) {
        const auto [way, index, word] = locate(i);
        const std::optional<std::uint32_t> value =
            data ? caches->data(kind, way, index, word) : caches->tag(kind, way, index);
        put(bytes, value.value_or(0), 4);
    };
    // Written as debug code writes them: TagLo or DataLo, then CACHE Index Store Tag or Index
    // Store Data (with ErrCtl.WST) at the line's index address in kseg0.
    file.set = [this, caches, g, side, data, locate](std::uint64_t i, const std::uint8_t* bytes) {
        const auto [way, index, word] = locate(i);
        const std::uint32_t address =
            kseg0_base + way * g.way_bytes() + index * g.line_bytes + 4 * word;
        const auto value = static_cast<std::uint32_t>(get(bytes, 4));
        const std::uint32_t errctl = caches->read_cp0(cp0_errctl, 0).value_or(0);
        if (data) {
            caches->write_cp0(cp0_errctl, 0, errctl | errctl_wst);
        }
        caches->write_cp0(cp0_tag_lo, 2 * side + (data ? 1 : 0), value);
        const bool done =
            caches->operate((data ? op_index_store_data : op_index_store_tag) | side, address);
        caches->write_cp0(cp0_errctl, 0, errctl);
        if (!done) {
            fail("the cache refused a store at " + hex(address));
        }
    };
    return file;
}

void board_sim_link::transfer_elements(const element_file& file, std::uint64_t start,
                                       std::uint64_t length, std::uint8_t* buffer, bool write) {
    if (file.size == 0) {
        throw exceptions::simulator_bad_memory_type("Simulator does not support that memory type");
    }
    const std::uint64_t end = start + length;
    if (end < start || end > file.count * file.size) {
        fail("range " + hex(start) + "+" + hex(length) + " is outside the resource");
    }
    std::vector<std::uint8_t> element(file.size);
    for (std::uint64_t at = start; at < end;) {
        const std::uint64_t index = at / file.size;
        const std::uint64_t offset = at % file.size;
        const std::uint64_t piece = std::min<std::uint64_t>(file.size - offset, end - at);
        file.get(index, element.data());
        if (write) {
            std::memcpy(element.data() + offset, buffer + (at - start), piece);
            file.set(index, element.data());
        } else {
            std::memcpy(buffer + (at - start), element.data() + offset, piece);
        }
        at += piece;
    }
}

std::uint64_t board_sim_link::physical_of(std::uint64_t address, bool wide) {
    if (unicorn_) {
        const std::optional<std::uint32_t> physical =
            unicorn_cpu::unmapped_physical(static_cast<std::uint32_t>(address));
        if (!physical) {
            fail("no unmapped segment holds " + hex(address));
        }
        return *physical;
    }
    const std::uint64_t virtual_address =
        wide ? address : sign_extend(static_cast<std::uint32_t>(address));
    const mips64::translation t =
        mips64_cpu_->core().cp0().translate(virtual_address, mips64::access::load, false);
    if (!t.ok) {
        fail("the MMU does not map " + hex(virtual_address));
    }
    return t.physical;
}

void board_sim_link::transfer_ram(std::uint64_t address, std::uint64_t length, std::uint8_t* buffer,
                                  bool write, bool wide) {
    for (std::uint64_t done = 0; done < length;) {
        const std::uint64_t at = address + done;
        const std::uint64_t piece = std::min(length - done, page_size - at % page_size);
        const std::uint64_t physical = physical_of(at, wide);
        bool ok = false;
        if (unicorn_) {
            const auto p = static_cast<std::uint32_t>(physical);
            ok = write ? unicorn_->write_physical(p, buffer + done, piece)
                       : unicorn_->read_physical(p, buffer + done, piece);
        } else {
            ok = write ? mips64_cpu_->memory().write(physical, buffer + done, piece)
                       : mips64_cpu_->memory().read(physical, buffer + done, piece);
        }
        if (!ok) {
            fail("no memory at physical " + hex(physical));
        }
        done += piece;
    }
}

void board_sim_link::read_memory(int target, std::uint32_t thread, zel::address_range range,
                                 std::uint8_t* buffer, std::uint8_t type) {
    check_target(target, thread);
    check_stopped();
    const std::uint64_t length = length_of(range);
    if (type == resource_ram) {
        transfer_ram(range.start, length, buffer, false, range.kind == TargetAddress::kind_64);
        return;
    }
    transfer_elements(file_of(type), range.start, length, buffer, false);
}

void board_sim_link::write_memory(int target, std::uint32_t thread, zel::address_range range,
                                  const std::uint8_t* buffer, std::uint8_t type) {
    check_target(target, thread);
    check_stopped();
    const std::uint64_t length = length_of(range);
    // The element transfers only read from the buffer when writing.
    auto* bytes = const_cast<std::uint8_t*>(buffer);
    if (type == resource_ram) {
        transfer_ram(range.start, length, bytes, true, range.kind == TargetAddress::kind_64);
        return;
    }
    transfer_elements(file_of(type), range.start, length, bytes, true);
}

} // namespace xq_testing
