/*
 * Carries a debug host's requests to an MDI simulator through the functions of its loaded library.
 * Construction enumerates devices into targets, each a list of device handles indexed by thread,
 * and nearly every later call begins by looking up such a handle. Memory and register accesses,
 * run control and numbered ioctl commands then go to the library, while breakpoints, parked cores
 * and TC lists are kept here per target and thread. With parking on, a stopped core is suspended
 * so that the others can run on; accesses then halt the simulator for their duration and resume it
 * afterwards. Breakpoint op-codes written to memory can be turned into simulator breakpoints.
 */
#include "simulators/mdi/mdi_comms.h"

#include "foundation/log/logger.h"
#include "foundation/text/strings.h"
#include "probe_server/server_exception.h"
#include "probe_server/target_settings.h"
#include "simulators/comms/comms_ranges.h"
#include "simulators/mdi/tulk_process.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace simulator {

namespace {

// The MIPS EJTAG debug exception vector; the 64-bit form is the same address sign-extended.
constexpr std::uint32_t debug_vector_32 = 0xBFC00480u;
constexpr std::uint64_t debug_vector_64 = 0xFFFFFFFFBFC00480ull;
constexpr std::uint32_t deret = 0x4200001Fu;
// The most objects asked for in one memory read; read_memory cuts longer reads into pieces of this
// size.
constexpr std::uint32_t split_objects = 512;

// The text ends at the first NUL or at the given size, so a field that fills its array without a
// terminator is not read past its end.
std::string field(const char* text, std::size_t size) {
    return std::string(text, strnlen(text, size));
}

// Memory-like resources are addressed by byte, the others by object index. This choice decides
// offsets, object sizes and whether a write can be taken for a breakpoint.
bool is_memory_like(std::uint32_t resource) {
    return resource == mdi::resource_icache || resource == mdi::resource_dcache ||
           resource == mdi::resource_physical || resource == mdi::resource_virtual ||
           resource == mdi::resource_ejtag || (resource & mdi::resource_virtual_asid) != 0;
}

std::uint32_t swapped(std::uint32_t v) {
    return __builtin_bswap32(v);
}

// Keeps the registry locked with this link as the default receiver of callbacks while the link
// is built.
class building_link {
public:
    explicit building_link(mdi_callbacks& link) : hold_(mdi_callback_registry::instance().mutex()) {
        mdi_callback_registry::instance().set_default(&link);
    }
    // The default receiver is cleared in the body, before the member lock is released, so no other
    // thread can take the registry while it still points at this link.
    ~building_link() { mdi_callback_registry::instance().set_default(nullptr); }

private:
    std::lock_guard<std::recursive_mutex> hold_;
};

} // namespace

// The guard is set up before the connection, so callbacks raised while connecting or enumerating
// find this link although no handle of it is known yet. The library is kept in functions_ before
// the parameter is moved into the connection.
mdi_comms::mdi_comms(std::shared_ptr<mdi_lib> functions, zel::logger& logger,
                     std::shared_ptr<tulk_process> process, const mdi_link_options& options)
    : functions_(functions), logger_(logger), options_(options) {
    building_link building(*this);
    connection_ =
        std::make_unique<mdi_connection>(std::move(process), std::move(functions), *this, logger);
    enumerate();
    // Without op-code interception the debug vector itself must stop the core, so the traps are
    // planted as soon as the devices are known.
    if (!options_.sdbbp) {
        plant_debug_vector_traps();
    }
}

// Drops the breakpoint records without calling the simulator, then closes the connection while the
// other members still exist for anything that happens during the close.
mdi_comms::~mdi_comms() {
    breakpoints_.clear();
    connection_.reset();
}

// Each query is made twice: once with a null array for the count, once to fill an array of that
// size. A library without target groups is handled as one blank group whose handle is the
// environment's, so the same loop serves both cases.
void mdi_comms::enumerate() {
    auto& f = *functions_;
    const MDIHandleT environment = connection_->environment();
    const bool groups_capable = (connection_->capabilities() & mdi::capability_target_groups) != 0;
    std::vector<MDITGDataT> groups(1);
    groups[0] = MDITGDataT{};
    if (groups_capable) {
        MDIInt32 count = 0;
        mdi_result_check(f.MDITGQuery(environment, &count, nullptr), "query target group count");
        if (count < 1) {
            throw exceptions::simulator_error("No target groups found.");
        }
        groups.assign(static_cast<std::size_t>(count), MDITGDataT{});
        mdi_result_check(f.MDITGQuery(environment, &count, groups.data()), "query target groups");
        // The second query may report another count than the first, so the array is cut to what
        // was filled in.
        groups.resize(static_cast<std::size_t>(std::max<MDIInt32>(0, count)));
        logger_.info(zel::format_text("Found %d target groups", count));
    }
    for (std::size_t k = 0; k < groups.size(); ++k) {
        const std::string name = field(groups[k].TGName, sizeof groups[k].TGName);
        if (name == "reserved") {
            logger_.info(
                zel::format_text("  target group %d is reserved, ignoring", static_cast<int>(k)));
            continue;
        }
        MDIHandleT group = environment;
        MDIUint32 group_id = 0;
        if (groups_capable) {
            group_id = groups[k].TGId;
            logger_.info(zel::format_text("Opening target group %u", group_id));
            mdi_result_check(f.MDITGOpen(environment, group_id, 0, &group),
                             zel::format_text("open target group %d", static_cast<int>(k)));
            // Opened handles are registered with the connection at once, before anything later in
            // the loop can fail.
            connection_->add_group(group);
        }
        MDIInt32 count = 0;
        mdi_result_check(f.MDIDQuery(group, &count, nullptr),
                         zel::format_text("query device count on target group %u", group));
        if (count < 1) {
            throw std::runtime_error(
                zel::format_text("Expected at least one device in target group %u.", group));
        }
        std::vector<MDIDDataT> devices(static_cast<std::size_t>(count), MDIDDataT{});
        mdi_result_check(f.MDIDQuery(group, &count, devices.data()),
                         zel::format_text("query devices on target group %u", group));
        devices.resize(std::min(devices.size(), static_cast<std::size_t>(std::max(0, count))));
        for (const auto& d : devices) {
            const std::string device_name = field(d.DName, sizeof d.DName);
            logger_.info(
                zel::format_text(".. device id                   : %u\n", d.Id) +
                zel::format_text("   device name                 : %s\n", device_name.c_str()));
            // Devices with the part name "unknown" and those the core filter turns down are not
            // opened, so they get no target number and the targets that follow move up.
            if (field(d.FPart, sizeof d.FPart) == "unknown") {
                logger_.info("Skipping target 'unknown'");
                continue;
            }
            if (!config::target_settings_impl::core_passes_filter(device_name,
                                                                  options_.filter_cores)) {
                if (!options_.filter_cores.empty()) {
                    logger_.info(zel::format_text("Skipping target '%s' due to filter-cores='%s'",
                                                  device_name.c_str(),
                                                  options_.filter_cores.c_str()));
                }
                continue;
            }
            auto text = [](const char* label, const char* value, std::size_t size) {
                return zel::format_text("   %-28s: %s\n", label, field(value, size).c_str());
            };
            logger_.info(
                text("family name", d.Family, 15) + text("class name", d.FClass, 15) +
                text("part name", d.FPart, 15) + text("ISA", d.FISA, 15) +
                text("vendor name", d.Vendor, 15) + text("vendor family name", d.VFamily, 15) +
                text("vendor part number", d.VPart, 15) +
                text("vendor part revision number", d.VPartRev, 15) +
                text("vendor part specific data", d.VPartData, 15) +
                zel::format_text("   %-28s: %s", "endian", d.Endian != 0 ? "little" : "big"));
            MDIHandleT handle = 0;
            mdi_result_check(f.MDIOpen(group, d.Id, 0, &handle),
                             zel::format_text("open device tgid=%u, id=%u", group_id, d.Id));
            connection_->add_device(handle);
            add_device(d, handle);
        }
    }
}

// Groups devices into targets. A device whose name carries a non-zero number joins the latest
// target as its next thread; any other starts a new target. So vpe0, vpe1, vpe0 gives two targets,
// the first with two threads. The result depends on the order of enumeration.
void mdi_comms::add_device(const MDIDDataT& d, MDIHandleT handle) {
    const std::string name = field(d.DName, sizeof d.DName);
    std::uint32_t number = 0;
    if (is_mdi_device_name(name, &number) && number != 0) {
        if (!devices_.empty()) {
            devices_.back().push_back(handle);
            return;
        }
        // With no target to join, the device is not dropped: after the warning it becomes the
        // first thread of a new target.
        logger_.warning(zel::format_text(
            "Device %s has been enumerated before a corresponding vpe0 or vc0", name.c_str()));
    }
    const bool wide = field(d.FISA, sizeof d.FISA).find("64") != std::string::npos;
    // One 64-bit device switches the whole link to 64-bit addresses, since address_kind_ is shared
    // by all targets and is not set back.
    if (wide) {
        address_kind_ = 2;
    }
    simulator_target_description description;
    description.family = wide ? 9 : 5;
    const bool big = d.Endian == 0;
    // Width and byte order choose the number: 6 for little and 7 for big 32-bit targets, 8 for
    // little and 9 for big 64-bit ones. The family value 9 set above is what object_size later
    // tests for a wide target.
    description.kind = wide ? (big ? 9 : 8) : (big ? 7 : 6);
    description.reserved = d.Id;
    description.big_endian = big ? 1 : 0;
    // devices_ and descriptions_ grow together, so one target index is good for both.
    devices_.push_back({handle});
    descriptions_.push_back(description);
    add_target(description);
}

// Lenient on purpose about indexes: an unknown target yields the first thread of the first target,
// and an unknown thread the first thread of its target. It throws only when the link has no
// devices.
MDIHandleT mdi_comms::device(int target, std::uint32_t thread) const {
    if (devices_.empty() || devices_.front().empty()) {
        throw exceptions::simulator_bad_target_index(
            zel::format_text("Target %d is not a target of this simulator", target));
    }
    if (target < 0 || static_cast<std::size_t>(target) >= devices_.size()) {
        return devices_.front().front();
    }
    const auto& list = devices_[static_cast<std::size_t>(target)];
    return thread < list.size() ? list[thread] : list.front();
}

int mdi_comms::thread_count(int target) {
    if (devices_.empty()) {
        return 0;
    }
    // The same fallback as in device(): an index out of range counts the threads of target 0.
    const std::size_t index =
        target < 0 || static_cast<std::size_t>(target) >= devices_.size() ? 0 : target;
    return static_cast<int>(devices_[index].size());
}

// Gives the object size for a library call. Virtual memory yields 0, which callers take to mean
// that the count is in bytes. Other memory uses words if both ends are multiples of 4, else bytes:
// 0x1000 to 0x1010 is four words, 0x1001 to 0x1003 two bytes. Registers are 4 bytes, or 8 for FPRs
// and for some types on a 64-bit target.
std::uint32_t mdi_comms::object_size(int target, std::uint8_t type,
                                     const zel::address_range& r) const {
    if (is_memory_like(type)) {
        if (type == mdi::resource_virtual) {
            return 0;
        }
        return (r.start % 4 == 0 && r.end % 4 == 0) ? 4 : 1;
    }
    const bool wide_target = target >= 0 &&
                             static_cast<std::size_t>(target) < descriptions_.size() &&
                             descriptions_[static_cast<std::size_t>(target)].family == 9;
    if (type == mdi::resource_fpr || (wide_target && ((type >= 1 && type <= 4) || type == 10))) {
        return 8;
    }
    return 4;
}

void mdi_comms::read_memory(int target, std::uint32_t thread, zel::address_range range,
                            std::uint8_t* buffer, std::uint8_t type) {
    const MDIHandleT handle = device(target, thread);
    // The pc of a parked core comes from the value saved by park(), so this read neither halts nor
    // asks the simulator.
    if (options_.park && type == mdi::resource_pc && is_parked(target, thread)) {
        const std::uint64_t pc = parked_.at({target, static_cast<std::int32_t>(thread)});
        std::memcpy(buffer, &pc, address_kind_ == 2 ? 8 : 4);
        return;
    }
    suspend_guard guard(*this, target, thread);
    const std::uint32_t size = object_size(target, type, range);
    const std::uint64_t length = range_length(range);
    // Memory keeps its byte address; a register range is turned into an object index. With size 4,
    // bytes 448 to 452 become object 112, count 1.
    std::uint64_t offset = is_memory_like(type) || size == 0 ? range.start : range.start / size;
    const std::uint64_t count = size == 0 ? length : length / size;
    // A long memory read is split: 1200 objects go as 512, 512 and 176. Register reads are sent
    // whole, whatever their count.
    if (count > split_objects - 1 && is_memory_like(type)) {
        std::uint64_t done = 0;
        while (done < count) {
            const auto piece =
                static_cast<MDIUint32>(std::min<std::uint64_t>(split_objects, count - done));
            mdi_result_check(functions_->MDIRead(handle, type, offset, buffer, size, piece),
                             zel::format_text("read(split for tulk_process) %u:%08llx[%u]",
                                              unsigned(type),
                                              static_cast<unsigned long long>(offset), piece));
            // Buffer and offset move in bytes while done counts objects. Size 0 means byte counts,
            // hence the minimum of 1; without it the loop would read the same place again and
            // again.
            const std::uint64_t step = std::uint64_t(std::max<std::uint32_t>(size, 1)) * piece;
            buffer += step;
            offset += step;
            done += piece;
        }
        return;
    }
    mdi_result_check(
        functions_->MDIRead(handle, type, offset, buffer, size, static_cast<MDIUint32>(count)),
        zel::format_text("read %u:%08llx[%u]", unsigned(type),
                         static_cast<unsigned long long>(offset), static_cast<unsigned>(count)));
}

void mdi_comms::write_memory(int target, std::uint32_t thread, zel::address_range range,
                             const std::uint8_t* buffer, std::uint8_t type) {
    const MDIHandleT handle = device(target, thread);
    suspend_guard guard(*this, target, thread);
    // The interception runs even with write_through on. That option only decides whether the
    // op-code is also stored in the simulator's memory after the breakpoint has been handled.
    if (intercept_write(target, thread, range, buffer, type) && !options_.write_through) {
        return;
    }
    const std::uint64_t length = range_length(range);
    if (length == 0) {
        return;
    }
    // The library works on a copy, so the caller's const buffer stays as it is whatever the
    // library does with its argument.
    const std::vector<std::uint8_t> copy(buffer, buffer + length);
    const std::uint32_t size = object_size(target, type, range);
    const std::uint64_t offset =
        is_memory_like(type) || size == 0 ? range.start : range.start / size;
    const std::uint64_t count = size == 0 ? length : length / size;
    mdi_result_check(functions_->MDIWrite(handle, type, offset, copy.data(), size,
                                          static_cast<MDIUint32>(count)),
                     zel::format_text("write %d:%08llx[%u]", int(type),
                                      static_cast<unsigned long long>(offset),
                                      static_cast<unsigned>(count)));
}

namespace {

// The arguments of one list call: the ranges in object units, the object size given for the whole
// list, and the byte total that sizes the packed buffer.
struct list_call {
    std::vector<MDIRangeT> ranges;
    std::uint32_t object_size = 0;
    std::uint64_t total = 0;
};

// Converts byte ranges into object ranges. An element of width 4 at byte 0x20 with 16 bytes
// becomes start 8, count 4, and adds 16 to the total. The object size is the first non-zero width
// in the list. Memory-like types are refused with an exception.
list_call list_ranges(const std::vector<memory::request>& list) {
    list_call call;
    for (const auto& element : list) {
        if (is_memory_like(element.type & 0xff)) {
            throw exceptions::simulator_bad_memory_type(
                "Only register accesses are supported in read/write_list at present");
        }
        // A width of 0 counts as 1, which also keeps the divisions below from dividing by zero.
        const std::uint32_t size = element.width == 0 ? 1 : element.width;
        if (call.object_size == 0 && element.width != 0) {
            call.object_size = element.width;
        }
        std::uint64_t start = element.range.start;
        // Ranges of kind 1 hold 32-bit addresses, so the upper half, which may carry a sign
        // extension, is removed before the division.
        if (element.range.kind == 1) {
            start &= 0xffffffffu;
        }
        const std::uint64_t length = range_length(element.range);
        call.ranges.push_back(
            MDIRangeT{start / size, element.type & 0xff, static_cast<MDIUint32>(length / size)});
        call.total += length;
    }
    return call;
}

} // namespace

// The list call takes a single handle, that of the first element's thread. If it fails, the
// elements are read one at a time, each with its own thread.
void mdi_comms::read_memory_list(int target, std::vector<memory::request>& list) {
    list_call call = list_ranges(list);
    if (list.empty()) {
        return;
    }
    const MDIHandleT handle = device(target, list.front().thread);
    std::vector<std::uint8_t> buffer(call.total, 0);
    bool read = false;
    {
        // The inner block ends the suspension before the fallback, in which each single read sets
        // up a guard of its own.
        suspend_guard guard(*this, target, list.front().thread);
        read = mdi_result_warn(functions_->MDIReadList(handle, call.object_size, call.ranges.data(),
                                                       static_cast<MDIUint32>(call.ranges.size()),
                                                       buffer.data()),
                               "read_list", logger_);
    }
    if (!read) {
        // A library without list reads, or one that refused the list: each element is read on
        // its own, so that the host gets the registers or an error, never zeros.
        for (auto& element : list) {
            read_memory(target, element.thread, element.range, element.buffer, element.type);
        }
        return;
    }
    // The library returns the elements packed in list order, so the position advances by each
    // element's byte length.
    std::size_t at = 0;
    for (auto& element : list) {
        const std::uint64_t length = range_length(element.range);
        std::memcpy(element.buffer, buffer.data() + at, length);
        at += length;
    }
}

void mdi_comms::write_memory_list(int target, const std::vector<memory::request>& list) {
    list_call call = list_ranges(list);
    if (list.empty()) {
        return;
    }
    const MDIHandleT handle = device(target, list.front().thread);
    std::vector<std::uint8_t> buffer;
    // Packs the data without gaps in the order of the ranges, as the list call expects it. No
    // breakpoint check is needed on this path, because list_ranges has already refused memory.
    for (const auto& element : list) {
        buffer.insert(buffer.end(), element.buffer, element.buffer + range_length(element.range));
    }
    bool written = false;
    {
        suspend_guard guard(*this, target, list.front().thread);
        written = mdi_result_warn(
            functions_->MDIWriteList(handle, call.object_size, call.ranges.data(),
                                     static_cast<MDIUint32>(call.ranges.size()), buffer.data()),
            "write_list", logger_);
    }
    if (!written) {
        // As for reads: each element on its own, so that nothing is reported written that was
        // not.
        for (const auto& element : list) {
            write_memory(target, element.thread, element.range, element.buffer, element.type);
        }
    }
}

// Probes with a read of zero objects, so nothing is transferred. Only the library's answer that
// the resource is unknown counts as a no; any other result, another error included, counts as a
// yes.
bool mdi_comms::has_memory_type(int target, std::uint8_t type) {
    const auto handle = device(target, 0);
    std::uint8_t none[8] = {};
    return functions_->MDIRead(handle, type, 0, none, 4, 0) != mdi::err_src_resource;
}

void mdi_comms::output(const std::string& text) {
    std::string trimmed = text;
    // strchr also matches the terminator of its own string, so trailing NUL bytes are trimmed
    // along with the white space.
    while (!trimmed.empty() && std::strchr(" \r\n\t\v", trimmed.back()) != nullptr) {
        trimmed.pop_back();
    }
    logger_.info(trimmed);
}

std::string mdi_comms::take_text() {
    input_.clear();
    return input_;
}

// Breakpoints are counted per (target, thread, address): the simulator holds one for each.
MDIBpIdT mdi_comms::set_breakpoint(int target, std::uint32_t thread, std::uint64_t address,
                                   bool counting) {
    // extra counts the requests beyond the first. Three counting calls create one simulator
    // breakpoint with extra 2; two clears bring it down to 0, and the third removes the
    // breakpoint. A call that does not count leaves an existing entry unchanged, so it can be
    // repeated freely.
    auto& table = breakpoints_[{target, static_cast<std::int32_t>(thread)}];
    const auto found = table.find({address});
    if (found != table.end()) {
        if (counting) {
            ++found->second.extra;
        }
        return found->second.id;
    }
    MDIBpDataT record{};
    record.Type = 1;
    record.Enabled = 1;
    record.Resource = mdi::resource_virtual;
    // Start and end are the same, so the breakpoint covers one address.
    record.RangeStart = address;
    record.RangeEnd = address;
    mdi_result_check(functions_->MDISetBp(device(target, thread), &record), "SetBp");
    // Recorded after the library has accepted it, with the id the library wrote into the record;
    // clear_breakpoint and run_state need that id.
    table[{address}] = breakpoint{record.Id, 0};
    return record.Id;
}

// Gives back one request. True means that a breakpoint was there, even if others still hold it;
// false means that none was set at this address, which lets callers loop until all requests are
// gone.
bool mdi_comms::clear_breakpoint(int target, std::uint32_t thread, std::uint64_t address) {
    const auto list = breakpoints_.find({target, static_cast<std::int32_t>(thread)});
    if (list == breakpoints_.end()) {
        return false;
    }
    const auto found = list->second.find({address});
    if (found == list->second.end()) {
        return false;
    }
    // The entry is erased after the simulator has been told, since its id is needed for the call.
    if (found->second.extra < 1) {
        mdi_result_check(functions_->MDIClearBp(device(target, thread), found->second.id),
                         "ClearBp");
        list->second.erase(found);
        return true;
    }
    --found->second.extra;
    return true;
}

// Reads CP0 register 16, the Config registers, at the given select: select 3 gives (16 + 96) * 4,
// byte offset 448. The word is returned as the bytes came, so the caller must put it into host
// order.
std::uint32_t mdi_comms::cp0_word(int target, std::uint32_t thread, unsigned select) {
    std::uint32_t word = 0;
    read_memory(target, thread, zel::make_range32((16 + 32 * select) * 4, 4),
                reinterpret_cast<std::uint8_t*>(&word), mdi::resource_cp0);
    return word;
}

// Sets the breakpoint when the value is either op-code, otherwise clears one that was there.
bool mdi_comms::test_pair(int target, std::uint32_t thread, std::uint64_t address,
                          std::uint32_t value, std::uint32_t first, std::uint32_t second) {
    // Counted, so writing a breakpoint op-code twice needs two overwrites to undo. Any other value
    // is taken as the host restoring the instruction, and the write counts as handled only if a
    // breakpoint was there to give back.
    if (value == first || value == second) {
        set_breakpoint(target, thread, address, true);
        return true;
    }
    return clear_breakpoint(target, thread, address);
}

namespace {

// Op-codes are compared as whole values, so a break or sdbbp with a non-zero code field is not
// recognised and goes to memory like other data.
constexpr std::uint32_t sdbbp_32 = 0x7000003Fu;
constexpr std::uint32_t sdbbp_32_r6 = 0x0000000Eu;
constexpr std::uint32_t break_32 = 0x0000000Du;
constexpr std::uint32_t micro_break_16 = 0x4680u;
constexpr std::uint32_t micro_sdbbp_16 = 0x46C0u;
constexpr std::uint32_t micro_sdbbp_32 = 0x0000DB7Cu;
constexpr std::uint32_t micro_break_32 = 0x00000007u;
constexpr std::uint32_t mips16_break = 0xE805u;
constexpr std::uint32_t mips16_sdbbp = 0xE801u;

// The half-word at a byte offset, in the target's byte order.
std::uint32_t half_at(const std::uint8_t* bytes, std::size_t offset, bool big) {
    // The bytes 46 C0 on a big-endian target and C0 46 on a little-endian one both give 0x46C0.
    return big ? (std::uint32_t(bytes[offset]) << 8) | bytes[offset + 1]
               : bytes[offset] | (std::uint32_t(bytes[offset + 1]) << 8);
}

// The two half-words at a byte offset as one 32-bit instruction, the first one high.
std::uint32_t halves_at(const std::uint8_t* bytes, std::size_t offset, bool big) {
    // microMIPS stores a 32-bit instruction as two half-words with the first one high, whatever
    // the byte order. Little-endian bytes 00 00 7C DB give 0x0000DB7C here, where word_at would
    // give 0xDB7C0000.
    return (half_at(bytes, offset, big) << 16) | half_at(bytes, offset + 2, big);
}

// Used for classic 32-bit instructions, which follow the target's byte order as one unit: bytes 0D
// 00 00 00 on a little-endian target give 0x0000000D, a break.
std::uint32_t word_at(const std::uint8_t* bytes, bool big) {
    return big ? (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) |
                     (std::uint32_t(bytes[2]) << 8) | bytes[3]
               : bytes[0] | (std::uint32_t(bytes[1]) << 8) | (std::uint32_t(bytes[2]) << 16) |
                     (std::uint32_t(bytes[3]) << 24);
}

} // namespace

// A breakpoint op-code written to memory becomes a breakpoint of the simulator, and a write over
// one removes it; true when the write was taken over.
bool mdi_comms::intercept_write(int target, std::uint32_t thread, zel::address_range range,
                                const std::uint8_t* data, std::uint8_t type) {
    // Debuggers plant breakpoints with word writes, so only memory writes of 4 or 8 bytes are
    // examined; everything else goes on to memory unchanged.
    const std::uint64_t length = range_length(range);
    if (!options_.sdbbp || !is_memory_like(type) || (length != 4 && length != 8)) {
        return false;
    }
    // A negative target becomes a huge index in the cast, fails the bounds test and is treated as
    // little-endian.
    const bool big = static_cast<std::size_t>(target) < descriptions_.size() &&
                     descriptions_[static_cast<std::size_t>(target)].big_endian != 0;
    auto target_order = [&](std::uint32_t v) { return big ? swapped(v) : v; };
    const std::uint64_t address = range.start;
    const std::uint32_t config3 = target_order(cp0_word(target, thread, 3));
    // The ISA field of Config3: 0 means no microMIPS, 1 microMIPS alone, 2 and 3 both instruction
    // sets. A Config3 of 0x8000 gives 2, so both families of op-codes are tried.
    const std::uint32_t micro = (config3 >> 14) & 3;
    auto current_bytes = [&](std::size_t size) {
        std::vector<std::uint8_t> bytes(size);
        zel::address_range r = range;
        r.end = r.start + size;
        read_memory(target, thread, r, bytes.data(), type);
        return bytes;
    };
    // Both half-word tests run; either succeeding takes the write over.
    auto test_halves = [&](std::uint32_t first, std::uint32_t second) {
        // Each result is stored before the two are combined. A short-circuit in one expression
        // would skip the upper half after a hit in the lower one and leave its breakpoint count
        // wrong.
        const bool low = test_pair(target, thread, address, half_at(data, 0, big), first, second);
        const bool high =
            test_pair(target, thread, address + 2, half_at(data, 2, big), first, second);
        return low || high;
    };
    // Eight bytes are examined for a 32-bit microMIPS instruction at address + 2, which straddles
    // two words. The outer half-words must equal what memory holds; if they differ, the write is
    // more than one planted instruction and is left alone.
    if (length == 8) {
        if (micro == 0) {
            return false;
        }
        const auto current = current_bytes(8);
        if (half_at(current.data(), 0, big) != half_at(data, 0, big) ||
            half_at(current.data(), 6, big) != half_at(data, 6, big)) {
            return false;
        }
        return test_pair(target, thread, address + 2, halves_at(data, 2, big), micro_sdbbp_32,
                         micro_break_32);
    }
    const std::uint32_t config = target_order(cp0_word(target, thread, 0));
    if (micro != 1) {
        // The architecture revision field of Config is 2 for Release 6, where sdbbp has another
        // encoding.
        const bool release6 = ((config >> 10) & 7) == 2;
        if (test_pair(target, thread, address, word_at(data, big),
                      release6 ? sdbbp_32_r6 : sdbbp_32, break_32)) {
            return true;
        }
    }
    // A 16-bit breakpoint reaches the simulator as a word in which the other half is rewritten
    // with its old content. If both halves change, the word is new code or data, and a half that
    // happens to look like a breakpoint must not be taken for one.
    auto a_half_unchanged = [&] {
        const auto current = current_bytes(4);
        return half_at(current.data(), 0, big) == half_at(data, 0, big) ||
               half_at(current.data(), 2, big) == half_at(data, 2, big);
    };
    if (micro != 0) {
        // The comparison with memory stands first, so test_halves, which changes breakpoint
        // counts, is not run for a word that differs in both halves.
        if (a_half_unchanged() && test_halves(micro_break_16, micro_sdbbp_16)) {
            return true;
        }
        if (test_pair(target, thread, address, halves_at(data, 0, big), micro_sdbbp_32,
                      micro_break_32)) {
            return true;
        }
    }
    const std::uint32_t config1 = target_order(cp0_word(target, thread, 1));
    // Bit 2 of Config1 tells that MIPS16 is implemented; without it these values are ordinary
    // data.
    if ((config1 & 0x4) != 0 && a_half_unchanged() && test_halves(mips16_break, mips16_sdbbp)) {
        return true;
    }
    // Nothing matched and no breakpoint was removed, so write_memory must store the data itself.
    return false;
}

std::uint64_t mdi_comms::debug_vector() const {
    return address_kind_ == 2 ? debug_vector_64 : debug_vector_32;
}

// Puts a deret followed by a nop (a zero word) at the debug vector, so a core that enters debug
// mode there returns at once. The deret is swapped for big-endian targets because write_memory
// sends the bytes as they lie.
void mdi_comms::write_trap(int target, std::uint32_t thread) {
    const bool big = static_cast<std::size_t>(target) < descriptions_.size() &&
                     descriptions_[static_cast<std::size_t>(target)].big_endian != 0;
    std::uint32_t words[2] = {big ? swapped(deret) : deret, 0};
    zel::address_range r;
    r.start = debug_vector();
    r.end = r.start + 8;
    r.kind = address_kind_;
    write_memory(target, thread, r, reinterpret_cast<const std::uint8_t*>(words),
                 mdi::resource_virtual);
}

// Can be called repeatedly: the trap is written only where no breakpoint exists at the vector, and
// the uncounted set leaves an existing one as it is. Run calls it each time to restore traps that
// have been cleared.
void mdi_comms::plant_debug_vector_traps() {
    for (std::size_t t = 0; t < devices_.size(); ++t) {
        for (std::size_t thread = 0; thread < devices_[t].size(); ++thread) {
            const int target = static_cast<int>(t);
            const auto th = static_cast<std::uint32_t>(thread);
            auto& table = breakpoints_[{target, static_cast<std::int32_t>(th)}];
            if (table.find({debug_vector()}) == table.end()) {
                write_trap(target, th);
            }
            set_breakpoint(target, th, debug_vector(), false);
        }
    }
}

// Steps one instruction with the vector's breakpoint out of the way and then restores the earlier
// state. All counted requests are cleared first, since a single one left would keep the breakpoint
// in the simulator, and the core is unparked so that it can move.
void mdi_comms::debug_mode_step(int target, std::uint32_t thread) {
    int cleared = 0;
    while (clear_breakpoint(target, thread, debug_vector())) {
        ++cleared;
    }
    const bool was_parked = unpark(target, thread);
    write_trap(target, thread);
    const MDIHandleT handle = device(target, thread);
    mdi_result_check(functions_->MDIStep(handle, 1, 0),
                     zel::format_text("ejtag step(%d, %d)", 1, 0));
    // Polls without waiting, at most 30 times, and also ends when the state query reports anything
    // but 0. Running out of tries is not reported.
    for (int i = 0; i < 30; ++i) {
        MDIRunStateT state{};
        if (functions_->MDIRunState(handle, 0, &state) != 0 ||
            state.Status == mdi::status_not_running) {
            break;
        }
    }
    // Repeating the set as often as the clear succeeded rebuilds the count: an entry with extra 2
    // was cleared three times and is set three times, which gives extra 2 again.
    for (int i = 0; i < cleared; ++i) {
        set_breakpoint(target, thread, debug_vector(), true);
    }
    if (was_parked) {
        // Parks anew, which reads the pc after the step; the other cores are not resumed here.
        park(target, thread, false);
    }
}

bool mdi_comms::is_parked(int target, std::uint32_t thread) const {
    return parked_.count({target, static_cast<std::int32_t>(thread)}) != 0;
}

// Suspends one core so that the rest of the simulator can run on without it, and saves its pc for
// read_memory. A core that is already parked keeps its saved pc. Does nothing when parking is off.
void mdi_comms::park(int target, std::uint32_t thread, bool resume_others) {
    if (!options_.park) {
        return;
    }
    const MDIHandleT handle = device(target, thread);
    if (!is_parked(target, thread)) {
        mdi_result_check(functions_->MDISetRunMode(handle, -1, static_cast<MDIUint32>(-1), 1),
                         "suspend core");
        std::uint64_t pc = 0;
        mdi_result_check(
            functions_->MDIRead(handle, mdi::resource_pc, 0, &pc, address_kind_ == 2 ? 8 : 4, 1),
            "read halted pc");
        parked_[{target, static_cast<std::int32_t>(thread)}] = pc;
    }
    // Runs for a core that was parked earlier too, so the call can also be used just to set the
    // others going.
    if (resume_others) {
        mdi_result_check(functions_->MDIExecute(handle), "run suspended");
    }
}

// Returns the core to normal run mode. The result tells whether it had been parked, so that
// debug_mode_step knows whether to park it again.
bool mdi_comms::unpark(int target, std::uint32_t thread) {
    if (!options_.park || !is_parked(target, thread)) {
        return false;
    }
    parked_.erase({target, static_cast<std::int32_t>(thread)});
    // The simulator may be running for the other cores, so it is stopped before the run mode
    // changes.
    quiesce(target, thread);
    mdi_result_check(
        functions_->MDISetRunMode(device(target, thread), -1, static_cast<MDIUint32>(-1), 0),
        "resume suspended core");
    return true;
}

// Stops a running simulator and polls up to 100 times for the stop. It acts only on the running
// state and reports no failure, neither of the stop nor of the polling.
void mdi_comms::quiesce(int target, std::uint32_t thread) {
    const MDIHandleT handle = device(target, thread);
    MDIRunStateT state{};
    if (functions_->MDIRunState(handle, 0, &state) != 0 || state.Status != mdi::status_running) {
        return;
    }
    functions_->MDIStop(handle);
    for (int i = 0; i < 100; ++i) {
        if (functions_->MDIRunState(handle, 0, &state) != 0 ||
            state.Status != mdi::status_running) {
            return;
        }
    }
}

mdi_comms::suspend_guard::suspend_guard(mdi_comms& link, int target, std::uint32_t thread)
    : link_(link), target_(target), thread_(thread) {
    // The accesses made under the guard need a halted simulator. Whether the core is parked is
    // noted first, since a parked core means that the others may have been running and must be set
    // going again at the end.
    if (link_.options_.park) {
        active_ = link_.is_parked(target, thread);
        link_.quiesce(target, thread);
    }
}

mdi_comms::suspend_guard::~suspend_guard() {
    if (link_.options_.park && active_) {
        // An exception that leaves a destructor ends the program, so a failure of the lookup or
        // the call is swallowed here.
        try {
            link_.functions_->MDIExecute(link_.device(target_, thread_));
        } catch (const std::exception&) {
            // Only resuming the rest: nothing to report.
        }
    }
}

// On entry word 0 holds the wait time; on return words 0 to 2 hold the library's result, the
// status and the information that belongs to it. A stop also refreshes the TC list and, with
// parking on, parks the core.
void mdi_comms::run_state(int target, std::uint32_t thread, std::uint32_t count,
                          std::uint32_t* words) {
    const MDIHandleT handle = device(target, thread);
    // The library would report the simulator, which may be running for other cores, so a parked
    // core is answered from here as not running.
    if (options_.park && is_parked(target, thread)) {
        set_mdi_element(words, count, 0, 0);
        set_mdi_element(words, count, 1, mdi::status_not_running);
        set_mdi_element(words, count, 2, 0);
        return;
    }
    MDIRunStateT state{};
    const auto wait = static_cast<MDIInt32>(mdi_element(words, count, 0, 0));
    const MDIInt32 result = functions_->MDIRunState(handle, wait, &state);
    std::uint32_t information = state.Info.Value;
    // Info holds either a number or a text pointer, and this flag tells which. The pointer means
    // nothing to the host, so the text is logged, the flag removed and the information set to 0.
    if (result >= 0 && (state.Status & mdi::status_description) != 0) {
        logger_.warning(zel::format_text("WARNING: Got MDIStatusDescription: %s",
                                         state.Info.Description != nullptr ? state.Info.Description
                                                                           : "<nullptr>"));
        state.Status &= ~mdi::status_description;
        information = 0;
    }
    if (options_.park && state.Status == mdi::status_not_running) {
        information = 0;
    }
    // The host does not get the simulator's breakpoint id but a flag: 1 if the id is one this link
    // set for the thread, 0 for any other breakpoint.
    if (state.Status == mdi::status_breakpoint) {
        bool ours = false;
        const auto list = breakpoints_.find({target, static_cast<std::int32_t>(thread)});
        if (list != breakpoints_.end()) {
            for (const auto& b : list->second) {
                ours = ours || b.second.id == information;
            }
        }
        information = ours ? 1 : 0;
    }
    set_mdi_element(words, count, 0, static_cast<std::uint32_t>(result));
    set_mdi_element(words, count, 1, state.Status);
    set_mdi_element(words, count, 2, information);
    if (state.Status != mdi::status_running) {
        MDIInt32 tcs = 0;
        MDITCDataT one{};
        std::vector<std::uint8_t> list;
        // The first query gets the count, with room for one record; the second fetches them all. A
        // library that fails here or has no TCs leaves the list empty.
        if (functions_->MDITCQuery(handle, &tcs, &one) >= 0 && tcs >= 1) {
            std::vector<MDITCDataT> records(static_cast<std::size_t>(tcs));
            if (mdi_result_warn(functions_->MDITCQuery(handle, &tcs, records.data()),
                                "TCQuery: get elements", logger_)) {
                records.resize(std::min(records.size(), static_cast<std::size_t>(tcs)));
                for (const auto& r : records) {
                    list.push_back(static_cast<std::uint8_t>(r.TCId));
                }
                MDIUint32 current = 0;
                if (mdi_result_warn(functions_->MDIGetTC(handle, &current), "GetTC", logger_)) {
                    // The current TC is swapped to the front, because command 14 takes the first
                    // entry as the default: with TC 2 current, 0 1 2 becomes 2 1 0.
                    const auto at =
                        std::find(list.begin(), list.end(), static_cast<std::uint8_t>(current));
                    if (at != list.end()) {
                        std::iter_swap(list.begin(), at);
                    }
                }
            }
        }
        auto& stored = tc_lists_[{target, static_cast<std::int32_t>(thread)}];
        // A thread that had TCs and now has none is an error; one that never had any is not. The
        // throw comes before the assignment, so the old list is kept.
        if (!stored.empty() && list.empty()) {
            throw exceptions::tc_error("The VPE has no TCs bound to it");
        }
        stored = list;
    }
    // A stop for a reason such as a breakpoint parks this core and lets the others run on. A core
    // that was not running to begin with is left as it is.
    if (state.Status != mdi::status_not_running && state.Status != mdi::status_running) {
        park(target, thread, true);
    }
}

// Words in: 0 address, 1 line size, 2 operation, 3 number of lines, 4 address space, 5 upper
// address half on 64-bit links. Word 0 returns the last result.
void mdi_comms::cache_operation(int target, std::uint32_t thread, std::uint32_t count,
                                std::uint32_t* words) {
    const MDIHandleT handle = device(target, thread);
    std::uint64_t address = mdi_element(words, count, 0, 0);
    if (address_kind_ == 2) {
        address |= std::uint64_t(mdi_element(words, count, 5, 0)) << 32;
    }
    const std::uint32_t line = mdi_element(words, count, 1, 0);
    const std::uint32_t which = mdi_element(words, count, 2, 0);
    const std::uint32_t lines = mdi_element(words, count, 3, 0);
    const std::uint32_t space = mdi_element(words, count, 4, 0);
    // Bit 0 selects the cache and the remaining bits are the operation: 5 means operation 4 on the
    // instruction cache, 4 the same on the data cache.
    const MDIResourceT cache = (which & 1) != 0 ? mdi::resource_icache : mdi::resource_dcache;
    const auto operation = static_cast<MDIInt32>(which & ~1u);
    const MDIResourceT address_resource =
        (space & 1) != 0 ? mdi::resource_physical : mdi::resource_virtual;
    // The text is formatted twice: the first pass only fills in the width of the address, and each
    // doubled percent sign becomes a conversion for the second pass.
    const std::string format = zel::format_text(
        "CacheOperation(%%d, 0x%%08x, %%d, 0x%%0%dllx, 0x%%04x)", address_kind_ == 2 ? 16 : 8);
    MDIInt32 result = 0;
    // One call for each line, stopping at the first negative result. Four lines of 32 bytes from
    // 0x1000 touch 0x1000, 0x1020, 0x1040 and 0x1060; zero lines report result 0.
    for (std::uint32_t i = 0; i < lines && result >= 0; ++i) {
        result = functions_->MDICacheOp(handle, cache, operation, address_resource, address, line);
        mdi_result_warn(result,
                        zel::format_text(format.c_str(), int(cache), unsigned(operation),
                                         int(address_resource),
                                         static_cast<unsigned long long>(address), line),
                        logger_);
        address += line;
    }
    set_mdi_element(words, count, 0, static_cast<std::uint32_t>(result));
}

void mdi_comms::reset_target(int target) {
    // A host's reset of the target is the simulator's reset of its core, not nothing.
    ioctl(target, 0, 4, 0, nullptr);
}

void mdi_comms::ioctl(int target, std::uint32_t thread, std::uint32_t code, std::uint32_t count,
                      std::uint32_t* words) {
    // These commands work on the state of a halted core, so they run under a suspension. Reset,
    // stop, step, run, state query and shutdown manage the running state themselves, and a resume
    // at their end would work against them.
    if ((code >= 9 && code <= 17) || code == 19) {
        suspend_guard guard(*this, target, thread);
        control(target, thread, code, count, words);
        return;
    }
    control(target, thread, code, count, words);
}

// Carries out one numbered command. Arguments arrive in words and results overwrite them in place,
// so inputs are read before outputs are stored; each read names the value to use by default.
void mdi_comms::control(int target, std::uint32_t thread, std::uint32_t code, std::uint32_t count,
                        std::uint32_t* words) {
    auto& f = *functions_;
    const thread_key key{target, static_cast<std::int32_t>(thread)};
    switch (code) {
    // Reset, step and run unpark the core first, since a suspended core would not take part. All
    // three, like stop, set current_tc_ to 255, so an earlier choice of TC does not outlive them.
    case 4:
        unpark(target, thread);
        mdi_result_check(f.MDIReset(device(target, thread), 2), "reset");
        current_tc_ = 255;
        return;
    case 5:
        mdi_result_check(f.MDIStop(device(target, thread)), "stop");
        current_tc_ = 255;
        return;
    case 6: {
        unpark(target, thread);
        const std::uint32_t steps = mdi_element(words, count, 0, 1);
        const std::uint32_t mode = mdi_element(words, count, 1, 0);
        mdi_result_check(f.MDIStep(device(target, thread), steps, mode),
                         zel::format_text("step(%d, %d)", int(steps), int(mode)));
        current_tc_ = 255;
        return;
    }
    case 7: {
        if (!options_.sdbbp) {
            plant_debug_vector_traps();
        }
        unpark(target, thread);
        const MDIHandleT handle = device(target, thread);
        // Without parking, a thread with known TCs has its run mode set back before it runs. The
        // result is ignored, so a library that refuses the call can still execute.
        if (!options_.park && !tc_lists_[key].empty()) {
            f.MDISetRunMode(handle, -1, static_cast<MDIUint32>(-1), 0);
        }
        mdi_result_check(f.MDIExecute(handle), "run");
        current_tc_ = 255;
        return;
    }
    case 8:
        run_state(target, thread, count, words);
        return;
    case 9: {
        const std::uint32_t type = mdi_element(words, count, 0, 0);
        const std::uint32_t flags = mdi_element(words, count, 1, 3);
        mdi_result_warn(f.MDICacheFlush(device(target, thread), type, flags),
                        zel::format_text("CacheFlush(%d, 0x%08x)", int(type), flags), logger_);
        return;
    }
    case 10: {
        MDICacheInfoT info[2] = {};
        const MDIInt32 result = f.MDICacheQuery(device(target, thread), info);
        mdi_result_warn(result, "CacheQuery()", logger_);
        // The reply has a fixed layout of 11 words: the result, then for each of the two caches
        // its type, line size, lines per set, sets and a zero.
        const std::uint32_t out[11] = {static_cast<std::uint32_t>(result),
                                       info[0].Type,
                                       info[0].LineSize,
                                       info[0].LinesPerSet,
                                       info[0].Sets,
                                       0,
                                       info[1].Type,
                                       info[1].LineSize,
                                       info[1].LinesPerSet,
                                       info[1].Sets,
                                       0};
        for (std::uint32_t i = 0; i < 11; ++i) {
            set_mdi_element(words, count, i, out[i]);
        }
        return;
    }
    case 11: {
        const std::uint32_t type = mdi_element(words, count, 0, 0);
        std::uint64_t address = mdi_element(words, count, 1, 0);
        if (address_kind_ == 2) {
            address |= std::uint64_t(mdi_element(words, count, 3, 0)) << 32;
        }
        const std::uint32_t extent = mdi_element(words, count, 2, 0);
        const std::string format =
            zel::format_text("CacheSync(%%d, 0x%%0%dllx, 0x%%04x)", address_kind_ == 2 ? 16 : 8);
        const MDIInt32 result = f.MDICacheSync(device(target, thread), type, address, extent);
        mdi_result_warn(result,
                        zel::format_text(format.c_str(), int(type),
                                         static_cast<unsigned long long>(address), extent),
                        logger_);
        set_mdi_element(words, count, 0, static_cast<std::uint32_t>(result));
        return;
    }
    case 12:
        cache_operation(target, thread, count, words);
        return;
    case 13: {
        // Answers from the list that the last run_state stored, without asking the simulator.
        // Unused entries of the 256 are filled with 0xffffffff, so 2, 0 is followed by 254 of
        // them.
        const auto& list = tc_lists_[key];
        for (std::uint32_t i = 0; i < 256; ++i) {
            set_mdi_element(words, count, i, i < list.size() ? list[i] : 0xffffffffu);
        }
        return;
    }
    case 14: {
        auto tc = static_cast<std::uint8_t>(mdi_element(words, count, 0, 0) & 0xff);
        const auto& list = tc_lists_[key];
        // A request for 255 means the default TC, the front of the stored list. With an empty list
        // there is nothing to select and the command ends without an error.
        if (tc == 255) {
            if (list.empty()) {
                return;
            }
            tc = list.front();
        }
        current_tc_ = tc;
        mdi_result_warn(f.MDISetTC(device(target, thread), tc), "SetTC", logger_);
        return;
    }
    case 15:
        set_mdi_element(words, count, 0, static_cast<std::uint32_t>(thread_count(target)));
        return;
    case 16: {
        std::uint64_t address = mdi_element(words, count, 2, 0);
        if (address_kind_ == 2) {
            address |= std::uint64_t(mdi_element(words, count, 3, 0)) << 32;
        }
        // A non-zero word 0 sets and zero clears. Sets are counted together with those from
        // intercepted op-codes, so each needs a clear of its own. A clear with nothing set is
        // ignored.
        if (mdi_element(words, count, 0, 0) != 0) {
            set_breakpoint(target, thread, address, true);
        } else {
            clear_breakpoint(target, thread, address);
        }
        return;
    }
    case 17: {
        std::uint32_t value = 0;
        // A simulator that cannot supply the slot state gives 0 and a logged warning instead of a
        // failed command.
        if (!mdi_result_warn(
                f.MDIRead(device(target, thread), mdi::resource_slot_state, 0, &value, 4, 1),
                "Reading Slot State", logger_)) {
            value = 0;
        }
        set_mdi_element(words, count, 0, value);
        return;
    }
    // Shutdown: the breakpoints are removed from the simulator while their ids are still recorded,
    // then the records are dropped and the process is released. The command ends by throwing
    // shut_down, so callers must take that exception as its normal outcome.
    case 18: {
        for (auto& list : breakpoints_) {
            for (auto& b : list.second) {
                mdi_result_check(f.MDIClearBp(device(list.first.first,
                                                     static_cast<std::uint32_t>(list.first.second)),
                                              b.second.id),
                                 "remove_all_breakpoints");
            }
        }
        breakpoints_.clear();
        connection_->release_process();
        throw exceptions::shut_down("The XQ-sim has been requested to close");
    }
    case 19:
        debug_mode_step(target, thread);
        return;
    default:
        throw exceptions::category<2>(
            9, zel::format_text("Command %d not available in this comms type", int(code)));
    }
}

} // namespace simulator
