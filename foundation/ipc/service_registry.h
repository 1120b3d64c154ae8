#pragma once

// The same-host service registry: for each service type, a table of up to 256 entries in a
// shared-memory segment, a lock file that serialises access to it, and one claim lock file per
// published name, held by the publisher for as long as its entry stands. The names and the
// byte layout are shared with every other process on the host that publishes or looks up
// services, so neither may change.

#include "foundation/ipc/named_mutex.h"

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace sd {

class error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class name_clash_error : public error {
public:
    using error::error;
};

// Where the host-wide objects of the registries live. The defaults are the place that every
// process on the host shares; tests name a place of their own so that they never meet a real
// registry or each other.
struct registry_options {
    // Microseconds to wait for the registry lock before giving up with zel::mutex_error.
    static constexpr std::uint64_t default_lock_limit = 10000000;

    std::string prefix = zel::ipc::name_prefix();
    std::string lock_directory = zel::ipc::default_lock_directory;
    std::uint64_t lock_limit = default_lock_limit;
};

// ".<prefix>.service.<type>.<suffix>": the name of one object of a type's registry.
std::string registry_object_name(const std::string& type, const std::string& suffix,
                                 const std::string& prefix = zel::ipc::name_prefix());

constexpr std::size_t max_services = 256;
// Bytes of a name (and of a type) that an entry keeps.
constexpr std::size_t stored_name_length = 64;

// The hash of the part of a name beyond the stored bytes; 0 for a name that fits.
std::uint32_t name_tail_hash(const std::string& name);

// A name as the table keeps it: its first 64 bytes and the hash of the rest.
struct service_key {
    service_key(std::string name_part, std::uint32_t tail_hash)
        : name(std::move(name_part)), hash(tail_hash) {}
    static service_key of(const std::string& service_name);

    // The name part, then "!" and eight hexadecimal digits of the hash when there is one.
    std::string claim_text() const;

    std::string name;
    std::uint32_t hash;
};

// One entry of the table, 1024 bytes in the host's byte order. Text fields hold the value cut
// at the field's width and padded with zero bytes; a value that fills its field has no
// terminating zero.
struct service_slot {
    char host[256];
    char type[64];
    char name[64];
    std::uint16_t port;
    char text[510];
    char reserved[124];
    std::uint32_t hash;
};

struct service_table {
    std::uint32_t count;
    service_slot slots[max_services];
};

static_assert(sizeof(service_slot) == 1024, "an entry is 1024 bytes");
static_assert(sizeof(service_table) == 4 + 256 * 1024, "the table is 262148 bytes");

service_slot make_slot(const std::string& host, const std::string& type, const service_key& key,
                       std::uint16_t port, const std::string& text);

// An entry copied out of the table, each text field read up to its first zero byte and never
// beyond its field.
struct service_entry {
    std::string host;
    std::string type;
    std::string name;
    std::uint16_t port = 0;
    std::string text;
    std::uint32_t hash = 0;

    service_key key() const { return service_key(name, hash); }
};

// One held claim of a name: the claim's lock file, locked, and this process's mark that the
// name is claimed here. Released on destruction.
class name_claim {
public:
    // Takes the claim of key for type; throws name_clash_error, naming type and name, when
    // this or another process holds it, and zel::mutex_error when its lock file is unusable.
    name_claim(const std::string& type, const service_key& key, const std::string& name,
               const registry_options& options = {});
    ~name_claim();
    name_claim(const name_claim&) = delete;
    name_claim& operator=(const name_claim&) = delete;

    // Unlocks and closes the lock file, then clears this process's mark. Idempotent.
    void release() noexcept;

private:
    std::unique_ptr<zel::named_mutex> file_;
    bool file_held_ = false;
    bool* process_mark_ = nullptr;
    bool process_held_ = false;
};

// The registry of one type as this process sees it. Every operation but the constructor needs
// the registry lock held by the caller (see lock()).
class container {
public:
    static constexpr std::size_t npos = ~std::size_t{0};

    // Opens the registry of type, creating its lock file and table when missing. Throws
    // zel::mutex_error or zel::shared_memory_error when they are unusable, including a table
    // segment too short to hold the table.
    explicit container(const std::string& type, const registry_options& options = {});
    container(const container&) = delete;
    container& operator=(const container&) = delete;

    // Takes the registry lock, waiting at most the options' lock limit; released when the last
    // copy of the result goes.
    zel::shared_named_lock lock();

    // The number of entries, never more than the table holds whatever the count field says.
    std::size_t size() const;
    service_entry entry(std::size_t position) const;
    // The first entry whose name and hash are the key's, or npos.
    std::size_t find(const service_key& key) const;
    // As find, but an entry whose publisher no longer holds its claim is removed on the way
    // and never returned.
    std::size_t find_live(const service_key& key);
    // Throws error when the table is full; the table is then unchanged.
    void append(const service_slot& slot);
    void remove(std::size_t position);
    // Removes every entry whose publisher no longer holds its claim.
    void purge();

    const std::string& type() const noexcept { return type_; }
    const registry_options& options() const noexcept { return options_; }

private:
    // True while some process holds the claim of the entry's name. Otherwise claim receives
    // the claim taken to prove it, to be held while the entry is removed; it stays null for a
    // name that no process could have claimed.
    bool claimed(const service_entry& entry, std::unique_ptr<name_claim>& claim);

    std::string type_;
    registry_options options_;
    zel::named_mutex mutex_;
    boost::shared_ptr<void> segment_;
    service_table* table_ = nullptr;
};

} // namespace sd
