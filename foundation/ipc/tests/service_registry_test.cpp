/*
 * Exercises the host-wide table of published services at three levels: the names and keys derived
 * from a service, the bytes in the shared segment, and the locks that show whether a publisher is
 * alive. A container opens or creates the table, and its lock is taken before entries are read or
 * changed. A name_claim is held beside the table, so an entry can outlast its publisher until a
 * purge or a live lookup drops it. Forked children play the other processes and stay in step with
 * the parent through send, receive and release. The fixture's sandbox supplies the options, so the
 * tests using it work on names of its choosing.
 */
#include "foundation/ipc/service_registry.h"
#include "foundation/ipc/shared_memory_segment.h"
#include "foundation/tests/support/forked_child.h"
#include "foundation/tests/support/registry_sandbox.h"
#include "foundation/tests/support/scratch_directory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using test_support::child_side;
using test_support::forked_child;
using testing::HasSubstr;

// Shared by the fixture, the helpers and the expected messages. It is 13 bytes long, so the rest
// of the 64-byte type field must read as zeros in the layout test.
const std::string type = "_xq-test._tcp";

TEST(RegistryNamesTest, ObjectNamesCarryThePrefixTypeAndSuffix) {
    const std::string t = "_zelkin-xq._tcp";
    EXPECT_EQ(sd::registry_object_name(t, "mutex"), ".com.zelkin.service._zelkin-xq._tcp.mutex");
    EXPECT_EQ(sd::registry_object_name(t, "shm"), ".com.zelkin.service._zelkin-xq._tcp.shm");
    EXPECT_EQ(sd::registry_object_name(t, "lock.probe"),
              ".com.zelkin.service._zelkin-xq._tcp.lock.probe");
    EXPECT_EQ(sd::registry_object_name(t, "shm", "com.zelkin.x"),
              ".com.zelkin.x.service._zelkin-xq._tcp.shm");
    // The lock file of the default registry, as every process on the host finds it.
    sd::registry_options defaults;
    // The joined path must come out with one prefix and one slash before the file name. Processes
    // exclude each other only if they build this same path, so a change here splits the registry's
    // users into groups that no longer see each other's locks.
    EXPECT_EQ(defaults.lock_directory +
                  zel::ipc::qualified_name(sd::registry_object_name(t, "mutex", defaults.prefix)),
              "/var/tmp/.com.zelkin.service._zelkin-xq._tcp.mutex");
}

TEST(RegistryNamesTest, LongNamesAreKeptCutWithAHashOfTheRest) {
    const std::string n64(64, 'n');
    struct case_t {
        std::string name;
        std::string part;
        std::uint32_t hash;
        std::string claim;
    };
    // A name of up to 64 bytes is its own claim text and has hash 0. For a longer one the hash
    // covers only the bytes after the 64th, starting at 5381 and taking hash * 33 + byte modulo
    // 2^32. A rest of "x" gives 5381 * 33 + 120 = 177693, which is 0x2b61d, and the claim text
    // pads it to eight hex digits after a "!".
    const case_t cases[] = {
        {"probe", "probe", 0, "probe"},
        {"", "", 0, ""},
        {n64, n64, 0, n64},
        {n64 + "abcdef", n64, 0xf148cb7a, n64 + "!f148cb7a"},
        {n64 + "x", n64, 0x2b61d, n64 + "!0002b61d"},
        // Bytes from 0x80 up count as negative.
        {n64 + "\xff\x80z", n64, 0x0b869e9e, n64 + "!0b869e9e"},
        // The hash stops at a zero byte.
        {n64 + std::string("x\0yz", 4), n64, 0x2b61d, n64 + "!0002b61d"},
    };
    for (const auto& c : cases) {
        const sd::service_key key = sd::service_key::of(c.name);
        EXPECT_EQ(key.name, c.part);
        EXPECT_EQ(key.hash, c.hash) << c.name;
        EXPECT_EQ(key.claim_text(), c.claim);
    }
}

// Writes into the segment's file behind the registry's back. There is no O_CREAT, so the table
// must exist already. A failed ASSERT leaves only this helper, not the test that called it.
void write_file_at(const std::string& path, off_t offset, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

std::uint32_t u32_at(const std::string& bytes, std::size_t offset) {
    std::uint32_t value;
    // Copying the bytes avoids an unaligned read, and the value is taken in the machine's own byte
    // order, just as u32_bytes writes it.
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

std::string u32_bytes(std::uint32_t value) {
    return std::string(reinterpret_cast<const char*>(&value), 4);
}

// A range that runs past the end of the string compares as unequal, so a table that is too short
// fails the check instead of passing it.
bool all_zero(const std::string& bytes, std::size_t offset, std::size_t length) {
    return bytes.compare(offset, length, std::string(length, '\0')) == 0;
}

// The fixed host, port and text leave the name as the only thing that tells entries apart. This
// makes an entry only: no claim is taken, so a purge treats it as dead unless the test also holds
// a name_claim.
sd::service_slot slot_named(const std::string& name, std::uint16_t port = 1) {
    return sd::make_slot("host", type, sd::service_key::of(name), port, "text");
}

class ServiceRegistryTest : public testing::Test {
protected:
    // The limit is how long to wait for the registry lock, in microseconds: 2000 is reported as 2
    // ms further down, so the default is five seconds. Each call builds a separate container on
    // the same sandbox names.
    std::unique_ptr<sd::container> open(std::uint64_t lock_limit = 5000000) {
        return std::make_unique<sd::container>(type, sandbox.options(lock_limit));
    }

    // Reads the segment through its file rather than through the container, so the layout checks
    // do not depend on the code they are checking.
    std::string table_bytes() { return test_support::file_contents(sandbox.segment_file(type)); }

    // googletest builds a new fixture for each test, so each one gets its own sandbox object.
    test_support::registry_sandbox sandbox;
};

TEST_F(ServiceRegistryTest, TheFirstUseCreatesAnEmptyTableAndTheLockFile) {
    auto registry = open();
    struct stat st {};
    ASSERT_EQ(::stat(sandbox.segment_file(type).c_str(), &st), 0);
    // Four bytes of entry count and 256 entries of 1024 bytes: 4 + 256 * 1024 = 262148.
    EXPECT_EQ(st.st_size, 262148);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    ASSERT_EQ(::stat(sandbox.lock_file(type, "mutex").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    auto held = registry->lock();
    EXPECT_EQ(registry->size(), 0u);
    EXPECT_TRUE(all_zero(table_bytes(), 0, 262148));
}

// Processes built separately read the same bytes, so the offsets are a contract between them.
// Within an entry, host starts at 0, type at 256, name at 320, port at 384, text at 386 and the
// hash at 1020, with zeros from 896 up to the hash.
TEST_F(ServiceRegistryTest, EntriesHaveTheSharedByteLayout) {
    auto registry = open();
    auto held = registry->lock();
    const std::string long_name = std::string(64, 'n') + "abcdef";
    // Host and text are longer than their fields, so 300 bytes are cut to 256 and 600 to 510. A
    // full field has no closing zero byte, and readers must stop at the field's width.
    registry->append(sd::make_slot(std::string(300, 'h'), type, sd::service_key::of(long_name),
                                   0x1234, std::string(600, 't')));
    registry->append(sd::make_slot("host", type, sd::service_key::of("short"), 80, "a\nb"));

    const std::string bytes = table_bytes();
    EXPECT_EQ(u32_at(bytes, 0), 2u);
    const std::size_t e0 = 4;
    EXPECT_EQ(bytes.substr(e0, 256), std::string(256, 'h'));
    EXPECT_EQ(bytes.substr(e0 + 256, type.size()), type);
    EXPECT_TRUE(all_zero(bytes, e0 + 256 + type.size(), 64 - type.size()));
    EXPECT_EQ(bytes.substr(e0 + 320, 64), std::string(64, 'n'));
    // The low byte of the port comes first, so 0x1234 is stored as 0x34, 0x12.
    EXPECT_EQ(static_cast<unsigned char>(bytes[e0 + 384]), 0x34);
    EXPECT_EQ(static_cast<unsigned char>(bytes[e0 + 385]), 0x12);
    EXPECT_EQ(bytes.substr(e0 + 386, 510), std::string(510, 't'));
    EXPECT_TRUE(all_zero(bytes, e0 + 896, 124));
    EXPECT_EQ(u32_at(bytes, e0 + 1020), 0xf148cb7au);

    const std::size_t e1 = 4 + 1024;
    EXPECT_EQ(bytes.substr(e1 + 320, 6), std::string("short\0", 6));
    EXPECT_EQ(bytes.substr(e1 + 386, 4), std::string("a\nb\0", 4));
    // With two entries in use, the other 254 must still be untouched zeros.
    EXPECT_TRUE(all_zero(bytes, 4 + 2 * 1024, 254 * 1024));

    const sd::service_entry first = registry->entry(0);
    EXPECT_EQ(first.host, std::string(256, 'h'));
    EXPECT_EQ(first.name, std::string(64, 'n'));
    EXPECT_EQ(first.port, 0x1234);
    EXPECT_EQ(first.text, std::string(510, 't'));
    EXPECT_EQ(registry->find(sd::service_key::of(long_name)), 0u);
    EXPECT_EQ(registry->find(sd::service_key::of("short")), 1u);
    // The same first 64 bytes with another tail is another service.
    EXPECT_EQ(registry->find(sd::service_key::of(std::string(64, 'n') + "abcdeg")),
              sd::container::npos);
    // The stored name field matches this key in full, but the key's hash is 0 and the stored one
    // is 0xf148cb7a. A lookup that compared names alone would return entry 0 here.
    EXPECT_EQ(registry->find(sd::service_key::of(std::string(64, 'n'))), sd::container::npos);
}

TEST_F(ServiceRegistryTest, RemovingMovesTheLaterEntriesDown) {
    auto registry = open();
    auto held = registry->lock();
    for (const char* name : {"zero", "one", "two"}) {
        registry->append(slot_named(name));
    }
    // Three entries become two: "one" moves from index 1 to 0 and "two" from 2 to 1. The vacated
    // third slot is cleared, and indexes obtained before a removal no longer point at the same
    // services.
    registry->remove(0);
    const std::string bytes = table_bytes();
    EXPECT_EQ(u32_at(bytes, 0), 2u);
    EXPECT_EQ(registry->entry(0).name, "one");
    EXPECT_EQ(registry->entry(1).name, "two");
    EXPECT_TRUE(all_zero(bytes, 4 + 2 * 1024, 1024));
    EXPECT_THROW(registry->entry(2), std::out_of_range);
}

TEST_F(ServiceRegistryTest, TheTableHoldsAtMost256Entries) {
    auto registry = open();
    auto held = registry->lock();
    for (int i = 0; i < 256; ++i) {
        registry->append(slot_named("s" + std::to_string(i)));
    }
    // A refused append must leave both the count and the entries as they were, which the
    // comparison with this copy proves byte for byte.
    const std::string before = table_bytes();
    try {
        registry->append(slot_named("one-too-many"));
        ADD_FAILURE() << "no error";
    } catch (const sd::error& e) {
        EXPECT_STREQ(e.what(), "Can't publish one-too-many as the maximum number of services "
                               "have already been published (256)");
    }
    EXPECT_EQ(table_bytes(), before);
}

TEST_F(ServiceRegistryTest, AClaimIsHeldOnceOnTheHost) {
    const auto options = sandbox.options();
    // Made before this process claims anything, so that it sees only the lock files.
    forked_child other([&](child_side& side) {
        side.wait_for_release();
        try {
            sd::name_claim claim(type, sd::service_key::of("cfg"), "cfg", options);
            side.send("claimed");
        } catch (const sd::name_clash_error& e) {
            side.send(e.what());
        }
    });

    // Kept behind a pointer so that the claim can be dropped in the middle of the test, ahead of
    // the second child.
    auto claim = std::make_unique<sd::name_claim>(type, sd::service_key::of("cfg"), "cfg", options);
    try {
        sd::name_claim again(type, sd::service_key::of("cfg"), "cfg", options);
        ADD_FAILURE() << "claimed twice in one process";
    } catch (const sd::name_clash_error& e) {
        EXPECT_EQ(std::string(e.what()), "Failed to register service with name \"" + type +
                                             ".cfg\" as it already exists.");
    }
    other.release();
    EXPECT_EQ(other.receive(),
              "Failed to register service with name \"" + type + ".cfg\" as it already exists.");
    other.wait();

    // Destroying the claim frees the name at once, so the next child must be able to take it while
    // this process is still running.
    claim.reset();
    forked_child after([&](child_side& side) {
        sd::name_claim claim(type, sd::service_key::of("cfg"), "cfg", options);
        side.send("claimed");
        side.wait_for_release();
    });
    EXPECT_EQ(after.receive(), "claimed");
    // The child ends without releasing: the kernel drops its lock and the name is free.
    after.release();
    after.wait();
    EXPECT_NO_THROW(sd::name_claim(type, sd::service_key::of("cfg"), "cfg", options));
}

// Only "/" and a zero byte are kept out of names; dots, even two in a row, are name bytes like
// any other, so another publisher's live entry with such a name is never taken for dead.
TEST_F(ServiceRegistryTest, NamesWithRunsOfDotsArePublishedAndKept) {
    const auto options = sandbox.options();
    const std::vector<std::string> names = {"board..1", "..", "x.."};
    forked_child publisher([&](child_side& side) {
        sd::container theirs(type, options);
        auto held = theirs.lock();
        // The claims have to outlive the loop: each one ends with its object, and the parent's
        // purge would then drop the entries.
        std::vector<std::unique_ptr<sd::name_claim>> claims;
        for (const std::string& name : names) {
            claims.push_back(
                std::make_unique<sd::name_claim>(type, sd::service_key::of(name), name, options));
            theirs.append(slot_named(name));
        }
        // The parent locks the same registry after hearing "published". Waiting here with the lock
        // still held would make it run into its lock limit.
        held.reset();
        side.send("published");
        side.wait_for_release();
    });
    ASSERT_EQ(publisher.receive(), "published");
    auto registry = open();
    auto held = registry->lock();
    registry->purge();
    ASSERT_EQ(registry->size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(registry->entry(i).name, names[i]);
        EXPECT_EQ(registry->find_live(sd::service_key::of(names[i])), i);
    }
    // Nothing but the publisher's death changes between the two purges, so the claims alone decide
    // whether the entries stay.
    publisher.kill();
    registry->purge();
    EXPECT_EQ(registry->size(), 0u);
}

TEST_F(ServiceRegistryTest, PurgeRemovesOnlyEntriesWhosePublisherIsGone) {
    const auto options = sandbox.options();
    auto registry = open();
    {
        auto held = registry->lock();
        registry->append(slot_named("stale"));
    }
    forked_child publisher([&](child_side& side) {
        sd::container theirs(type, options);
        auto held = theirs.lock();
        sd::name_claim claim(type, sd::service_key::of("theirs"), "theirs", options);
        theirs.append(slot_named("theirs"));
        held.reset();
        side.send("published");
        side.wait_for_release();
    });
    ASSERT_EQ(publisher.receive(), "published");
    auto held = registry->lock();
    // A claim held by the purging process itself must count as live too, although the process
    // could not be shut out by a lock of its own kind in another process.
    sd::name_claim mine(type, sd::service_key::of("mine"), "mine", options);
    registry->append(slot_named("mine"));

    // Before the purge the order is "stale", "theirs", "mine". Only the first has no claim, so the
    // other two move to indexes 0 and 1 in their old order.
    registry->purge();
    ASSERT_EQ(registry->size(), 2u);
    EXPECT_EQ(registry->entry(0).name, "theirs");
    EXPECT_EQ(registry->entry(1).name, "mine");

    publisher.kill();
    // The dead publisher's entry stays until someone looks at its claim.
    EXPECT_EQ(registry->find(sd::service_key::of("theirs")), 0u);
    // Unlike find, find_live checks the claim and removes an entry whose publisher is gone. The
    // size falls to 1 and "mine" moves to index 0, so a lookup can change the table and shift
    // indexes.
    EXPECT_EQ(registry->find_live(sd::service_key::of("theirs")), sd::container::npos);
    ASSERT_EQ(registry->size(), 1u);
    EXPECT_EQ(registry->find_live(sd::service_key::of("mine")), 0u);
}

TEST_F(ServiceRegistryTest, ADamagedTableIsReadWithinItsBoundsAndPurgedClean) {
    { auto registry = open(); }
    const std::string file = sandbox.segment_file(type);
    // A count this large must be read as 256, the table's capacity. Taken literally, it would send
    // loops over the entries far beyond the mapping.
    write_file_at(file, 0, u32_bytes(0xffffffffu));
    // Entry 0: every text field filled to its end, no zero byte anywhere.
    write_file_at(file, 4, std::string(1020, 'x'));
    // Entry 1: a name that no publisher could have claimed.
    write_file_at(file, 4 + 1024 + 320, std::string("a/../b\0", 7));

    auto registry = open();
    auto held = registry->lock();
    EXPECT_EQ(registry->size(), 256u);
    const sd::service_entry first = registry->entry(0);
    EXPECT_EQ(first.host.size(), 256u);
    EXPECT_EQ(first.type.size(), 64u);
    EXPECT_EQ(first.name.size(), 64u);
    EXPECT_EQ(first.text.size(), 510u);
    EXPECT_EQ(registry->entry(1).name, "a/../b");

    // Entry 0 has no claim, entry 1 has a name that cannot be claimed, and the other 254 are
    // blank. Each counts as dead, and the purge ends with a zeroed table that accepts new entries.
    registry->purge();
    EXPECT_EQ(registry->size(), 0u);
    EXPECT_TRUE(all_zero(table_bytes(), 0, 262148));
    registry->append(slot_named("fresh"));
    EXPECT_EQ(registry->find(sd::service_key::of("fresh")), 0u);
}

TEST_F(ServiceRegistryTest, AShortOrEmptySegmentIsRefusedClearly) {
    struct case_t {
        off_t size;
        std::string message;
    };
    const std::string segment = sd::registry_object_name(type, "shm", sandbox.prefix());
    // The two sizes are refused at different steps: an empty segment cannot be mapped at all,
    // while one of 1000 bytes can be mapped but is too small for the table.
    const case_t cases[] = {
        {1000, "The service registry /" + segment +
                   " is damaged: it holds 1000 bytes where 262148 are needed"},
        {0, "Unable to create file mapping (the segment is empty)"},
    };
    for (const auto& c : cases) {
        { auto registry = open(); }
        // The table is created at full size first and then cut, because an existing segment keeps
        // its size when it is opened again. The unlink at the end of the loop lets the next case
        // start afresh.
        ASSERT_EQ(::truncate(sandbox.segment_file(type).c_str(), c.size), 0);
        try {
            open();
            ADD_FAILURE() << "no error for " << c.size << " bytes";
        } catch (const zel::shared_memory_error& e) {
            EXPECT_EQ(e.what(), c.message);
        }
        ::unlink(sandbox.segment_file(type).c_str());
    }
}

TEST_F(ServiceRegistryTest, ARegistryLockHeldElsewhereIsAClearErrorNotAHang) {
    const std::string lock_name = sd::registry_object_name(type, "mutex", sandbox.prefix());
    // Opening a container takes the registry lock itself, so a holder elsewhere is enough to make
    // open fail before any explicit call to lock.
    const auto holder = sandbox.hold_registry_lock(type);
    try {
        open(2000);
        ADD_FAILURE() << "no error";
    } catch (const zel::mutex_error& e) {
        EXPECT_EQ(std::string(e.what()), "mutex_error : Could not lock mutex '" + lock_name +
                                             "' : another process has held it for more than 2 ms");
    }
    // Waiting for the holder to end makes sure its lock is gone before the second attempt, which
    // has only 2 ms to succeed.
    holder->release();
    holder->wait();
    EXPECT_NO_THROW(open(2000));
}

TEST_F(ServiceRegistryTest, NamesWithASlashAreRefused) {
    // The type becomes part of the lock's file name, so a slash in it is refused just as one in a
    // service name is.
    EXPECT_THROW(sd::container("_a/b._tcp", sandbox.options()), zel::mutex_error);
    try {
        sd::name_claim claim(type, sd::service_key::of("../x"), "../x", sandbox.options());
        ADD_FAILURE() << "no error";
    } catch (const zel::mutex_error& e) {
        EXPECT_THAT(e.what(), HasSubstr("may not contain"));
    }
    // Nothing is left claimed by the failure.
    EXPECT_NO_THROW(sd::name_claim(type, sd::service_key::of("x"), "x", sandbox.options()));
}

} // namespace
