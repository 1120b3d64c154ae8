#include "foundation/ipc/service_registry.h"

#include "foundation/ipc/shared_memory_segment.h"
#include "foundation/ipc/table_fields.h"
#include "foundation/text/strings.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace sd {

namespace {

using zel::ipc::read_text_field;
using zel::ipc::write_text_field;

const char* const object_name_format = ".%s.service.%s.%s";
const char* const lock_suffix = "mutex";
const char* const table_suffix = "shm";
const char* const claim_suffix = "lock.";
const char* const table_full_format =
    "Can't publish %s as the maximum number of services have already been published (%d)";
const char* const name_taken_format =
    "Failed to register service with name \"%s.%s\" as it already exists.";

// Claims of this process, by lock file path: a name claimed here is taken for every other
// claim in this process, which the lock file alone (a lock of the process) cannot tell.
struct claim_table {
    std::mutex guard;
    std::map<std::string, bool> held;
};

claim_table& claims() {
    static claim_table table;
    return table;
}

} // namespace

std::string registry_object_name(const std::string& type, const std::string& suffix,
                                 const std::string& prefix) {
    return zel::format_text(object_name_format, prefix.c_str(), type.c_str(), suffix.c_str());
}

std::uint32_t name_tail_hash(const std::string& name) {
    if (name.size() <= stored_name_length) {
        return 0;
    }
    std::uint32_t hash = 5381;
    for (std::size_t i = stored_name_length; i < name.size() && name[i] != '\0'; ++i) {
        // Bytes count as signed, as the other publishers on the host compute it.
        const auto byte = static_cast<std::int32_t>(static_cast<signed char>(name[i]));
        hash = hash * 33u + static_cast<std::uint32_t>(byte);
    }
    return hash;
}

service_key service_key::of(const std::string& service_name) {
    return service_key(service_name.substr(0, stored_name_length), name_tail_hash(service_name));
}

std::string service_key::claim_text() const {
    if (hash == 0) {
        return name;
    }
    return name + zel::format_text("!%08x", static_cast<unsigned>(hash));
}

service_slot make_slot(const std::string& host, const std::string& type, const service_key& key,
                       std::uint16_t port, const std::string& text) {
    service_slot slot;
    std::memset(&slot, 0, sizeof slot);
    write_text_field(slot.host, host);
    write_text_field(slot.type, type);
    write_text_field(slot.name, key.name);
    slot.port = port;
    write_text_field(slot.text, text);
    slot.hash = key.hash;
    return slot;
}

name_claim::name_claim(const std::string& type, const service_key& key, const std::string& name,
                       const registry_options& options) {
    const std::string claim_name =
        registry_object_name(type, claim_suffix + key.claim_text(), options.prefix);
    const std::string path = options.lock_directory + claim_name;
    {
        claim_table& table = claims();
        std::lock_guard<std::mutex> hold(table.guard);
        bool& mark = table.held[path];
        if (!mark) {
            mark = true;
            process_mark_ = &mark;
            process_held_ = true;
        }
    }
    try {
        if (process_held_) {
            file_ = std::make_unique<zel::named_mutex>(claim_name, options.lock_directory);
            file_held_ = file_->try_lock();
        }
    } catch (...) {
        release();
        throw;
    }
    if (!file_held_) {
        release();
        throw name_clash_error(zel::format_text(name_taken_format, type.c_str(), name.c_str()));
    }
}

name_claim::~name_claim() {
    release();
}

void name_claim::release() noexcept {
    if (file_held_) {
        file_->unlock();
        file_held_ = false;
    }
    file_.reset();
    if (process_held_) {
        claim_table& table = claims();
        std::lock_guard<std::mutex> hold(table.guard);
        *process_mark_ = false;
        process_held_ = false;
    }
}

container::container(const std::string& type, const registry_options& options)
    : type_(type), options_(options),
      mutex_(registry_object_name(type, lock_suffix, options.prefix), options.lock_directory) {
    const zel::shared_named_lock held = lock();
    const std::string segment_name = registry_object_name(type, table_suffix, options.prefix);
    bool created = false;
    segment_ = zel::shared_memory(segment_name, sizeof(service_table), created);
    const std::size_t size = zel::shared_memory_size(segment_);
    if (size < sizeof(service_table)) {
        segment_.reset();
        throw zel::shared_memory_error(zel::format_text(
            "The service registry %s is damaged: it holds %zu bytes where %zu are needed",
            ("/" + segment_name).c_str(), size, sizeof(service_table)));
    }
    table_ = static_cast<service_table*>(segment_.get());
    if (created) {
        std::memset(table_, 0, sizeof(service_table));
    }
}

zel::shared_named_lock container::lock() {
    return zel::lock_shared(mutex_, options_.lock_limit);
}

std::size_t container::size() const {
    return std::min<std::size_t>(table_->count, max_services);
}

service_entry container::entry(std::size_t position) const {
    if (position >= size()) {
        throw std::out_of_range("no service entry at position " + std::to_string(position));
    }
    const service_slot& slot = table_->slots[position];
    service_entry entry;
    entry.host = read_text_field(slot.host);
    entry.type = read_text_field(slot.type);
    entry.name = read_text_field(slot.name);
    entry.port = slot.port;
    entry.text = read_text_field(slot.text);
    entry.hash = slot.hash;
    return entry;
}

std::size_t container::find(const service_key& key) const {
    const std::size_t count = size();
    for (std::size_t i = 0; i < count; ++i) {
        const service_slot& slot = table_->slots[i];
        if (slot.hash == key.hash && read_text_field(slot.name) == key.name) {
            return i;
        }
    }
    return npos;
}

std::size_t container::find_live(const service_key& key) {
    for (;;) {
        const std::size_t position = find(key);
        if (position == npos) {
            return npos;
        }
        std::unique_ptr<name_claim> claim;
        if (claimed(entry(position), claim)) {
            return position;
        }
        remove(position);
    }
}

void container::append(const service_slot& slot) {
    const std::uint32_t count = table_->count;
    if (count >= max_services) {
        throw error(zel::format_text(table_full_format, read_text_field(slot.name).c_str(),
                                     static_cast<int>(max_services)));
    }
    table_->slots[count] = slot;
    table_->count = count + 1;
}

void container::remove(std::size_t position) {
    const std::size_t count = size();
    if (zel::ipc::remove_table_entry(table_->slots, count, position)) {
        table_->count = static_cast<std::uint32_t>(count - 1);
    }
}

void container::purge() {
    std::size_t position = 0;
    while (position < size()) {
        std::unique_ptr<name_claim> claim;
        if (claimed(entry(position), claim)) {
            ++position;
        } else {
            remove(position);
        }
    }
}

bool container::claimed(const service_entry& entry, std::unique_ptr<name_claim>& claim) {
    const service_key key = entry.key();
    const std::string claim_name =
        registry_object_name(type_, claim_suffix + key.claim_text(), options_.prefix);
    if (!zel::ipc::is_safe_name(claim_name)) {
        return false;
    }
    try {
        claim = std::make_unique<name_claim>(type_, key, entry.name, options_);
    } catch (const name_clash_error&) {
        return true;
    }
    return false;
}

} // namespace sd
