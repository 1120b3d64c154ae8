/*
 * Writes reply and request areas by hand and runs the packet functions on them, without a
 * transport or a simulator. A failed reply has its status at byte 0, a detail word at 4, the text
 * length at 8 and the text from 12, and the failure helper lays out just that. What check_reply
 * throws is flattened into a plain value, so one table can compare category, code, message and
 * exception type. The remaining tests pin the limits on failure text, the echo rule and the layout
 * of a fresh request.
 */
#include "simulators/sap/sap_packet.h"

#include "probe_server/server_exception.h"
#include "simulators/sap/tests/sap_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace simulator::sap;

// A value left at its defaults means that nothing was thrown, so an empty type is the mark of an
// accepted reply.
struct raised {
    std::uint32_t category = 0;
    std::uint32_t code = 0;
    std::string message;
    std::string type;
};

template <typename Exception>
bool is(const std::exception& e) {
    return dynamic_cast<const Exception*>(&e) != nullptr;
}

// The first match wins. simulator_error is asked for after the specific types, so an exception
// that also derives from it still gets its own label.
std::string type_of(const std::exception& e) {
    if (is<exceptions::simulator_packet_error>(e)) {
        return "packet_error";
    }
    if (is<exceptions::simulator_command_not_supported>(e)) {
        return "command_not_supported";
    }
    if (is<exceptions::simulator_in_use>(e)) {
        return "in_use";
    }
    if (is<exceptions::simulator_bad_memory_type>(e)) {
        return "bad_memory_type";
    }
    if (is<exceptions::simulator_ioctl_command_not_supported>(e)) {
        return "ioctl_not_supported";
    }
    if (is<exceptions::mmu_address_not_mapped>(e)) {
        return "not_mapped";
    }
    if (is<exceptions::simulator_error>(e)) {
        return "simulator_error";
    }
    return "other";
}

raised check(const sap_test::packet& area, std::uint32_t command) {
    try {
        check_reply(area.data(), command);
    } catch (const exceptions::base_exception& e) {
        // Only category 255 is tested for, and 2 stands for whatever else arrives.
        const auto category = dynamic_cast<const exceptions::category<255>*>(&e) ? 255u : 2u;
        return {category, e.code(), e.what(), type_of(e)};
    }
    return {};
}

sap_test::packet failure(std::uint32_t error, const std::string& text) {
    sap_test::packet area{};
    set_word(area.data(), 0, error_status | error);
    set_word(area.data(), 4, 77);
    set_word(area.data(), 8, static_cast<std::uint32_t>(text.size()));
    // The copy stops at 1036 bytes, the same number as max_reply_length, while the length word
    // above keeps the full text size.
    std::memcpy(area.data() + 12, text.data(), std::min<std::size_t>(text.size(), 1036));
    return area;
}

TEST(sap_packet, each_error_code_raises_its_exception) {
    struct row {
        std::uint32_t error;
        std::string text;
        raised expected;
    };
    // Errors 1 and 2 pass the text on alone, 5 replaces it by a fixed message, and the others
    // append it after " : " only when there is some. The codes 0, 3, 4 and 9 share the
    // unknown-error message, which names the number.
    const row rows[] = {
        {1, "bad packet", {255, 6, "bad packet", "packet_error"}},
        {2, "no such command", {255, 6, "no such command", "command_not_supported"}},
        {5, "owned by another host", {255, 8, "Simulator is in use", "in_use"}},
        {6, "", {255, 6, "Memory type not supported by this target", "bad_memory_type"}},
        {6,
         "type 9",
         {255, 6, "Memory type not supported by this target : type 9", "bad_memory_type"}},
        {7, "code 40", {255, 6, "IOCtl command not supported : code 40", "ioctl_not_supported"}},
        {7, "", {255, 6, "IOCtl command not supported", "ioctl_not_supported"}},
        {8, "page", {2, 13, "Memory type not supported by this target : page", "not_mapped"}},
        {0,
         "",
         {255, 6, "Simulator unknown error - 0 - please check simulator logs", "simulator_error"}},
        {3,
         "x",
         {255, 6, "Simulator unknown error - 3 - please check simulator logs : x",
          "simulator_error"}},
        {4,
         "",
         {255, 6, "Simulator unknown error - 4 - please check simulator logs", "simulator_error"}},
        {9,
         "late",
         {255, 6, "Simulator unknown error - 9 - please check simulator logs : late",
          "simulator_error"}},
    };
    for (const auto& r : rows) {
        const raised got = check(failure(r.error, r.text), write_memory_32);
        EXPECT_EQ(got.category, r.expected.category) << r.error;
        EXPECT_EQ(got.code, r.expected.code) << r.error;
        EXPECT_EQ(got.message, r.expected.message) << r.error;
        EXPECT_EQ(got.type, r.expected.type) << r.error;
    }
}

TEST(sap_packet, in_use_keeps_the_detail_word_and_the_text) {
    try {
        check_reply(failure(5, "host b").data(), read_memory_32);
        FAIL() << "no exception";
    } catch (const exceptions::simulator_in_use& e) {
        EXPECT_EQ(e.number(), 77u);
        EXPECT_EQ(e.detail(), "host b");
    }
}

TEST(sap_packet, failure_text_is_cut_at_256_bytes_and_at_a_nul) {
    EXPECT_EQ(failure_text(failure(1, std::string(300, 'a')).data()), std::string(256, 'a'));
    std::string with_nul = "0123456789";
    // The nul is appended as a character, so the string really holds 15 bytes and the length word
    // says 15. The cut after 10 therefore comes from the nul and not from the length.
    with_nul += '\0';
    with_nul += "tail";
    EXPECT_EQ(failure_text(failure(1, with_nul).data()), "0123456789");
    // A length beyond the area reads no further than 256 bytes.
    auto area = failure(1, std::string(1036, 'b'));
    // The area is full of 'b' with no nul to stop at, so the 256-byte limit alone ends the text.
    set_word(area.data(), 8, 0xFFFFFFFF);
    EXPECT_EQ(failure_text(area.data()).size(), 256u);
}

TEST(sap_packet, a_status_that_is_not_the_echo_is_refused) {
    sap_test::packet area{};
    set_word(area.data(), 0, read_memory_32);
    EXPECT_EQ(check(area, write_memory_32).message,
              "Simulator returned incorrect command number - 0x00000005");
    // The low half reads like error 1, but the upper half is not that of an error status, so the
    // word is reported as a wrong command number.
    set_word(area.data(), 0, 0xFFFE0001);
    EXPECT_EQ(check(area, write_memory_32).message,
              "Simulator returned incorrect command number - 0xfffe0001");
    set_word(area.data(), 0, write_memory_32);
    EXPECT_EQ(check(area, write_memory_32).type, "");
}

TEST(sap_packet, a_request_starts_with_its_header_over_the_fill_pattern) {
    sap_test::packet area{};
    begin_request(area.data(), discover_target, target_word(2, 0), 12);
    EXPECT_EQ(get_word(area.data(), 0), 0u);
    EXPECT_EQ(get_word(area.data(), 4), 0x00020000u);
    EXPECT_EQ(get_word(area.data(), 8), 12u);
    for (std::size_t offset = 12; offset < max_packet_size; offset += 4) {
        ASSERT_EQ(get_word(area.data(), offset), fill_word) << offset;
    }
    // Only the low 16 bits of the thread travel.
    EXPECT_EQ(target_word(1, 0x12345), 0x00012345u);
    // The two limits agree: the ioctl code takes 4 bytes and 258 words take 1032, together 1036.
    EXPECT_EQ(max_ioctl_words, 258u);
    EXPECT_EQ(max_reply_length, 1036u);
}

} // namespace
