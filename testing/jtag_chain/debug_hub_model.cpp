/*
 * Simulates a debug hub on a JTAG chain, whose data registers start reads and writes on a bus of
 * APB slots. The select register sets slot and page, an update of the access register leaves one
 * pending access, and a later capture of that register performs it and returns data or a fault, so
 * results arrive at least one scan after their request. A slot is backed by a register_file, and
 * an attached port may take over the offsets it claims. The registers share the hub's selection,
 * pending access and last status, which aborts and resets also change. The rest of the code parses
 * descriptions into the debug_hub_config that the constructor takes.
 */
#include "testing/jtag_chain/debug_hub_model.h"

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>

namespace xq_testing {

namespace {

constexpr std::uint32_t window_size = 0x1000;
constexpr std::uint32_t word_mask = 0xFFCu;
// An access offset is put together from two scans: bits 11 to 7 come from the selection, bits 6 to
// 2 from the access request.
constexpr std::uint32_t page_mask = 0xF80u;
constexpr std::uint32_t register_mask = 0x7Cu;
constexpr std::uint32_t ejtag_block_size = 256;
// The control word has six bits for the device count and six for the mux positions, so a larger
// number would run into its neighbour.
constexpr std::size_t max_count = 63;

// Identification words.
constexpr std::uint32_t kind_word = 0xFC8;
constexpr std::uint32_t prid_high_word = 0xFE0;
constexpr std::uint32_t prid_middle_word = 0xFE8;
constexpr std::uint32_t prid_low_word = 0xFEC;
constexpr std::array<std::uint32_t, 4> component_id_words{0xFF0, 0xFF4, 0xFF8, 0xFFC};
// The second entry is not used as it stands: lay_out puts the class of the device there.
constexpr std::array<std::uint32_t, 4> component_id_values{0x0D, 0x00, 0x05, 0xB1};

// Registers of an EJTAG block, from thread × 256.
constexpr std::uint32_t ejtag_idcode = 4;
constexpr std::uint32_t ejtag_impcode = 8;
constexpr std::uint32_t ejtag_window_address = 24;
constexpr std::uint32_t ejtag_window_data = 28;
constexpr std::uint32_t ejtag_fdc_status = 40;
constexpr std::uint32_t fdc_nothing_received = 0x2;

struct kind_name {
    const char* name;
    apb_device_kind kind;
};

// The names accepted after apb= in a description. An empty entry keeps its slot number occupied
// without a device in it.
constexpr std::array<kind_name, 12> kind_names{{
    {"rom", apb_device_kind::coresight_rom},
    {"debug", apb_device_kind::coresight_debug},
    {"other", apb_device_kind::other},
    {"mdh", apb_device_kind::cascaded_mdh},
    {"dbu", apb_device_kind::dbu},
    {"apb2ejtag", apb_device_kind::apb_to_ejtag},
    {"core", apb_device_kind::mips_core},
    {"mmio", apb_device_kind::memory_mapped},
    {"mmio6", apb_device_kind::memory_mapped_alt},
    {"cps", apb_device_kind::cps},
    {"challenge", apb_device_kind::challenge},
    {"empty", apb_device_kind::empty},
}};

// Takes count bits starting at bit first: field(0x180, 7, 32) is 3. The count must stay below 64,
// since shifting a 64-bit value by 64 is undefined.
std::uint64_t field(std::uint64_t value, unsigned first, unsigned count) {
    return (value >> first) & ((std::uint64_t{1} << count) - 1);
}

} // namespace

// lay_out places the class in bits 7 to 4 of the second component word, so 9 reads as 0x90. Class
// 14 also decides that the kind and PRId words exist.
std::uint32_t identification_class(apb_device_kind kind) noexcept {
    switch (kind) {
    case apb_device_kind::coresight_rom:
        return 1;
    case apb_device_kind::coresight_debug:
        return 9;
    case apb_device_kind::cascaded_mdh:
    case apb_device_kind::dbu:
    case apb_device_kind::apb_to_ejtag:
    case apb_device_kind::mips_core:
    case apb_device_kind::memory_mapped:
    case apb_device_kind::memory_mapped_alt:
    case apb_device_kind::cps:
    case apb_device_kind::challenge:
        return 14;
    default:
        return 0;
    }
}

// The registers of one APB slot.
class debug_hub_model::register_file {
public:
    explicit register_file(const apb_device_config& config) : config_(config) {
        if (present()) {
            lay_out();
        }
        // Comes after lay_out so that configured words replace the standard ones. A replaced
        // identification word stays read-only on the bus, because read_only_ is left alone.
        for (const auto& [offset, value] : config.words) {
            values_[offset & word_mask] = value;
        }
    }

    const apb_device_config& config() const noexcept { return config_; }
    bool present() const noexcept { return config_.kind != apb_device_kind::empty; }
    bool powered() const noexcept { return present() && config_.powered; }
    // Changes this file's own copy of the configuration, not the device entry in the hub's
    // configuration.
    void set_powered(bool powered) noexcept { config_.powered = powered; }

    // Reads the stored value without taking queued words or following the data window. The low two
    // address bits are dropped, so 0x13 means 0x10, and a register without a value reads as 0.
    std::uint32_t value(std::uint32_t offset) const {
        const auto found = values_.find(offset & word_mask);
        return found == values_.end() ? 0 : found->second;
    }
    // Neither logged nor held back by read_only_, so tests can change identification words as
    // well.
    void set_value(std::uint32_t offset, std::uint32_t value) {
        values_[offset & word_mask] = value;
    }

    // Words are added behind those still waiting. With 1 and 2 queued on a register holding 7,
    // three bus reads give 1, 2 and 7.
    void queue(std::uint32_t offset, const std::vector<std::uint32_t>& words) {
        auto& q = queued_[offset & word_mask];
        q.insert(q.end(), words.begin(), words.end());
    }
    std::vector<std::uint32_t> writes(std::uint32_t offset) const {
        const auto found = written_.find(offset & word_mask);
        return found == written_.end() ? std::vector<std::uint32_t>{} : found->second;
    }

    // The address is used exactly as given, without alignment, and a location that was not written
    // reads as 0.
    std::uint32_t window(std::uint32_t thread, std::uint32_t address) const {
        const auto found = window_.find({thread, address});
        return found == window_.end() ? 0 : found->second;
    }
    void set_window(std::uint32_t thread, std::uint32_t address, std::uint32_t value) {
        window_[{thread, address}] = value;
    }

    // A bus read: a queued word first, then the register.
    std::uint32_t read(std::uint32_t offset) {
        offset &= word_mask;
        auto q = queued_.find(offset);
        if (q != queued_.end() && !q->second.empty()) {
            const std::uint32_t word = q->second.front();
            q->second.pop_front();
            return word;
        }
        // The data register is a view into the thread's window at the address its address register
        // holds. For thread 1 the address is at 256 + 24 = 280 and the data at 256 + 28 = 284.
        if (const auto thread = window_data_thread(offset)) {
            return window(*thread, value(*thread * ejtag_block_size + ejtag_window_address));
        }
        return value(offset);
    }

    // A bus write: logged; read-only registers keep their value.
    void write(std::uint32_t offset, std::uint32_t word) {
        offset &= word_mask;
        // Logged before the decision what the write does, so attempts on read-only registers
        // appear too.
        written_[offset].push_back(word);
        // The word goes to the window location and the register itself stores nothing, hence the
        // early return.
        if (const auto thread = window_data_thread(offset)) {
            set_window(*thread, value(*thread * ejtag_block_size + ejtag_window_address), word);
            return;
        }
        if (read_only_.count(offset) == 0) {
            values_[offset] = word;
        }
    }

private:
    // Takes an offset that is already word-aligned; read() and write() look up masked offsets and
    // would miss another one.
    void fixed(std::uint32_t offset, std::uint32_t value) {
        values_[offset] = value;
        read_only_.insert(offset);
    }

    // Writes what a bus scan uses to recognise the device. An empty slot skips this, so its
    // identification words are not set.
    void lay_out() {
        const std::uint32_t class_code = identification_class(config_.kind);
        for (std::size_t i = 0; i < component_id_words.size(); ++i) {
            fixed(component_id_words[i], i == 1 ? class_code << 4 : component_id_values[i]);
        }
        if (class_code == 14) {
            fixed(kind_word, static_cast<std::uint32_t>(config_.kind));
            // The PRId is spread over three words: 0x1234 gives 0x12 here, then 0x30 in the middle
            // word and 0x40 in the low one.
            fixed(prid_high_word, (config_.prid >> 8) & 0xFFu);
            fixed(prid_middle_word, config_.prid & 0xF0u);
            fixed(prid_low_word, (config_.prid & 0x0Fu) << 4);
        }
        if (config_.kind == apb_device_kind::mips_core) {
            for (std::uint32_t t = 0; t < ejtag_threads(); ++t) {
                const std::uint32_t base = t * ejtag_block_size;
                fixed(base + ejtag_idcode, config_.ejtag_idcode);
                fixed(base + ejtag_impcode, config_.ejtag_impcode);
                // Stored directly and not through fixed(), so a bus write may change the status.
                values_[base + ejtag_fdc_status] = fdc_nothing_received;
            }
        }
        if (config_.kind == apb_device_kind::cps) {
            // Holds the number of cores minus one in four bits: 4 cores read as 3, and both 0 and
            // 1 read as 0.
            values_[0] = (config_.cores == 0 ? 0 : config_.cores - 1) & 0xFu;
        }
    }

    // EJTAG blocks that fit below the identification words.
    std::uint32_t ejtag_threads() const noexcept {
        // Gives 16. The last block starts at 0xF00 and its highest register laid out here is at
        // 0xF00 + 40 = 0xF28, still below the kind word at 0xFC8.
        const std::uint32_t most = 0xF00 / ejtag_block_size + 1;
        return config_.threads < most ? config_.threads : most;
    }

    // Names the thread whose window data register is at this offset: 284 leaves 28 after division
    // by 256, so it is thread 1. Other offsets, other device kinds and threads beyond the laid-out
    // blocks give nothing and are treated as ordinary registers.
    std::optional<std::uint32_t> window_data_thread(std::uint32_t offset) const {
        if (config_.kind != apb_device_kind::mips_core ||
            offset % ejtag_block_size != ejtag_window_data ||
            offset / ejtag_block_size >= ejtag_threads()) {
            return std::nullopt;
        }
        return offset / ejtag_block_size;
    }

    apb_device_config config_;
    // Keyed by word-aligned offset, as are read_only_, queued_ and written_.
    std::map<std::uint32_t, std::uint32_t> values_;
    std::set<std::uint32_t> read_only_;
    std::map<std::uint32_t, std::deque<std::uint32_t>> queued_;
    std::map<std::uint32_t, std::vector<std::uint32_t>> written_;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> window_;
};

// A hub register whose capture and update are the hub's, on the register's first 64 bits.
class debug_hub_model::hub_register : public packed_function_register {
public:
    // Without an update function the scanned-in value is dropped, which makes the register
    // read-only for the probe.
    hub_register(std::size_t length, std::function<std::uint64_t()> capture,
                 std::function<void(std::uint64_t)> update = {})
        : packed_function_register(
              length,
              [length, capture = std::move(capture)] {
                  packed_bits bits(length);
                  // The captured value fills at most the first 64 bits; a shorter register takes
                  // just as many bits as it has.
                  bits.set_field(0, std::min<std::size_t>(length, 64), capture());
                  return bits;
              },
              [update = std::move(update)](const packed_bits& value) {
                  if (update) {
                      update(value.field(0, 64));
                  }
              }) {}
};

namespace {

device_config hub_device_config(const debug_hub_config& config) {
    device_config d;
    d.ir_length = debug_hub_ir_length;
    d.idcode = config.idcode;
    d.idcode_instruction = debug_hub_ir::idcode;
    d.ir_capture = 1;
    return d;
}

} // namespace

// The base class is initialised before hub_, so config is still intact when hub_device_config
// reads it and is moved from afterwards.
debug_hub_model::debug_hub_model(debug_hub_config config)
    : device(hub_device_config(config)), hub_(std::move(config)) {
    if (hub_.devices.size() > max_count) {
        throw std::invalid_argument("a debug hub reports at most 63 APB devices");
    }
    if (hub_.mux_positions > max_count) {
        throw std::invalid_argument("a debug hub has at most 63 mux positions");
    }
    for (std::uint32_t slot = 0; slot < hub_.devices.size(); ++slot) {
        const apb_device_config& d = hub_.devices[slot];
        // Empty slots get a file too, so that the index in files_ is always the slot number.
        files_.emplace_back(d);
        if (d.make_port && d.kind != apb_device_kind::empty) {
            ports_[slot] = d.make_port();
        }
    }
    // The rules go through add_fault to have their codes checked and offsets aligned. They are
    // copied and the list cleared first, because add_fault appends to that same list.
    const std::vector<apb_fault_rule> rules = hub_.faults;
    hub_.faults.clear();
    for (const auto& rule : rules) {
        add_fault(rule);
    }
    set_busy_scans(hub_.busy_scans, hub_.busy_accesses);

    // The functions in these registers capture this, so they are tied to this object's address.
    registers_[debug_hub_ir::impcode] =
        std::make_unique<hub_register>(32, [this] { return hub_.impcode; });
    registers_[debug_hub_ir::control] = std::make_unique<hub_register>(
        32, [this] { return control_word(); },
        [this](std::uint64_t v) {
            // Bit 0 requests an abort. The request is counted even when no access is pending, in
            // which case abort_access changes nothing.
            if ((v & 1u) != 0) {
                ++abort_requests_;
                abort_access();
            }
        });
    registers_[debug_hub_ir::select] = std::make_unique<hub_register>(
        32, [this] { return selection_; },
        [this](std::uint64_t v) { selection_ = static_cast<std::uint32_t>(v); });
    registers_[debug_hub_ir::apb_access] = std::make_unique<hub_register>(
        apb_access_bits, [this] { return capture_access(); },
        [this](std::uint64_t v) { update_access(v); });
    registers_[debug_hub_ir::power_status] =
        std::make_unique<hub_register>(32, [this] { return power_status(); });
    registers_[debug_hub_ir::mux] = std::make_unique<hub_register>(
        32, [this] { return mux_; },
        [this](std::uint64_t v) { mux_ = static_cast<std::uint32_t>(v); });
    registers_[debug_hub_ir::mux_select] = std::make_unique<hub_register>(
        32, [this] { return mux_select_; },
        [this](std::uint64_t v) { mux_select_ = static_cast<std::uint32_t>(v); });
}

debug_hub_model::~debug_hub_model() = default;

// Applies to accesses started from now on; a pending one keeps the count it was given at its
// start. Without a number of accesses the delay holds until it is set again.
void debug_hub_model::set_busy_scans(unsigned scans, std::optional<std::size_t> accesses) {
    hub_.busy_scans = scans;
    hub_.busy_accesses = accesses;
}

void debug_hub_model::add_fault(const apb_fault_rule& rule) {
    // Code 0 means success inside perform(), and the response has four bits for the code, hence 1
    // to 15.
    if (rule.code == 0 || rule.code > 15) {
        throw std::invalid_argument("an APB fault code is 1 to 15");
    }
    apb_fault_rule r = rule;
    // fault_for compares aligned offsets, so an unaligned rule would not match.
    r.offset &= word_mask;
    hub_.faults.push_back(r);
}

void debug_hub_model::clear_faults() {
    hub_.faults.clear();
}

void debug_hub_model::set_powered(std::uint32_t slot, bool powered) {
    file(slot).set_powered(powered);
}

// An empty slot is refused like one beyond the end, so the test functions built on this throw
// std::out_of_range for both.
debug_hub_model::register_file& debug_hub_model::file(std::uint32_t slot) {
    if (slot >= files_.size() || !files_[slot].present()) {
        throw std::out_of_range("no APB device in slot " + std::to_string(slot));
    }
    return files_[slot];
}

const debug_hub_model::register_file& debug_hub_model::file(std::uint32_t slot) const {
    if (slot >= files_.size() || !files_[slot].present()) {
        throw std::out_of_range("no APB device in slot " + std::to_string(slot));
    }
    return files_[slot];
}

// Looks at the register file directly: power, fault rules, queued reads and an attached port play
// no part, and the access is not recorded. Offsets wrap at the window size, so 0x1004 is 4.
std::uint32_t debug_hub_model::word(std::uint32_t slot, std::uint32_t offset) const {
    return file(slot).value(offset % window_size);
}

void debug_hub_model::set_word(std::uint32_t slot, std::uint32_t offset, std::uint32_t value) {
    file(slot).set_value(offset % window_size, value);
}

void debug_hub_model::queue_reads(std::uint32_t slot, std::uint32_t offset,
                                  const std::vector<std::uint32_t>& words) {
    file(slot).queue(offset % window_size, words);
}

std::vector<std::uint32_t> debug_hub_model::writes(std::uint32_t slot, std::uint32_t offset) const {
    return file(slot).writes(offset % window_size);
}

std::uint32_t debug_hub_model::window_word(std::uint32_t slot, std::uint32_t thread,
                                           std::uint32_t window_address) const {
    return file(slot).window(thread, window_address);
}

void debug_hub_model::set_window_word(std::uint32_t slot, std::uint32_t thread,
                                      std::uint32_t window_address, std::uint32_t value) {
    file(slot).set_window(thread, window_address, value);
}

// The device count starts at bit 1 and the mux positions at bit 7: 3 devices and 2 positions give
// 6 + 256 = 0x106. Empty slots are counted.
std::uint32_t debug_hub_model::control_word() const noexcept {
    return static_cast<std::uint32_t>(files_.size() << 1) | (hub_.mux_positions << 7);
}

// The range test has to stand before the index, since the slot comes from a scanned selection and
// may be arbitrary.
bool debug_hub_model::slot_powered(std::uint32_t slot) const {
    return target_power_ && slot < files_.size() && files_[slot].powered();
}

std::uint32_t debug_hub_model::power_status() const {
    if (!target_power_) {
        return 0;
    }
    std::uint32_t bits = 0;
    // The word has 32 bits, so devices from slot 32 on are not shown in it.
    for (std::uint32_t slot = 0; slot < files_.size() && slot < 32; ++slot) {
        if (slot_powered(slot)) {
            bits |= std::uint32_t{1} << slot;
        }
    }
    // The devices a mux position switches in: bit (device count + position - 1).
    for (std::size_t p = 1; p <= hub_.mux_positions; ++p) {
        // With 3 devices, positions 1 and 2 use bits 3 and 4. They are set whatever the mux
        // register holds; bits beyond the word are left out.
        const std::size_t bit = files_.size() + p - 1;
        if (bit < 32) {
            bits |= std::uint32_t{1} << bit;
        }
    }
    return bits;
}

bool debug_hub_model::access_in_progress() const noexcept {
    return pending_.has_value();
}

// A pending access and the last status stay as they are.
void debug_hub_model::clear_history() {
    completed_.clear();
    abort_requests_ = 0;
}

// The hub's own registers come first; instructions it does not know are left to the plain device.
data_register& debug_hub_model::select_register(std::uint64_t instruction) {
    const auto found = registers_.find(instruction);
    if (found != registers_.end()) {
        return *found->second;
    }
    return device::select_register(instruction);
}

// Carries out the pending access at capture time, once its busy count is used up. With 2 busy
// scans the first two captures answer 0x2 and the third performs the access.
std::uint64_t debug_hub_model::capture_access() {
    if (pending_) {
        if (pending_->busy_left > 0) {
            // The value never is not counted down, so such an access stays pending until it is
            // aborted.
            if (pending_->busy_left != never) {
                --pending_->busy_left;
            }
            // In progress: valid clear, OK set.
            return 0x2;
        }
        std::uint32_t data = 0;
        const std::uint8_t fault = perform(*pending_, data);
        // Data is cleared on a fault, and the new status counts as unreported, so the response
        // built below shows it.
        status_ = status{false, fault, fault == 0 ? data : 0};
        pending_.reset();
    }
    // Bit 0 is valid, bit 1 OK, bits 2 to 5 the fault code, and the data starts at bit 7. Reading
    // 5 gives 0x283; a fault with code 4 gives 0x11, with OK clear.
    std::uint64_t response = 0x1 | (std::uint64_t{status_.data} << 7);
    if (!status_.fault_reported && status_.fault != 0) {
        response |= std::uint64_t{status_.fault & 0xFu} << 2;
    } else {
        response |= 0x2;
    }
    // A fault is shown once. Further captures without a new access return OK with the same stored
    // data, which is 0 after a fault.
    status_.fault_reported = true;
    return response;
}

// Records a request and touches no device yet. Bit 0 starts it, bit 1 makes it a read, bits 2 to 6
// give the register and bits 7 to 38 the data to write.
void debug_hub_model::update_access(std::uint64_t request) {
    if ((request & 1u) == 0 || pending_) {
        // An idle scan, or a start while the bus is busy (dropped).
        return;
    }
    pending_access a;
    a.slot = selection_ >> 12;
    // With selection 0x2F80 and request 0x7F this is a read in slot 2 at offset 0xF80 + 0x7C =
    // 0xFFC.
    a.offset = (selection_ & page_mask) | static_cast<std::uint32_t>(request & register_mask);
    a.read = (request & 2u) != 0;
    a.data = static_cast<std::uint32_t>(field(request, 7, 32));
    // Ends the slow phase when its accesses are used up. With a count of 2, the first two accesses
    // are slow; the third clears both settings, and it and later ones run without delay.
    if (hub_.busy_accesses && *hub_.busy_accesses == 0) {
        hub_.busy_scans = 0;
        hub_.busy_accesses.reset();
    }
    a.busy_left = hub_.busy_scans;
    if (hub_.busy_accesses) {
        --*hub_.busy_accesses;
    }
    pending_ = a;
}

// The pending access has not reached a device yet, so dropping it changes no register. It is still
// recorded, and the next capture reports it as aborted. Without a pending access the last status
// is kept.
void debug_hub_model::abort_access() {
    if (!pending_) {
        return;
    }
    completed_.push_back(
        {pending_->slot, pending_->offset, pending_->read, pending_->data, apb_fault::aborted});
    status_ = status{false, apb_fault::aborted, 0};
    pending_.reset();
}

std::uint8_t debug_hub_model::fault_for(std::uint32_t slot, std::uint32_t offset) {
    // Tested before the rules, so an access to an unpowered slot does not use up a rule's count.
    if (!slot_powered(slot)) {
        return apb_fault::unavailable;
    }
    for (auto rule = hub_.faults.begin(); rule != hub_.faults.end(); ++rule) {
        if (rule->slot != slot || rule->offset != (offset & word_mask)) {
            continue;
        }
        // Copied first, because erasing the rule ends the iterator's validity. A rule with times 2
        // hits twice and then disappears; one without times stays until the rules are cleared. The
        // first matching rule alone is applied.
        const std::uint8_t code = rule->code;
        if (rule->times && --*rule->times == 0) {
            hub_.faults.erase(rule);
        }
        return code;
    }
    return 0;
}

void debug_hub_model::attach_port(std::uint32_t slot, std::shared_ptr<apb_register_port> port) {
    // Called for its check: it throws when the slot has no device.
    file(slot);
    if (port) {
        ports_[slot] = std::move(port);
    } else {
        // A null port detaches the present one, and the slot's register file answers all offsets
        // again.
        ports_.erase(slot);
    }
}

// Decides the fault first, and a faulted access reaches neither port nor register file. Offsets
// that the port does not claim fall through to the register file. For a write, data returns the
// written word, which the response then carries.
std::uint8_t debug_hub_model::perform(pending_access& a, std::uint32_t& data) {
    const std::uint8_t fault = fault_for(a.slot, a.offset);
    const auto port = ports_.find(a.slot);
    if (fault == 0 && port != ports_.end() && port->second->claims(a.offset & ~3u)) {
        if (a.read) {
            data = port->second->read(a.offset & ~3u);
        } else {
            // Handled by the port alone, so this write does not show up in the register file's log
            // behind writes(); completed_ does hold it.
            port->second->write(a.offset & ~3u, a.data);
            data = a.data;
        }
    } else if (fault == 0) {
        if (a.read) {
            // The index is in range here: fault_for returns 0 only for a slot that slot_powered
            // has found to exist.
            data = files_[a.slot].read(a.offset);
        } else {
            files_[a.slot].write(a.offset, a.data);
            data = a.data;
        }
    }
    completed_.push_back({a.slot, a.offset, a.read, a.read ? data : a.data, fault});
    return fault;
}

void debug_hub_model::reset_entered() {
    // A TAP reset ends an access in progress and forgets the selections.
    abort_access();
    // Register contents, fault rules and power are not touched by a TAP reset. Unlike the other
    // selections, mux_select_ goes to all ones.
    selection_ = 0;
    mux_ = 0;
    mux_select_ = 0xFFFFFFFFu;
}

void debug_hub_model::line_changed(chain_line line, bool level) {
    if (line == chain_line::target_power) {
        // Losing power does not abort a pending access. It stays pending and then fails as
        // unavailable when a capture performs it.
        target_power_ = level;
    } else if (line == chain_line::hard_reset && !level) {
        abort_access();
    }
    // Ports hear of each line change, after the hub has updated its own state.
    for (const auto& [slot, port] : ports_) {
        port->line_changed(line, level);
    }
}

// ---------------------------------------------------------------------------------------------
// Descriptions.

namespace {

// Splits at the first equals sign, so the value may contain further ones. The where text goes into
// the error message.
std::pair<std::string, std::string> key_value(const std::string& item, const char* where) {
    const std::size_t equals = item.find('=');
    if (equals == std::string::npos) {
        throw std::invalid_argument(std::string("expected key=value in ") + where + ", found \"" +
                                    item + "\"");
    }
    return {item.substr(0, equals), item.substr(equals + 1)};
}

struct port_kind {
    apb_device_kind kind;
    std::function<apb_port_maker(const std::vector<std::string>&)> parse;
};

std::mutex& port_kinds_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Built on first use, so kinds can be added during static initialisation; callers hold
// port_kinds_mutex() while they use the map.
std::map<std::string, port_kind>& port_kinds() {
    static std::map<std::string, port_kind> kinds;
    return kinds;
}

// Returns a copy, so the kind's parser runs later without the lock.
std::optional<port_kind> added_port_kind(const std::string& name) {
    std::lock_guard<std::mutex> held(port_kinds_mutex());
    const auto found = port_kinds().find(name);
    return found == port_kinds().end() ? std::nullopt : std::optional<port_kind>(found->second);
}

// Reads one slot, a kind followed by items, such as core:threads=2:0x10=5:off. That is a core with
// two threads, 5 in the register at 0x10 and its power off.
apb_device_config parse_device(const std::string& text) {
    const std::vector<std::string> parts = split_description(text, ':');
    apb_device_config d;
    const std::optional<port_kind> added = added_port_kind(parts[0]);
    bool known = added.has_value();
    if (added) {
        d.kind = added->kind;
    }
    for (const auto& k : kind_names) {
        // An added kind wins over a built-in name that is spelled the same.
        if (!added && parts[0] == k.name) {
            d.kind = k.kind;
            known = true;
        }
    }
    if (!known) {
        throw std::invalid_argument("unknown APB device kind \"" + parts[0] + "\"");
    }
    // The items an added kind takes itself.
    std::vector<std::string> own;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        // Handled before the split because it has no equals sign. It applies to added kinds as
        // well, so their parsers do not see it.
        if (parts[i] == "off") {
            d.powered = false;
            continue;
        }
        const auto [key, value] = key_value(parts[i], "an APB device");
        // A key that begins with a digit is a register offset, so a named key must not start with
        // one.
        const bool offset = !key.empty() && key[0] >= '0' && key[0] <= '9';
        // An added kind gets the remaining items untouched, threads and cores included. PRId and
        // register words are still read here, as they belong to the register file.
        if (added && key != "prid" && !offset) {
            own.push_back(parts[i]);
        } else if (key == "prid") {
            d.prid = static_cast<std::uint16_t>(parse_description_number(value, 0xFFFF, "PRId"));
        } else if (key == "threads") {
            d.threads = static_cast<unsigned>(parse_description_number(value, 16, "thread count"));
        } else if (key == "cores") {
            d.cores = static_cast<unsigned>(parse_description_number(value, 16, "core count"));
        } else if (offset) {
            const auto at = static_cast<std::uint32_t>(
                parse_description_number(key, window_size - 1, "offset"));
            // Offsets within one word share an entry, so 0x10 and 0x12 name the same register and
            // the later item wins.
            d.words[at & word_mask] = static_cast<std::uint32_t>(
                parse_description_number(value, 0xFFFFFFFFu, "register value"));
        } else {
            throw std::invalid_argument("unknown APB device key \"" + key + "\"");
        }
    }
    if (added) {
        // Called even with no items of its own, since the port maker has to come from here.
        d.make_port = added->parse(own);
        if (!d.make_port) {
            throw std::invalid_argument("APB device \"" + text + "\" makes no port");
        }
    }
    return d;
}

// For example 2:0x10:4:3 makes the next three accesses to offset 0x10 of slot 2 fail with code 4.
// Parts left out keep the defaults of apb_fault_rule.
apb_fault_rule parse_fault(const std::string& text) {
    const std::vector<std::string> parts = split_description(text, ':');
    if (parts.size() < 2 || parts.size() > 4) {
        throw std::invalid_argument("expected fault=SLOT:OFFSET[:CODE[:TIMES]], found \"" + text +
                                    "\"");
    }
    apb_fault_rule r;
    r.slot = static_cast<std::uint32_t>(parse_description_number(parts[0], max_count - 1, "slot"));
    r.offset =
        static_cast<std::uint32_t>(parse_description_number(parts[1], window_size - 1, "offset"));
    if (parts.size() > 2) {
        r.code = static_cast<std::uint8_t>(parse_description_number(parts[2], 15, "fault code"));
        if (r.code == 0) {
            throw std::invalid_argument("an APB fault code is 1 to 15");
        }
    }
    if (parts.size() > 3) {
        r.times =
            static_cast<std::size_t>(parse_description_number(parts[3], 1u << 30, "fault count"));
    }
    return r;
}

} // namespace

// Adding a name again replaces the entry; devices parsed before keep the port maker they received.
void add_apb_port_kind(const std::string& name, apb_device_kind kind,
                       std::function<apb_port_maker(const std::vector<std::string>& items)> parse) {
    std::lock_guard<std::mutex> held(port_kinds_mutex());
    port_kinds()[name] = port_kind{kind, std::move(parse)};
}

bool is_debug_hub_description(const std::string& text) {
    // Compares the whole first item, so a longer word that merely begins with these letters is not
    // taken for a hub.
    return split_description(text, ',').front() == "mdh";
}

// Throws at the first item it cannot take. Fault rules are not compared with the devices here, so
// a fault item may stand before the apb item of its slot.
debug_hub_config parse_debug_hub_description(const std::string& text) {
    const std::vector<std::string> items = split_description(text, ',');
    if (items.front() != "mdh") {
        throw std::invalid_argument("a debug hub description starts with \"mdh\"");
    }
    debug_hub_config c;
    for (std::size_t i = 1; i < items.size(); ++i) {
        const auto [key, value] = key_value(items[i], "a debug hub description");
        if (key == "idcode") {
            c.idcode =
                static_cast<std::uint32_t>(parse_description_number(value, 0xFFFFFFFFu, "IDCODE"));
        } else if (key == "impcode") {
            c.impcode =
                static_cast<std::uint32_t>(parse_description_number(value, 0xFFFFFFFFu, "IMPCODE"));
        } else if (key == "mux") {
            c.mux_positions =
                static_cast<unsigned>(parse_description_number(value, max_count, "mux positions"));
        } else if (key == "slow") {
            // slow=3:2 makes two accesses busy for three scans each. With one part the number of
            // slow accesses is not set.
            const std::vector<std::string> parts = split_description(value, ':');
            if (parts.size() > 2) {
                throw std::invalid_argument("expected slow=N|never[:ACCESSES], found \"" + value +
                                            "\"");
            }
            c.busy_scans = parts[0] == "never" ? debug_hub_model::never
                                               : static_cast<unsigned>(parse_description_number(
                                                     parts[0], 1u << 30, "busy scans"));
            if (parts.size() == 2) {
                c.busy_accesses = static_cast<std::size_t>(
                    parse_description_number(parts[1], 1u << 30, "accesses"));
            }
        } else if (key == "fault") {
            c.faults.push_back(parse_fault(value));
        } else if (key == "apb") {
            if (c.devices.size() == max_count) {
                throw std::invalid_argument("a debug hub reports at most 63 APB devices");
            }
            // The order of the apb items gives the slot numbers, the first being slot 0.
            c.devices.push_back(parse_device(value));
        } else {
            throw std::invalid_argument("unknown key \"" + key + "\" in a debug hub description");
        }
    }
    return c;
}

} // namespace xq_testing
