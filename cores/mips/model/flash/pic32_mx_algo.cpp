#include "cores/mips/model/flash/pic32_mx_algo.h"

#include "cores/mips/model/flash/flash_texts.h"
#include "foundation/base/exceptions.h"

#include <algorithm>

namespace flash {

const pic32_family_traits pic32_mx_algo::family = {
    {0xBF80F400, 0xBF80F404, 0xBF80F408, 0xBF80F40C, 0xBF80F410, 0xBF80F420, 0xBF80F424, 0xBF80F428,
     0xBF80F42C, 0xBF80F430, 0xBF80F440},
    {0x1FC00000, 0x1FC03000},
    {0x1D000000, 0x1D080000},
    0x4005,
};

pic32_mx_algo::pic32_mx_algo(std::string settings, target_comms* comms, int soc, int core,
                             const pic32_layout& layout, timing clock)
    : pic32_algo(std::move(settings), comms, soc, core, family, layout, std::move(clock)) {}

void pic32_mx_algo::command(std::uint32_t number, const zel::address_range& range) {
    switch (number) {
    case 0:
        erase(range);
        return;
    case 1: {
        const flash_region whole = region(program_flash());
        erase(zel::make_range32(whole.start, whole.end - whole.start));
        return;
    }
    case 2:
        run(nvm::no_operation);
        return;
    case 4:
        return;
    default:
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         text::unsupported_command);
    }
}

void pic32_mx_algo::write(const memory::request& request) {
    const checked_write w = check_write(request);
    std::uint32_t position = w.start;
    const std::uint32_t* data = w.words.data();
    // Single words up to the first row boundary, then whole rows, then the words after them.
    while (position < w.end && position % row_bytes() != 0) {
        const std::uint32_t count =
            std::min(row_bytes() - position % row_bytes(), w.end - position) / 4;
        word_program(count, position, data);
        position += 4 * count;
        data += count;
    }
    if (position >= w.end) {
        return;
    }
    const std::uint32_t words = (w.end - position) / 4;
    const std::uint32_t rows = words / row_size();
    row_program(rows, position, data);
    word_program(words % row_size(), position + rows * row_bytes(), data + rows * row_size());
}

} // namespace flash
