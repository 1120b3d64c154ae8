#pragma once

// A host-wide record of who holds a named resource. Several processes (and several objects of
// one process) may hold the same resource at once; each holder learns, when it lets go, whether
// it was the last one. Holders are entries of a table in named shared memory. Each holder also
// keeps a lock of its own that the system drops when its process ends, so entries left behind by
// processes that died are found and removed by whoever touches the table next.
//
// Table layout (host byte order, 393220 bytes):
//   0            count of entries in use (packed from slot 0; unused slots all zero)
//   4 + 192 k    entry k: resource name, 64 bytes, NUL-filled (no NUL when it fills them)
//   68 + 192 k   entry k: lock name, 128 bytes, NUL-filled (no NUL when it fills them)

#include "foundation/ipc/named_mutex.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace ref_lock {

class error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An allocation lock that someone else holds; never leaves this library.
class already_allocated : public error {
public:
    using error::error;
};

constexpr std::size_t max_entries = 2048;
constexpr std::size_t resource_field_size = 64;
constexpr std::size_t lock_field_size = 128;
constexpr std::size_t highest_index = max_entries - 1;

struct table_entry {
    char resource[resource_field_size];
    char lock[lock_field_size];
};

struct table_layout {
    std::uint32_t count;
    table_entry entries[max_entries];
};

static_assert(sizeof(table_entry) == 192, "an entry is 192 bytes");
static_assert(sizeof(table_layout) == 393220, "the table is 393220 bytes");

// Where the host-wide objects of a table live, and who may use them. Real users keep the
// defaults (every process of this user shares them); tests name a place of their own.
struct table_place {
    std::string prefix = zel::ipc::name_prefix();
    std::string lock_directory = zel::ipc::default_lock_directory;
    // Access mode of the lock files and the segment: the table belongs to one user.
    unsigned mode = 0600;
};

// ".<prefix>.ref_lock.<table>.<suffix>": the table's named mutex ("mutex"), its segment ("shm")
// and the allocation locks ("lock." + lock name).
std::string table_object_name(const std::string& prefix, const std::string& table,
                              const std::string& suffix);

// ".<prefix>.ref_lock.<resource>.<process>.<index>": the lock name of one allocation. Bytes of
// the resource name that could reach another path ("/", NUL) become "_", and the resource name
// is cut so that the whole lock name fits its table field.
std::string allocation_lock_name(const std::string& prefix, const std::string& resource,
                                 long process, std::size_t index);

// The process-wide map from allocation-lock name to in-process mutex; see make_resource.
class mutex_registry;

class resource {
public:
    virtual ~resource();

    // Records the caller as one more holder of the resource; a second call replaces the first
    // allocation. Throws error when the table is full or every index of the name is in use in
    // this process; failures of the lock files and the segment propagate as they are.
    virtual void allocate(const std::string& name) = 0;
    // Gives up the allocation; true when, afterwards, no holder of the resource is left on the
    // host. Throws error when allocate was never called.
    virtual bool free() = 0;
    // The entries of the table that name this resource, whether their holders live or not.
    virtual std::int32_t count() = 0;
};

// A resource of the table. `slot` is the address of a process-wide registry pointer, null at
// first, that every resource of the process shares; the registry is made on first use and never
// freed. Opening the table creates it when missing.
std::unique_ptr<resource> make_resource(mutex_registry** slot, const std::string& table,
                                        const table_place& place = table_place());

} // namespace ref_lock
