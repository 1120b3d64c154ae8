#include "foundation/ipc/ref_lock.h"

#include "foundation/ipc/shared_memory_segment.h"
#include "foundation/ipc/table_fields.h"
#include "foundation/text/strings.h"

#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include <unistd.h>

namespace ref_lock {

namespace {

using zel::ipc::read_text_field;
using zel::ipc::write_text_field;

const char* const object_name_format = ".%s.ref_lock.%s.%s";
const char* const lock_name_format = ".%s.ref_lock.%s.%ld.%zu";
const char* const mutex_suffix = "mutex";
const char* const segment_suffix = "shm";
const char* const lock_suffix = "lock.";
const char* const taken_format =
    "Failed to register service with name \"%s\" as it already exists.";
const char* const table_full_format =
    "Can't manage resource %s as the maximum number has been reached (%d)";
const char* const no_index_text = "out of resources";
const char* const not_allocated_text = "attempt to free resource, which was not allocated";
const char* const damaged_format =
    "The resource table %s is damaged: it holds %zu bytes where %zu are needed";

// Whole-file locks do not exclude one another inside a process, and releasing one releases it
// for the whole process. So the objects of one process that use the same table lock file share
// one recursive mutex and a depth: the file lock is taken by the outermost holder only and
// released when that holder lets go.
struct process_table_lock {
    std::recursive_mutex mutex;
    int depth = 0;
};

process_table_lock& table_lock_of(const std::string& path) {
    static std::mutex guard;
    static auto* locks = new std::map<std::string, process_table_lock>();
    std::lock_guard<std::mutex> hold(guard);
    return (*locks)[path];
}

} // namespace

class mutex_registry {
public:
    std::shared_ptr<std::mutex> mutex_for(const std::string& name) {
        std::shared_ptr<std::mutex>& found = mutexes_[name];
        if (!found) {
            found = std::make_shared<std::mutex>();
        }
        return found;
    }

private:
    std::map<std::string, std::shared_ptr<std::mutex>> mutexes_;
};

namespace {

std::mutex& registry_guard() {
    static std::mutex guard;
    return guard;
}

std::shared_ptr<std::mutex> registered_mutex(mutex_registry** slot, const std::string& name) {
    std::lock_guard<std::mutex> hold(registry_guard());
    if (*slot == nullptr) {
        *slot = new mutex_registry();
    }
    return (*slot)->mutex_for(name);
}

} // namespace

std::string table_object_name(const std::string& prefix, const std::string& table,
                              const std::string& suffix) {
    return zel::format_text(object_name_format, prefix.c_str(), table.c_str(), suffix.c_str());
}

std::string allocation_lock_name(const std::string& prefix, const std::string& resource,
                                 long process, std::size_t index) {
    std::string safe = resource;
    std::replace(safe.begin(), safe.end(), '/', '_');
    std::replace(safe.begin(), safe.end(), '\0', '_');
    const std::size_t fixed =
        zel::format_text(lock_name_format, prefix.c_str(), "", process, index).size();
    // A lock name cut in the table would name another lock file, and its holder would look dead.
    const std::size_t room = fixed < lock_field_size ? lock_field_size - fixed : 0;
    safe.resize(std::min(safe.size(), room));
    return zel::format_text(lock_name_format, prefix.c_str(), safe.c_str(), process, index);
}

namespace {

// One opened table: its lock file, the mapping of its segment and this process's share of the
// table lock.
class container {
public:
    container(const std::string& table, const table_place& place)
        : table_(table), place_(place), mutex_(table_object_name(place.prefix, table, mutex_suffix),
                                               place.lock_directory, place.mode),
          process_lock_(table_lock_of(mutex_.path())) {
        const held hold(*this);
        const std::string segment_name = table_object_name(place.prefix, table, segment_suffix);
        bool created = false;
        segment_ = zel::shared_memory(segment_name, sizeof(table_layout), created, place.mode);
        const std::size_t size = zel::shared_memory_size(segment_);
        if (size < sizeof(table_layout)) {
            segment_.reset();
            throw zel::shared_memory_error(
                zel::format_text(damaged_format, segment_name.c_str(), size, sizeof(table_layout)));
        }
        layout_ = static_cast<table_layout*>(segment_.get());
        if (created) {
            std::memset(layout_, 0, sizeof(table_layout));
        }
    }
    container(const container&) = delete;
    container& operator=(const container&) = delete;

    // Holds the table lock for its scope; holders may nest within a process.
    class held {
    public:
        explicit held(container& owner) : owner_(owner) {
            owner_.process_lock_.mutex.lock();
            try {
                if (owner_.process_lock_.depth == 0) {
                    owner_.mutex_.lock();
                }
            } catch (...) {
                owner_.process_lock_.mutex.unlock();
                throw;
            }
            ++owner_.process_lock_.depth;
        }
        ~held() {
            if (--owner_.process_lock_.depth == 0) {
                owner_.mutex_.unlock();
            }
            owner_.process_lock_.mutex.unlock();
        }
        held(const held&) = delete;
        held& operator=(const held&) = delete;

    private:
        container& owner_;
    };

    // Entries in use; never more than the table holds, whatever the count field says.
    std::size_t size() const { return std::min<std::size_t>(layout_->count, max_entries); }
    std::string resource_at(std::size_t k) const {
        return read_text_field(layout_->entries[k].resource);
    }
    std::string lock_at(std::size_t k) const { return read_text_field(layout_->entries[k].lock); }

    void remove(std::size_t k) {
        const std::size_t count = size();
        if (zel::ipc::remove_table_entry(layout_->entries, count, k)) {
            layout_->count = static_cast<std::uint32_t>(count - 1);
        }
    }

    void add(const table_entry& entry) {
        const std::size_t count = size();
        if (count >= max_entries) {
            throw error(zel::format_text(table_full_format, read_text_field(entry.resource).c_str(),
                                         static_cast<int>(max_entries)));
        }
        layout_->entries[count] = entry;
        layout_->count = static_cast<std::uint32_t>(count + 1);
    }

    const std::string& table() const { return table_; }
    const table_place& place() const { return place_; }

private:
    std::string table_;
    table_place place_;
    zel::named_mutex mutex_;
    process_table_lock& process_lock_;
    boost::shared_ptr<void> segment_;
    table_layout* layout_ = nullptr;
};

// The two locks that mark one holder alive: the in-process mutex keeps holders of one process
// apart, the lock file (dropped by the system when the process ends) tells other processes.
class allocation_lock {
public:
    // Throws already_allocated when either lock is held by someone else.
    allocation_lock(mutex_registry** slot, const container& table, const std::string& lock_name) {
        const std::string name =
            table_object_name(table.place().prefix, table.table(), lock_suffix + lock_name);
        // The in-process mutex first: trying the lock file of a holder in this process would
        // succeed, and releasing it would then drop that holder's lock for the whole process.
        process_mutex_ = registered_mutex(slot, table.place().lock_directory + name);
        process_owned_ = process_mutex_->try_lock();
        if (!process_owned_) {
            throw already_allocated(zel::format_text(taken_format, lock_name.c_str()));
        }
        try {
            file_ = std::make_unique<zel::named_mutex>(name, table.place().lock_directory,
                                                       table.place().mode);
            file_owned_ = file_->try_lock();
        } catch (...) {
            release();
            throw;
        }
        if (!file_owned_) {
            release();
            throw already_allocated(zel::format_text(taken_format, lock_name.c_str()));
        }
    }
    ~allocation_lock() { release(); }
    allocation_lock(const allocation_lock&) = delete;
    allocation_lock& operator=(const allocation_lock&) = delete;

private:
    void release() noexcept {
        if (file_owned_) {
            file_->unlock();
            file_owned_ = false;
        }
        file_.reset();
        if (process_owned_) {
            process_mutex_->unlock();
            process_owned_ = false;
        }
    }

    std::shared_ptr<std::mutex> process_mutex_;
    bool process_owned_ = false;
    std::unique_ptr<zel::named_mutex> file_;
    bool file_owned_ = false;
};

// One held allocation; giving it up removes its entry and releases its lock.
class allocation {
public:
    allocation(std::string lock_name, std::unique_ptr<allocation_lock> lock,
               std::shared_ptr<container> table)
        : lock_name_(std::move(lock_name)), lock_(std::move(lock)), table_(std::move(table)) {}
    ~allocation() {
        try {
            const container::held hold(*table_);
            for (std::size_t k = 0; k < table_->size(); ++k) {
                if (table_->lock_at(k) == lock_name_) {
                    table_->remove(k);
                    break;
                }
            }
            lock_.reset();
        } catch (...) {
            // The lock goes in any case; an entry left behind is purged as a dead holder's.
        }
    }
    allocation(const allocation&) = delete;
    allocation& operator=(const allocation&) = delete;

private:
    std::string lock_name_;
    std::unique_ptr<allocation_lock> lock_;
    std::shared_ptr<container> table_;
};

table_entry make_entry(const std::string& resource, const std::string& lock_name) {
    table_entry entry;
    write_text_field(entry.resource, resource);
    write_text_field(entry.lock, lock_name);
    return entry;
}

// How the table stores a resource name, and so what lookups compare.
std::string stored_resource(const std::string& name) {
    return name.substr(0, std::min(name.size(), resource_field_size));
}

class resource_impl final : public resource {
public:
    resource_impl(mutex_registry** slot, const std::string& table, const table_place& place)
        : table_name_(table), container_(std::make_shared<container>(table, place)), slot_(slot) {}

    ~resource_impl() override { held_.reset(); }

    void allocate(const std::string& name) override {
        name_ = name;
        const container::held hold(*container_);
        purge();
        const long process = static_cast<long>(::getpid());
        for (std::size_t index = 0; index <= highest_index; ++index) {
            const std::string lock_name =
                allocation_lock_name(container_->place().prefix, name_, process, index);
            std::unique_ptr<allocation_lock> lock;
            try {
                lock = std::make_unique<allocation_lock>(slot_, *container_, lock_name);
            } catch (const already_allocated&) {
                continue;
            }
            held_ = std::make_unique<allocation>(lock_name, std::move(lock), container_);
            container_->add(make_entry(name_, lock_name));
            return;
        }
        throw error(no_index_text);
    }

    bool free() override {
        if (name_.empty()) {
            throw error(not_allocated_text);
        }
        const container::held hold(*container_);
        held_.reset();
        purge();
        return entries_of_name() == 0;
    }

    std::int32_t count() override {
        const container::held hold(*container_);
        return static_cast<std::int32_t>(entries_of_name());
    }

private:
    std::size_t entries_of_name() const {
        const std::string stored = stored_resource(name_);
        std::size_t found = 0;
        for (std::size_t k = 0; k < container_->size(); ++k) {
            if (container_->resource_at(k) == stored) {
                ++found;
            }
        }
        return found;
    }

    // Removes the entries whose holders are gone. Runs with the table lock held.
    void purge() {
        std::size_t k = 0;
        while (k < container_->size()) {
            const std::string lock_name = container_->lock_at(k);
            // A name that no lock file can carry was never a holder's.
            if (lock_name.empty() || !zel::ipc::is_safe_name(lock_name)) {
                container_->remove(k);
                continue;
            }
            try {
                const allocation_lock probe(slot_, *container_, lock_name);
                container_->remove(k);
            } catch (const already_allocated&) {
                ++k;
            }
        }
    }

    std::string table_name_;
    std::string name_;
    std::shared_ptr<container> container_;
    std::unique_ptr<allocation> held_;
    mutex_registry** slot_;
};

} // namespace

resource::~resource() = default;

std::unique_ptr<resource> make_resource(mutex_registry** slot, const std::string& table,
                                        const table_place& place) {
    return std::make_unique<resource_impl>(slot, table, place);
}

} // namespace ref_lock
