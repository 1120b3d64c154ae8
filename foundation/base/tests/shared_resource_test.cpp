#include "foundation/base/shared_resource.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace {

using handle = zel::shared_resource<int>;

TEST(SharedResourceTest, ReleasesOnceWhenTheLastShareGoes) {
    std::vector<int> released;
    {
        handle a(7, [&](int v) { released.push_back(v); });
        handle b = a;
        EXPECT_EQ(a.use_count(), 2);
        a.reset();
        EXPECT_TRUE(released.empty());
        EXPECT_EQ(b.get(), 7);
    }
    EXPECT_EQ(released, std::vector<int>{7});
}

TEST(SharedResourceTest, DescriptorZeroIsValidAndMinusOneIsNone) {
    std::vector<int> released;
    {
        handle zero(0, [&](int v) { released.push_back(v); });
        handle none(-1, [&](int v) { released.push_back(v); });
        EXPECT_TRUE(zero);
        EXPECT_FALSE(none);
        EXPECT_EQ(none.get(), -1);
    }
    EXPECT_EQ(released, std::vector<int>{0});
}

TEST(SharedResourceTest, ClosesARealDescriptor) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        handle r(fds[0], [](int fd) { ::close(fd); });
    }
    EXPECT_EQ(::fcntl(fds[0], F_GETFD), -1);
    ::close(fds[1]);
}

TEST(SharedResourceTest, DetachHandsTheValueOverOnlyFromTheLastShare) {
    int count = 0;
    handle a(5, [&](int) { ++count; });
    handle b = a;
    EXPECT_EQ(b.detach(), -1);
    EXPECT_EQ(a.detach(), 5);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(a);
}

} // namespace
