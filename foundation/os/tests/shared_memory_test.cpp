/*
 * Checks ipc::shared against the kernel's own record of each segment, read with shmctl through the
 * number from id(). System V keeps a segment that is marked for removal until its last mapping is
 * detached, and the lifetime tests follow that rule through copies of one handle, a second mapping
 * in the same process and a mapping in a child. The child test uses pipes to take turns, so that
 * neither side reads the memory before the other has written it.
 */
#include "foundation/os/shared_memory.h"

#include "foundation/os/process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

const std::string echo_child = XQ_ECHO_CHILD;

// Empty on any shmctl failure; for the numbers used here, that means the segment no longer exists.
std::optional<struct shmid_ds> segment_state(int id) {
    struct shmid_ds state {};
    if (::shmctl(id, IPC_STAT, &state) != 0) {
        return std::nullopt;
    }
    return state;
}

// The kernel sets this mode bit when removal has been requested but a mapping still holds the
// segment.
bool marked_for_removal(const struct shmid_ds& state) {
    return (state.shm_perm.mode & SHM_DEST) != 0;
}

// Returns the line without its line break, or whatever came before the data ended. Reading byte by
// byte leaves the next line in the pipe for the next call.
std::string read_line(ipc::read_pipe& in) {
    std::string line;
    char c;
    while (in.read_some(&c, 1) == 1 && c != '\n') {
        line += c;
    }
    return line;
}

TEST(SharedMemoryTest, ANewSegmentIsMappedForItsOwnerOnly) {
    // The type picks the constructor: a std::size_t creates a segment of that size, while an int
    // attaches to an existing one by number.
    const ipc::shared segment(std::size_t{1048});
    ASSERT_NE(segment.address(), nullptr);
    ::memset(segment.address(), 0xA5, 1048);
    const auto state = segment_state(segment.id());
    ASSERT_TRUE(state);
    EXPECT_EQ(state->shm_segsz, 1048u);
    // The mode also carries state bits such as SHM_DEST, so only the permission bits are compared.
    EXPECT_EQ(state->shm_perm.mode & 0777, 0600u);
    EXPECT_EQ(state->shm_nattch, 1u);
    EXPECT_FALSE(marked_for_removal(*state));
}

TEST(SharedMemoryTest, TheLastCopyReleasesTheSegment) {
    // The optional lets the test end the handle's life at a chosen point.
    std::optional<ipc::shared> first(std::in_place, std::size_t{4096});
    const int id = first->id();
    {
        const ipc::shared copy = *first;
        EXPECT_EQ(copy.id(), id);
        // A copy shares the mapping; it does not attach a second time.
        EXPECT_EQ(copy.address(), first->address());
    }
    ASSERT_TRUE(segment_state(id));
    EXPECT_FALSE(marked_for_removal(*segment_state(id)));
    first.reset();
    EXPECT_FALSE(segment_state(id)); // unmapped and removed: nothing is left behind
}

// A second mapping by number sees the same bytes; letting it go unmaps it and marks the segment
// for removal, while the first mapping stays usable.
TEST(SharedMemoryTest, ReleasingAMappingDetachesIt) {
    const ipc::shared creator(std::size_t{1048});
    std::optional<ipc::shared> attached(std::in_place, creator.id());
    EXPECT_NE(attached->address(), creator.address());
    ::strcpy(static_cast<char*>(creator.address()), "shared bytes");
    EXPECT_STREQ(static_cast<const char*>(attached->address()), "shared bytes");
    // Attaching by number adds a mapping, so the kernel counts 2, where a copied handle would
    // leave it at 1.
    EXPECT_EQ(segment_state(creator.id())->shm_nattch, 2u);

    attached.reset();
    const auto state = segment_state(creator.id());
    // Still found although marked, because the creator's mapping keeps the count above 0.
    ASSERT_TRUE(state);
    EXPECT_EQ(state->shm_nattch, 1u);
    EXPECT_TRUE(marked_for_removal(*state));
    ::strcpy(static_cast<char*>(creator.address()), "still mapped");
}

TEST(SharedMemoryTest, SwapExchangesTheHandles) {
    ipc::shared a(std::size_t{64});
    ipc::shared b(std::size_t{128});
    const int a_id = a.id();
    void* const a_address = a.address();
    a.swap(b);
    EXPECT_EQ(b.id(), a_id);
    EXPECT_EQ(b.address(), a_address);
    EXPECT_NE(a.id(), a_id);
}

TEST(SharedMemoryTest, FailuresCarryTheSystemError) {
    // Filled with the number of a segment that is created and released first, so the last case
    // uses a number that was once valid.
    int released = -1;
    {
        const ipc::shared gone(std::size_t{64});
        released = gone.id();
    }
    struct failure {
        const char* name;
        // With a size, the case creates a segment; without one, it attaches by id.
        std::optional<std::size_t> size;
        int id;
        std::string text;
    };
    const failure cases[] = {
        {"size 0", std::size_t{0}, 0, "Could not create shared memory: (22) "},
        {"size above the limit", SIZE_MAX, 0, "Could not create shared memory: (22) "},
        {"no such number", std::nullopt, -1, "Could not map shared memory: (22) "},
        {"released number", std::nullopt, released, "Could not map shared memory: (22) "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            if (c.size) {
                ipc::shared s(*c.size);
            } else {
                ipc::shared s(c.id);
            }
            ADD_FAILURE() << "no error";
        } catch (const ipc::shared_exception& e) {
            // Every case fails with EINVAL, which is the 22 in the expected texts.
            EXPECT_EQ(e.what(), c.text + ::strerror(EINVAL));
        }
    }
}

TEST(SharedMemoryTest, AChildAttachesBySegmentNumber) {
    std::optional<ipc::shared> creator(std::in_place, std::size_t{1048});
    const int id = creator->id();
    char* const bytes = static_cast<char*>(creator->address());
    ::strcpy(bytes, "from parent");

    ipc::write_pipe to_child;
    ipc::read_pipe from_child;
    ipc::process child =
        ipc::process::start({echo_child, "--shm", std::to_string(id)}, "", ipc::environment(),
                            &to_child, &from_child, nullptr, false);
    from_child.close_other();
    to_child.close_other();
    // This line is also the signal that the child has attached and written, so the memory may be
    // looked at only after it.
    EXPECT_EQ(read_line(from_child), "attached from parent");
    // Offset 512 lies inside the 1048 bytes and clear of the parent's text at the start, so
    // neither text overwrites the other.
    EXPECT_STREQ(bytes + 512, "from child");

    ::strcpy(bytes, "changed");
    // The line break asks the child to look again, so it must follow the change to the memory.
    ASSERT_EQ(to_child.write("\n", 1, 1), 1u);
    EXPECT_EQ(read_line(from_child), "now changed");

    // The creator lets go while the child is attached: the child's mapping stays usable.
    creator.reset();
    const auto state = segment_state(id);
    ASSERT_TRUE(state);
    // The one mapping left is the child's.
    EXPECT_EQ(state->shm_nattch, 1u);
    EXPECT_TRUE(marked_for_removal(*state));
    ASSERT_EQ(to_child.write("\n", 1, 1), 1u);
    EXPECT_EQ(read_line(from_child), "now changed");

    // When the child ends too, the segment is gone.
    to_child.close();
    // The child's mapping goes when it ends, so the segment can be expected to be gone only after
    // this wait.
    EXPECT_EQ(child.wait(), 0);
    EXPECT_FALSE(segment_state(id));
}

} // namespace
