/*
 * Simulates a cluster of MIPS debug units behind a JTAG TAP. A description string or a ready
 * config sets up the VPs, their common memory, a ring bus and a window of words, and the TAP turns
 * scans into calls on that cluster. Capturing a register that depends on the VPs polls first, so
 * the VPs advance as the probe scans. A window access starts from an address or data update, may
 * wait for some data captures, and then leaves its outcome in the done, error and result fields
 * that the control, address and data registers report.
 */
#include "testing/mips_board/dbu_tap.h"

#include <atomic>
#include <functional>
#include <stdexcept>
#include <utility>

namespace xq_testing {

namespace {

constexpr std::uint32_t max_size_code = 7;
// The size code is a left shift of this size: code 0 gives 8 KiB, code 3 gives 64 KiB and code 7
// gives 1 MiB.
constexpr std::uint32_t smallest_window = 8 * 1024;
constexpr std::uint32_t command_mask = 0xFu << dbu_dx_address::command_shift;

// The low n bits of value (n at most 64) as a register's packed bits.
packed_bits dbu_packed_value(std::uint64_t value, std::size_t n) {
    packed_bits bits(n);
    bits.set_field(0, n, value);
    return bits;
}

std::uint32_t command_of(std::uint32_t dx_address) {
    return (dx_address & command_mask) >> dbu_dx_address::command_shift;
}

// Bit 0 of the four-bit command tells a write from a read, and bit 3, tested below, a double-word
// access from a single word.
bool is_write(std::uint32_t command) {
    return (command & 1u) != 0;
}

bool is_wide(std::uint32_t command) {
    return (command & 8u) != 0;
}

device_config dbu_device_config(const dbu_cluster_config& config) {
    device_config d;
    d.ir_length = dbu_ir_length;
    d.idcode = config.idcode;
    d.idcode_instruction = dbu_ir::idcode;
    // JTAG requires the two lowest instruction register bits to capture as 01, which lets a probe
    // find the boundaries between devices on a chain.
    d.ir_capture = 1;
    return d;
}

} // namespace

// A configured value wins over the default that the PRId would select. With neither, the result is
// empty.
std::optional<std::uint32_t> trace_funnel_config(const dbu_cluster_config& config) {
    if (config.tf_config) {
        return config.tf_config;
    }
    // The shift and mask compare bits 8 to 23, so the low revision byte does not matter:
    // 0x00012345 is compared as 0x0123.
    if (config.prid && ((*config.prid >> 8) & 0xFFFFu) == trace_funnel_prid_core) {
        return default_tf_config;
    }
    return std::nullopt;
}

// Reads "dbu" followed by key=value items separated by commas. A key given twice keeps its last
// value, and an unknown key or an item without an equals sign throws std::invalid_argument.
dbu_cluster_config parse_dbu_description(const std::string& text) {
    const std::vector<std::string> items = split_description(text, ',');
    if (items.front() != "dbu") {
        throw std::invalid_argument("a dbu description starts with \"dbu\", found \"" + text +
                                    "\"");
    }
    const std::string where = " in the dbu description";
    dbu_cluster_config config;
    for (std::size_t i = 1; i < items.size(); ++i) {
        const std::string& item = items[i];
        const std::size_t equals = item.find('=');
        if (equals == std::string::npos) {
            throw std::invalid_argument("expected key=value" + where + ", found \"" + item + "\"");
        }
        // The item is cut at its first equals sign, so a value may contain more of them: "elf=a=b"
        // has the key "elf" and the value "a=b".
        const std::string key = item.substr(0, equals);
        const std::string value = item.substr(equals + 1);
        if (key == "endian") {
            if (value == "big") {
                config.byte_order = cpu_byte_order::big;
            } else if (value == "little") {
                config.byte_order = cpu_byte_order::little;
            } else {
                throw std::invalid_argument("endian must be big or little, found \"" + value +
                                            "\"");
            }
        } else if (key == "dmxseg") {
            config.dmxseg_size_code = static_cast<std::uint32_t>(
                parse_description_number(value, max_size_code, "DMXSEG size code" + where));
            // Code 0 is refused in a description, although the cluster's constructor accepts it
            // from a config built directly.
            if (config.dmxseg_size_code == 0) {
                throw std::invalid_argument("the DMXSEG size code is 1 to 7");
            }
        } else if (key == "budget") {
            config.step_budget = static_cast<std::size_t>(
                parse_description_number(value, 1u << 24, "step budget" + where));
        } else if (key == "cores") {
            config.cores =
                static_cast<unsigned>(parse_description_number(value, 6, "core count" + where));
        } else if (key == "vps") {
            config.vps =
                static_cast<unsigned>(parse_description_number(value, 4, "VP count" + where));
        } else if (key == "tcbconfig") {
            config.tcb_config = static_cast<std::uint32_t>(
                parse_description_number(value, 0xFFFFFFFFu, "TCBCONFIG" + where));
        } else if (key == "cmtcbconfig") {
            config.cm_tcb_config = static_cast<std::uint32_t>(
                parse_description_number(value, 0xFFFFFFFFu, "TCBCONFIG" + where));
        } else if (key == "prid") {
            config.prid = static_cast<std::uint32_t>(
                parse_description_number(value, 0xFFFFFFFFu, "PRId" + where));
        } else if (key == "tfconfig") {
            config.tf_config = static_cast<std::uint32_t>(
                parse_description_number(value, 0xFFFFFFFFu, "TFCONFIG" + where));
        } else if (key == "cpcrev") {
            config.cpc_revision = static_cast<std::uint32_t>(
                parse_description_number(value, 0xFFFFFFFFu, "CPC revision" + where));
        } else if (key == "idcode") {
            config.idcode = static_cast<std::uint32_t>(
                parse_description_number(value, 0xFFFFFFFFu, "IDCODE" + where));
        } else if (key == "dxhold") {
            config.dx_hold =
                static_cast<unsigned>(parse_description_number(value, 1000, "dxhold" + where));
        } else if (key == "dxholdevery") {
            config.dx_hold_every = static_cast<unsigned>(
                parse_description_number(value, 1u << 20, "dxholdevery" + where));
        } else if (key == "elf") {
            config.elf = value;
        } else if (key == "impcode") {
            config.impcode = static_cast<std::uint32_t>(
                parse_description_number(value, 0xFFFFFFFFu, "IMPCODE" + where));
        } else {
            throw std::invalid_argument("unknown key \"" + key + "\"" + where);
        }
    }
    // Checked after the loop because the number parser is given just an upper bound for these two
    // keys. A zero count would leave the cluster without VPs.
    if (config.cores == 0 || config.vps == 0) {
        throw std::invalid_argument("a DBU cluster has at least one core of one VP");
    }
    return config;
}

// The order of construction matters: memory exists before the VPs that receive it, the VPs and the
// ring bus before the coherence blocks are attached, and the program is loaded last into the
// complete cluster. The ranges are checked again here because a config need not come from
// parse_dbu_description.
dbu_cluster::dbu_cluster(const dbu_cluster_config& config) : config_(config) {
    if (config.dmxseg_size_code > max_size_code) {
        throw std::invalid_argument("the DMXSEG size code is 0 to 7");
    }
    if (config.cores < 1 || config.cores > 6 || config.vps < 1 || config.vps > 4) {
        throw std::invalid_argument("a DBU cluster has 1 to 6 cores of 1 to 4 VPs");
    }
    // Sized in 32-bit words and cleared: size code 1 gives 16 KiB, which is 4096 words.
    window_.assign((smallest_window << config.dmxseg_size_code) / 4, 0);
    hold_ = config.dx_hold;
    hold_every_ = config.dx_hold_every;
    memory_ = make_dbu_memory(config.byte_order == cpu_byte_order::big);
    // Puts the VPs' side of the fast debug channel into their physical memory. Both callbacks hold
    // this, so the mapping must not be used after the cluster is destroyed.
    memory_->map_mmio(
        dbu_fdc_physical, fast_debug_channel::device_bytes,
        [this](std::uint64_t offset, unsigned size) -> std::uint64_t {
            return fdc_.read(static_cast<std::uint32_t>(offset), size);
        },
        [this](std::uint64_t offset, unsigned size, std::uint64_t value) {
            fdc_.write(static_cast<std::uint32_t>(offset), size, static_cast<std::uint32_t>(value));
        });
    // VPs are stored core by core, and the rest of the class relies on index = core * vps + vp.
    // With 2 VPs per core, index 5 is core 2, VP 1.
    for (unsigned i = 0; i < config.cores * config.vps; ++i) {
        vps_.push_back(std::make_unique<dbu_core>(*this, memory_, i / config.vps, i % config.vps));
    }
    ring_bus_ = std::make_unique<dbu_ring_bus>(*this);
    // The callback goes through ring_bus_, so the bus has to be created before a VP can reach
    // these blocks.
    coherence_ = std::make_unique<coherence_blocks>(
        config.cores, config.vps,
        [this](unsigned destination, unsigned core, unsigned vp, std::uint32_t offset, bool wide,
               bool write, std::uint64_t& value) {
            return shared_register(destination, core, vp, offset, wide, write, value);
        });
    for (unsigned i = 0; i < config.cores * config.vps; ++i) {
        const unsigned core = i / config.vps;
        dbu_core& v = *vps_[i];
        coherence_->attach(v.cpu(), core, i % config.vps);
        // VP 0 of each core owns the caches and the core's other VPs share them. With 3 VPs per
        // core, index 5 is core 1, VP 2, and uses the caches of index 3.
        if (i % config.vps != 0) {
            v.cpu().share_caches_of(vps_[core * config.vps]->cpu());
        }
    }
    if (!config.elf.empty()) {
        load_dbu_program(*this, config.elf);
    }
}

// Carries a VP's access to a shared register over the same ring bus that the probe uses. A read
// fills value at once, and the return tells whether the bus accepted it.
bool dbu_cluster::shared_register(unsigned destination, unsigned core, unsigned vp,
                                  std::uint32_t offset, bool wide, bool write,
                                  std::uint64_t& value) {
    const rrb_target target{rrb_slave{destination, core, vp}, 0};
    if (!write) {
        return ring_bus_->access(target, offset, wide, false, value) == rrb_bus_error::none;
    }
    // A VP's store may stop, reset or break VPs, itself among them: it takes effect once the
    // storing instruction has finished. The blocks have checked the target, so it cannot fail.
    for (const auto& v : vps_) {
        if (v->executing()) {
            // Everything is captured by copy because value refers to the caller's variable, which
            // may be gone when the deferred store runs.
            v->defer_effect([this, target, offset, wide, value] {
                std::uint64_t written = value;
                ring_bus_->access(target, offset, wide, true, written);
            });
            return true;
        }
    }
    // With no VP in the middle of an instruction there is nothing to wait for, so the store
    // happens now and its real outcome is returned.
    return ring_bus_->access(target, offset, wide, true, value) == rrb_bus_error::none;
}

dbu_core& dbu_cluster::vp(unsigned core, unsigned vp) {
    // Both numbers are checked, not just the resulting index: with 2 VPs per core, core 0 and VP 2
    // would otherwise quietly select core 1, VP 0.
    if (core >= config_.cores || vp >= config_.vps) {
        throw std::out_of_range("no such VP in the DBU cluster");
    }
    return *vps_[core * config_.vps + vp];
}

const dbu_core& dbu_cluster::vp(unsigned core, unsigned vp) const {
    if (core >= config_.cores || vp >= config_.vps) {
        throw std::out_of_range("no such VP in the DBU cluster");
    }
    return *vps_[core * config_.vps + vp];
}

dbu_cluster::~dbu_cluster() = default;

namespace {

// Set from the board's controlling line while the chain serves scans.
std::atomic<bool> clusters_stalled{false};

} // namespace

// The flag belongs to the whole process, so this stalls or resumes every cluster together. It is
// atomic because the thread that sets it need not be the one that scans.
void dbu_cluster::set_stalled(bool stalled) noexcept {
    clusters_stalled.store(stalled);
}

// Gives the VPs their step budget one after another in index order. While stalled, scans still
// read and write registers, but the VPs do not move on.
void dbu_cluster::poll() {
    if (clusters_stalled.load()) {
        return;
    }
    for (const auto& vp : vps_) {
        vp->run(config_.step_budget);
    }
}

void dbu_cluster::set_debug_interrupt(bool raised) {
    // Only a rise from low to high raises an interrupt. Levels of high, high, low, high cause two,
    // not three.
    if (raised && !interrupt_) {
        ring_bus_->external_debug_interrupt();
    }
    interrupt_ = raised;
}

std::uint32_t dbu_cluster::dmxseg_word(std::uint32_t offset) const {
    // The mask drops the command bits and the byte position. An offset still beyond a small window
    // makes at() throw std::out_of_range.
    return window_.at((offset & dbu_dx_address::word_mask) / 4);
}

void dbu_cluster::set_dmxseg_word(std::uint32_t offset, std::uint32_t value) {
    window_.at((offset & dbu_dx_address::word_mask) / 4) = value;
}

// The pending bit and the size code are worked out on each read instead of being stored in
// control_. Pending reads as 1 while a window access waits or, under global throttle, while a VP's
// fetch is held.
std::uint32_t dbu_cluster::control() const {
    return control_ | ring_bus_->control_bits() |
           (pending_ || (global_throttle() && held_vp() != nullptr)
                ? dbu_control_bit::pending_access
                : 0u) |
           (config_.dmxseg_size_code << dbu_control_bit::dx_size_shift);
}

// Bits outside the writable mask keep their stored value. The pending bit acts when written as 0:
// it drops a waiting window access and may release a held fetch.
void dbu_cluster::write_control(std::uint32_t value) {
    control_ = (control_ & ~dbu_control_bit::writable) | (value & dbu_control_bit::writable);
    if ((value & dbu_control_bit::pending_access) == 0) {
        pending_ = false;
        // One fetch per write: the probe's read, which writes back the bit it read as 1 while
        // a fetch waits, lets nothing go.
        if (dbu_core* vp = held_vp(); vp != nullptr && global_throttle()) {
            vp->release_fetch();
        }
    }
    // The error code stays until the result buffer is reset, so that the probe's read of the
    // control register (which writes back what it read) never loses it.
    if ((value & dbu_control_bit::rrb_reset) != 0) {
        done_ = false;
        error_ = false;
        result_ = 0;
        control_ &= ~dbu_control_bit::dx_error_mask;
        ring_bus_->reset();
    }
}

std::uint32_t dbu_cluster::dx_address() const {
    // Complete and error are added from done_ and error_, so the stored address holds just the
    // position and the command.
    return dx_address_ | (done_ ? dbu_dx_address::complete : 0u) |
           (error_ ? dbu_dx_address::error : 0u);
}

// A new address abandons the access in progress and clears its outcome. With the request bit set,
// a read starts at once, while a write waits for update_dx_data to bring its data.
void dbu_cluster::write_dx_address(std::uint32_t value) {
    dx_address_ = value & (dbu_dx_address::word_mask | command_mask);
    pending_ = false;
    done_ = false;
    error_ = false;
    const std::uint32_t command = command_of(dx_address_);
    const bool request = (value & dbu_dx_address::request) != 0;
    block_ = request && command == dbu_dx_command::block_read;
    if (request && !is_write(command)) {
        start_access();
    }
}

// Called once per data capture, so the hold counts captures and not time. With a hold of 2, the
// first two captures count down and the third finishes the access and delivers its data.
void dbu_cluster::advance_exchange() {
    if (pending_) {
        if (wait_ > 0) {
            --wait_;
        } else {
            finish_access();
        }
    }
}

// Builds the scan value with two status bits below 64 data bits. Status is 0 while waiting, 1 when
// done and 3 when done with an error. Since the data is shifted up by 2, its last two bits land in
// the third word: data 1 with status 1 gives the words 5, 0, 0.
std::array<std::uint32_t, 3> dbu_cluster::capture_dx_data() {
    advance_exchange();
    const bool done = done_ && !pending_;
    const std::uint64_t data = done ? result_ : 0;
    const std::uint32_t status = (done ? 1u : 0u) | (done && error_ ? 2u : 0u);
    const std::array<std::uint32_t, 3> words = {static_cast<std::uint32_t>(data << 2) | status,
                                                static_cast<std::uint32_t>(data >> 30),
                                                static_cast<std::uint32_t>(data >> 62)};
    // A block read streams: the double-word just delivered makes room for the next.
    if (block_ && done && !error_) {
        // This must come after words is filled, because an access without a hold finishes inside
        // the call and overwrites result_. An error ends the stream.
        start_access();
    }
    return words;
}

// Bit 0 of the scanned command bits asks for an access, and without it the data is ignored. The
// command held in dx_address_ decides the direction, so a request under a read command starts
// another read.
void dbu_cluster::update_dx_data(std::uint64_t data, std::uint32_t command_bits) {
    if ((command_bits & 1u) != 0) {
        written_ = data;
        start_access();
    }
}

// The lowest index wins when several VPs hold a fetch. rb_header searches in the same order, so
// header and payload describe the same fetch.
dbu_core* dbu_cluster::held_vp() const {
    for (const auto& vp : vps_) {
        if (vp->fetch_held()) {
            return vp.get();
        }
    }
    return nullptr;
}

std::uint64_t dbu_cluster::rb_header() const {
    for (std::size_t i = 0; i < vps_.size(); ++i) {
        if (vps_[i]->fetch_held()) {
            return dbu_rb_header::fetch(static_cast<unsigned>(i / config_.vps),
                                        static_cast<unsigned>(i % config_.vps),
                                        vps_[i]->held_offset());
        }
    }
    return 0;
}

std::uint64_t dbu_cluster::rb_payload() const {
    const dbu_core* vp = held_vp();
    if (vp == nullptr) {
        return 0;
    }
    // The fetch offset is rounded down to its double-word: 0x0C gives 0x08, with the word at 0x08
    // in the low half and the one at 0x0C in the high half. A pair that ends beyond the window
    // reads as 0, so dmxseg_word does not throw during a scan.
    const std::uint32_t pair = vp->held_offset() & ~7u;
    if (pair + 8 > dmxseg_bytes()) {
        return 0;
    }
    return (std::uint64_t{dmxseg_word(pair + 4)} << 32) | dmxseg_word(pair);
}

void dbu_cluster::set_hard_reset(bool asserted) {
    // All the work happens when reset is asserted, and releasing it does nothing here. The waiting
    // access is dropped and the reset is recorded in the error field of the control register.
    if (asserted) {
        pending_ = false;
        control_ |= dbu_dx_error::reset << dbu_control_bit::dx_error_shift;
        ring_bus_->hard_reset();
        for (const auto& vp : vps_) {
            vp->reset();
            // The control register is read after reset(), so the value that reset leaves decides
            // whether a running VP is halted at once.
            if (vp->running() && (vp->vc_control2() & vccontrol2_halt_after_reset) != 0) {
                vp->debug_interrupt();
            }
        }
    }
}

void dbu_cluster::start_access() {
    ++accesses_;
    pending_ = true;
    done_ = false;
    error_ = false;
    // Testing for 0 or 1 first also keeps the remainder from dividing by zero. With dx_hold 3 and
    // dx_hold_every 4, an access waits when the count is a multiple of 4, and the others finish
    // immediately.
    wait_ = hold_every_ <= 1 || accesses_ % hold_every_ == 0 ? hold_ : 0;
    if (wait_ == 0) {
        finish_access();
    }
}

// Carries out the command in dx_address_ at the stored position. A failed access still counts as
// done, so the probe sees it as complete with an error, and the position stays where it was.
void dbu_cluster::finish_access() {
    pending_ = false;
    done_ = true;
    const std::uint32_t command = command_of(dx_address_);
    const std::uint32_t at = dx_address_ & dbu_dx_address::word_mask;
    const std::uint32_t pair = at & ~7u;
    // The whole double-word has to fit, even for a single word, because reads fetch both halves.
    if (fail_ || pair + 8 > dmxseg_bytes()) {
        error_ = true;
        result_ = 0;
        block_ = false;
        // start_access clears error_ for the next access, but this code stays in control_ until a
        // result buffer reset.
        control_ |= dbu_dx_error::out_of_range << dbu_control_bit::dx_error_shift;
        return;
    }
    const auto low = static_cast<std::uint32_t>(written_);
    const auto high = static_cast<std::uint32_t>(written_ >> 32);
    if (is_write(command) && is_wide(command)) {
        window_[pair / 4] = low;
        window_[pair / 4 + 1] = high;
    } else if (is_write(command)) {
        // A single word is taken from the half of the data that matches its address: position 0x14
        // stores the high half in word 5, and 0x10 the low half in word 4.
        window_[at / 4] = (at & 4u) != 0 ? high : low;
    } else {
        result_ = (std::uint64_t{window_[pair / 4 + 1]} << 32) | window_[pair / 4];
    }
    // Where the probe's position cache expects the next access.
    const std::uint32_t step = !is_write(command) && !is_wide(command) ? 4 : 8;
    // A single-word read at 0x10 moves on to 0x14, and the other commands move to 0x18. The sum is
    // masked so that a carry at the end of the range wraps instead of changing the command bits.
    dx_address_ =
        (dx_address_ & ~dbu_dx_address::word_mask) | ((at + step) & dbu_dx_address::word_mask);
}

// The base class is built before cluster is moved into cluster_, so its config can still be read
// there. A null pointer gets a default config just to reach the check in the body, which throws.
dbu_tap::dbu_tap(std::shared_ptr<dbu_cluster> cluster)
    : device(dbu_device_config(cluster ? cluster->config() : dbu_cluster_config{})),
      cluster_(std::move(cluster)) {
    if (!cluster_) {
        throw std::invalid_argument("a DBU TAP needs a cluster");
    }
    // The callbacks below refer to the cluster itself, so cluster_ must keep pointing to it for as
    // long as the registers can be scanned.
    dbu_cluster& c = *cluster_;
    const auto add = [this](std::uint64_t instruction, std::unique_ptr<data_register> reg) {
        registers_.emplace_back(instruction, std::move(reg));
    };
    add(dbu_ir::impcode, std::make_unique<constant_register>(32, c.config().impcode));
    // The first callback supplies the value to shift out at capture and the second takes the value
    // shifted in at update. The two address registers do not poll, as they hold what the probe
    // wrote.
    add(dbu_ir::slave_address,
        std::make_unique<packed_function_register>(
            dbu_address_bits,
            [&c] { return dbu_packed_value(c.slave_address(), dbu_address_bits); },
            [&c](const packed_bits& bits) {
                c.write_slave_address(static_cast<std::uint32_t>(bits.field(0, dbu_address_bits)));
            }));
    add(dbu_ir::cluster_address,
        std::make_unique<packed_function_register>(
            dbu_address_bits,
            [&c] { return dbu_packed_value(c.cluster_address(), dbu_address_bits); },
            [&c](const packed_bits& bits) {
                c.write_cluster_address(
                    static_cast<std::uint32_t>(bits.field(0, dbu_address_bits)));
            }));
    add(dbu_ir::rb_address, std::make_unique<packed_function_register>(
                                dbu_address_bits,
                                [&c] {
                                    c.poll();
                                    return dbu_packed_value(c.ring_bus().capture_address(),
                                                            dbu_address_bits);
                                },
                                [&c](const packed_bits& bits) {
                                    // The slave and cluster addresses are passed as they stand at
                                    // this moment, so the probe has to scan them in before this
                                    // register.
                                    c.ring_bus().update_address(
                                        static_cast<std::uint32_t>(bits.field(0, dbu_address_bits)),
                                        c.slave_address(), c.cluster_address());
                                }));
    add(dbu_ir::rb_data,
        std::make_unique<packed_function_register>(
            dbu_data_bits,
            [&c] {
                c.poll();
                const dbu_ring_bus::data_capture d = c.ring_bus().capture_data();
                // The same layout as in capture_dx_data: two status bits, then 64 data bits spread
                // over three words.
                const std::uint32_t words[3] = {static_cast<std::uint32_t>(d.data << 2) | d.status,
                                                static_cast<std::uint32_t>(d.data >> 30),
                                                static_cast<std::uint32_t>(d.data >> 62)};
                return packed_bits::from_words(words, dbu_data_bits);
            },
            [&c](const packed_bits& bits) {
                c.ring_bus().update_data(bits.field(2, 64),
                                         static_cast<std::uint32_t>(bits.field(0, 2)));
            }));
    add(dbu_ir::boot_control,
        std::make_unique<packed_function_register>(
            32, [&c] { return dbu_packed_value(c.boot_control(), 32); },
            [&c](const packed_bits& bits) {
                c.write_boot_control(static_cast<std::uint32_t>(bits.field(0, 32)));
            }));
    add(dbu_ir::control, std::make_unique<packed_function_register>(
                             32,
                             [&c] {
                                 // Running the VPs first lets a fetch that becomes held during
                                 // this poll show as pending in the same scan.
                                 c.poll();
                                 return dbu_packed_value(c.control(), 32);
                             },
                             [&c](const packed_bits& bits) {
                                 c.write_control(static_cast<std::uint32_t>(bits.field(0, 32)));
                             }));
    add(dbu_ir::dx_address,
        std::make_unique<packed_function_register>(
            dbu_address_bits,
            [&c] {
                c.poll();
                return dbu_packed_value(c.dx_address(), dbu_address_bits);
            },
            [&c](const packed_bits& bits) {
                c.write_dx_address(static_cast<std::uint32_t>(bits.field(0, dbu_address_bits)));
            }));
    add(dbu_ir::dx_data, std::make_unique<packed_function_register>(
                             dbu_data_bits,
                             [&c] {
                                 c.poll();
                                 // This capture changes state: it counts down a hold, may finish
                                 // the access and, in a block read, starts the next one.
                                 const auto words = c.capture_dx_data();
                                 return packed_bits::from_words(words.data(), dbu_data_bits);
                             },
                             [&c](const packed_bits& bits) {
                                 c.update_dx_data(bits.field(2, 64),
                                                  static_cast<std::uint32_t>(bits.field(0, 2)));
                             }));
    // The read buffer's two halves: read only, taken after the VPs have run.
    const auto read_buffer = [&c](std::uint64_t (dbu_cluster::*half)() const) {
        // half is captured by value because it is a parameter of this helper and no longer exists
        // when a scan calls the callback. The update callback is empty, so shifted-in bits are
        // discarded.
        return std::make_unique<packed_function_register>(
            dbu_buffer_bits,
            [&c, half] {
                c.poll();
                return dbu_packed_value((c.*half)(), dbu_buffer_bits);
            },
            [](const packed_bits&) {});
    };
    add(dbu_ir::rb_header, read_buffer(&dbu_cluster::rb_header));
    add(dbu_ir::rb_payload, read_buffer(&dbu_cluster::rb_payload));
    // The probe's end of the channel that the constructor of the cluster maps into the VPs'
    // memory.
    add(dbu_ir::fdc,
        std::make_unique<packed_function_register>(
            dbu_fdc_bits,
            [&c] {
                c.poll();
                return dbu_packed_value(c.fdc().capture(), dbu_fdc_bits);
            },
            [&c](const packed_bits& bits) { c.fdc().update(bits.field(0, dbu_fdc_bits)); }));
}

dbu_tap::~dbu_tap() = default;

std::shared_ptr<dbu_tap> dbu_tap::make_tap(const dbu_cluster_config& config) {
    // Each call builds a new cluster, and a config out of range throws from its constructor.
    return std::make_shared<dbu_tap>(std::make_shared<dbu_cluster>(config));
}

// The first match wins. IDCODE is not in registers_, so that instruction, like an unknown one,
// goes to the base class.
data_register& dbu_tap::select_register(std::uint64_t instruction) {
    for (const auto& [code, reg] : registers_) {
        if (code == instruction) {
            return *reg;
        }
    }
    return device::select_register(instruction);
}

void dbu_tap::line_changed(chain_line line, bool level) {
    if (line == chain_line::hard_reset) {
        // The reset line is active low, so a low level asserts reset. The debug interrupt line is
        // active high and is passed on as it is. Changes on other lines are ignored.
        cluster_->set_hard_reset(!level);
    } else if (line == chain_line::debug_interrupt) {
        cluster_->set_debug_interrupt(level);
    }
}

} // namespace xq_testing
