#include "cores/framework/memory/translated_accessor.h"

#include "cores/framework/memory/map.h"
#include "cores/framework/memory/range_operations.h"
#include "cores/framework/tests/support/memory_core.h"
#include "cores/framework/tests/support/memory_values.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using test_support::counting_bytes;
using test_support::memory_core;
using test_support::raw_range;

constexpr std::uint32_t k32 = TargetAddress::kind_32;

// Translates [first, end) (end 0: to the top) by adding an offset, and reports each access
// it performs to a shared trace.
class offset_translator : public memory::translator {
public:
    offset_translator(std::string name, zel::address_range region, std::uint64_t offset,
                      std::shared_ptr<std::vector<std::string>> trace)
        : name_(std::move(name)), region_(region), offset_(offset), trace_(std::move(trace)) {}

    bool covers(std::uint32_t, const TargetAddress& address, std::uint8_t) override {
        return zel::contains(region_, address);
    }
    TargetAddress boundary(const TargetAddress& address, std::uint8_t) override {
        if (boundary_override_) {
            return TargetAddress(forced_, address.kind);
        }
        // The nearest edge of the region at or below the address.
        const std::uint64_t end = zel::end_address(region_).value;
        if (!zel::is_open_ended(region_) && address.value >= end) {
            return TargetAddress(end, address.kind);
        }
        return zel::start_address(region_);
    }
    void read(memory::accessor& inner, memory::request& r, std::uint8_t type) override {
        trace_->push_back(name_ + " read " + r.range.text());
        memory::request moved = relocated(r, type);
        inner.read(moved);
    }
    void write(memory::accessor& inner, const memory::request& r, std::uint8_t type) override {
        trace_->push_back(name_ + " write " + r.range.text());
        inner.write(relocated(r, type));
    }

    void force_boundary(std::uint64_t at) {
        boundary_override_ = true;
        forced_ = at;
    }

private:
    memory::request relocated(const memory::request& r, std::uint8_t type) const {
        TargetAddress start = zel::start_address(r.range);
        start += offset_;
        memory::request moved = r;
        moved.range = zel::clipped_range(start, zel::size(r.range));
        moved.type = type;
        return moved;
    }

    std::string name_;
    zel::address_range region_;
    std::uint64_t offset_;
    std::shared_ptr<std::vector<std::string>> trace_;
    bool boundary_override_ = false;
    std::uint64_t forced_ = 0;
};

struct fixture {
    std::shared_ptr<memory_core> core = std::make_shared<memory_core>();
    memory::map inner;
    memory::translated_accessor accessor{&inner};
    std::shared_ptr<std::vector<std::string>> trace = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<offset_translator> a;
    std::shared_ptr<offset_translator> b;

    fixture() {
        inner.add_descriptor(0, memory::descriptor(raw_range(0, 0, k32, 1), core, "all", true));
        // a: [0x1000, 0x2000) -> +0x10000; b: [0x2000, 0x3000) -> +0x20000.
        a = std::make_shared<offset_translator>("a", raw_range(0x1000, 0x2000), 0x10000, trace);
        b = std::make_shared<offset_translator>("b", raw_range(0x2000, 0x3000), 0x20000, trace);
        accessor.add_translator(a);
        accessor.add_translator(b);
    }

    std::vector<std::string> core_traffic() const { return core->traffic(); }
};

TEST(TranslatedAccessorTest, UntranslatedRequestsGoToTheInnerAccessor) {
    fixture f;
    f.core->place(0x500, {1, 2, 3, 4});
    std::vector<std::uint8_t> buffer(4);
    memory::request r(0, raw_range(0x500, 0x504), buffer.data(), 0);
    f.accessor.read(r);
    EXPECT_EQ(buffer, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_TRUE(f.trace->empty());
    EXPECT_EQ(f.core_traffic(), std::vector<std::string>{"read [0x00000500, 0x00000504)"});
}

TEST(TranslatedAccessorTest, ARequestInsideOneRegionGoesWholeToItsTranslator) {
    fixture f;
    f.core->place(0x11100, counting_bytes(8, 0x30));
    std::vector<std::uint8_t> buffer(8);
    memory::request r(0, raw_range(0x1100, 0x1108), buffer.data(), 0);
    f.accessor.read(r);
    EXPECT_EQ(buffer, counting_bytes(8, 0x30));
    EXPECT_EQ(*f.trace, std::vector<std::string>{"a read [0x00001100, 0x00001108)"});
}

TEST(TranslatedAccessorTest, ARequestLeavingARegionIsCutAtItsBoundary) {
    fixture f;
    f.core->place(0x11f00, counting_bytes(0x100, 0));
    f.core->place(0x2000, std::vector<std::uint8_t>(0x100, 0x99));
    f.accessor.clear_translators();
    f.accessor.add_translator(f.a);
    std::vector<std::uint8_t> buffer(0x200);
    memory::request r(0, raw_range(0x1f00, 0x2100), buffer.data(), 0);
    f.accessor.read(r);
    EXPECT_EQ(*f.trace, std::vector<std::string>{"a read [0x00001f00, 0x00002000)"});
    EXPECT_EQ(f.core_traffic(), (std::vector<std::string>{"read [0x00011f00, 0x00012000)",
                                                          "read [0x00002000, 0x00002100)"}));
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 0x100),
              counting_bytes(0x100));
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin() + 0x100, buffer.end()),
              std::vector<std::uint8_t>(0x100, 0x99));
}

TEST(TranslatedAccessorTest, ARequestAcrossSeveralRegionsIsCutAtEachBoundary) {
    fixture f;
    const auto data = counting_bytes(0x1200);
    f.accessor.write(memory::request(0, raw_range(0x1f00, 0x3100), data.data(), 0));
    EXPECT_EQ(*f.trace, (std::vector<std::string>{"a write [0x00001f00, 0x00002000)",
                                                  "b write [0x00002000, 0x00003000)"}));
    EXPECT_EQ(f.core_traffic(), (std::vector<std::string>{"write [0x00011f00, 0x00012000)",
                                                          "write [0x00022000, 0x00023000)",
                                                          "write [0x00003000, 0x00003100)"}));
    // Each half carries its own share of the caller's bytes.
    EXPECT_EQ(f.core->bytes(0x11f00, 2), (std::vector<std::uint8_t>{0x00, 0x01}));
    EXPECT_EQ(f.core->bytes(0x22000, 2), (std::vector<std::uint8_t>{0x00, 0x01}));
    EXPECT_EQ(f.core->bytes(0x22ffe, 2), (std::vector<std::uint8_t>{0xfe, 0xff}));
    EXPECT_EQ(f.core->bytes(0x3000, 2), (std::vector<std::uint8_t>{0x00, 0x01}));
}

TEST(TranslatedAccessorTest, WhenBothEndsAreTranslatedDifferentlyTheLastBytesTranslatorCuts) {
    fixture f;
    // Were a asked, the request would be cut at 0x1f80.
    f.a->force_boundary(0x1f80);
    const auto data = counting_bytes(0x200);
    f.accessor.write(memory::request(0, raw_range(0x1f00, 0x2100), data.data(), 0));
    EXPECT_EQ(*f.trace, (std::vector<std::string>{"a write [0x00001f00, 0x00002000)",
                                                  "b write [0x00002000, 0x00002100)"}));
}

TEST(TranslatedAccessorTest, AnInnerRegionThatNeitherEndTouchesIsNotConsulted) {
    fixture f;
    const auto data = counting_bytes(0x2000);
    f.accessor.clear_translators();
    f.accessor.add_translator(f.a);
    f.accessor.write(memory::request(0, raw_range(0x800, 0x2800), data.data(), 0));
    EXPECT_TRUE(f.trace->empty());
    EXPECT_EQ(f.core_traffic(), std::vector<std::string>{"write [0x00000800, 0x00002800)"});
}

TEST(TranslatedAccessorTest, TheLastByteOfARangeToTheTopIsTheTopAddress) {
    fixture f;
    auto top = std::make_shared<offset_translator>("top", raw_range(0xfffff000, 0), 0, f.trace);
    f.accessor.add_translator(top);
    std::vector<std::uint8_t> buffer(0x20);
    memory::request whole(0, raw_range(0xffffffe0, 0), buffer.data(), 0);
    f.accessor.read(whole);
    EXPECT_EQ(*f.trace, std::vector<std::string>{"top read [0xffffffe0, 0xffffffff]"});

    f.trace->clear();
    memory::request across(0, raw_range(0xffffefe0, 0xfffff020), buffer.data(), 0);
    buffer.resize(0x40);
    across.buffer = buffer.data();
    f.accessor.read(across);
    EXPECT_EQ(*f.trace, std::vector<std::string>{"top read [0xfffff000, 0xfffff020)"});
    EXPECT_EQ(f.core_traffic().back(), "read [0xfffff000, 0xfffff020)");
}

TEST(TranslatedAccessorTest, ABoundaryOutsideTheRequestIsRefused) {
    fixture f;
    f.a->force_boundary(0x1f00);
    const auto data = counting_bytes(0x200);
    f.accessor.clear_translators();
    f.accessor.add_translator(f.a);
    try {
        f.accessor.write(memory::request(0, raw_range(0x1f00, 0x2100), data.data(), 0));
        ADD_FAILURE() << "no error";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Translation boundary 0x00001f00 lies outside the request "
                               "[0x00001f00, 0x00002100)");
    }
    EXPECT_TRUE(f.core->calls().empty());
}

} // namespace
