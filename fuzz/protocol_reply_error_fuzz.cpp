// Probe replies: any bytes, of any length, checked for an error status in both dialects. A
// check returns or raises a protocol error; it never reads past the received bytes (the reply
// sits in a heap block of exactly its size, so the address sanitizer sees any access beyond
// it), and the texts it takes from the reply keep to their bounds.

#include "fuzz/fuzz_input.h"

#include "protocol/errors/error.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr std::size_t max_reply_text = 512;
constexpr std::size_t max_identity_text = 256;

// The status bytes of each dialect: a zero in either means no error.
struct dialect {
    void (*check)(const std::uint8_t*, std::size_t);
    std::size_t header_size;
    std::size_t category_offset;
};

void check_reply(const dialect& d, const std::uint8_t* reply, std::size_t size) {
    const bool no_status = size >= d.header_size &&
                           (reply[d.category_offset] == 0 || reply[d.category_offset + 1] == 0);
    try {
        d.check(reply, size);
    } catch (const Nail::Error::DeviceInUse& e) {
        fuzz::check(e.host_identifier.size() <= max_identity_text, "host identifier too long");
        fuzz::check(e.process_description.size() <= max_identity_text,
                    "process description too long");
        fuzz::check(!no_status, "raised on a reply without error status");
        (void)e.what();
        return;
    } catch (const Nail::Error::any& e) {
        const std::uint16_t category = e.Id().category;
        fuzz::check((category >= 1 && category <= 6) || category == Nail::ERRCAT_UNKNOWN,
                    "raised an error without a class");
        fuzz::check(size < d.header_size || !no_status, "raised on a reply without error status");
        // The detail holds the reply's text, or the unknown-error form around it.
        fuzz::check(e.detail.size() <= max_reply_text + 80, "detail too long");
        (void)e.what();
        return;
    }
    fuzz::check(no_status, "a reply with an error status or a short header passed");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::unique_ptr<std::uint8_t[]> reply(new std::uint8_t[size == 0 ? 1 : size]);
    if (size != 0) {
        std::memcpy(reply.get(), data, size);
    }
    check_reply({xq::CheckReplyError, 10, 4}, reply.get(), size);
    check_reply({tsl::CheckReplyError, 16, 10}, reply.get(), size);
    return 0;
}
