// The table of the same-host service registry, which any process on the host may have
// written: the bytes become the table image (zero-filled to its full size) of a registry
// under a prefix of this program's own. Every entry is read and looked up, then the entries
// whose publishers are gone (all of them: nobody publishes here) are purged.

#include "fuzz/fuzz_input.h"

#include "foundation/ipc/named_mutex.h"
#include "foundation/ipc/service_registry.h"
#include "foundation/tests/support/registry_sandbox.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

const std::string type = "_xq-fuzz._tcp";

// The registry, and a second mapping of its table through which the inputs are written.
struct registry {
    registry() : open(type, sandbox.options()) {
        const std::string file = sandbox.segment_file(type);
        const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
        fuzz::check(fd >= 0, "cannot open the table segment " + file);
        void* mapping =
            ::mmap(nullptr, sizeof(sd::service_table), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        fuzz::check(mapping != MAP_FAILED, "cannot map the table segment");
        image = static_cast<unsigned char*>(mapping);
        // Both mappings stay; the name goes now, so that a crash leaves no segment behind.
        std::filesystem::remove(file);
    }

    // Claim lock files of the purged names; they would pile up over millions of inputs.
    void remove_claim_files() {
        const std::string lock_file = zel::ipc::qualified_name(
            sd::registry_object_name(type, "mutex", sandbox.options().prefix));
        std::error_code ignored;
        for (const auto& entry :
             std::filesystem::directory_iterator(sandbox.options().lock_directory, ignored)) {
            if (entry.path().filename() != lock_file) {
                std::filesystem::remove(entry.path(), ignored);
            }
        }
    }

    test_support::registry_sandbox sandbox;
    sd::container open;
    unsigned char* image = nullptr;
};

registry& the_registry() {
    static registry r;
    return r;
}

template <std::size_t N>
void check_field(const std::string& value, const char (&)[N], const char* field) {
    if (value.size() > N || value.find('\0') != std::string::npos) {
        fuzz::fail(std::string("the ") + field + " of an entry reaches beyond its field");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    registry& r = the_registry();
    const std::size_t used = std::min(size, sizeof(sd::service_table));
    std::memcpy(r.image, data, used);
    std::memset(r.image + used, 0, sizeof(sd::service_table) - used);

    sd::container& table = r.open;
    const zel::shared_named_lock held = table.lock();
    const std::size_t count = table.size();
    fuzz::check(count <= sd::max_services, "the table holds more entries than it has room for");
    for (std::size_t i = 0; i < count; ++i) {
        const sd::service_entry entry = table.entry(i);
        const sd::service_slot& slot = reinterpret_cast<sd::service_table*>(r.image)->slots[i];
        check_field(entry.host, slot.host, "host");
        check_field(entry.type, slot.type, "type");
        check_field(entry.name, slot.name, "name");
        check_field(entry.text, slot.text, "text");
        entry.key().claim_text();
        // The first entry of the name is found, which is this one or an earlier one.
        const std::size_t found = table.find(entry.key());
        fuzz::check(found <= i, "an entry's own name is not found");
    }
    try {
        table.entry(count);
        fuzz::fail("an entry beyond the count was read");
    } catch (const std::out_of_range&) {
    }

    table.purge();
    fuzz::check(table.size() == 0, "the purge left entries that nobody publishes");
    r.remove_claim_files();
    table.append(sd::make_slot("host", type, sd::service_key::of("fresh"), 1, "text"));
    fuzz::check(table.find(sd::service_key::of("fresh")) == 0, "a new entry is not found");
    return 0;
}
