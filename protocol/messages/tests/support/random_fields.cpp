/*
 * Draws fields from one shared engine, so an added, removed or reordered call changes the values
 * of those after it.
 */
#include "protocol/messages/tests/support/random_fields.h"

namespace messages_test {

Bytes Random::bytes(std::size_t most) {
    return random_bytes(engine_, engine_() % (most + 1));
}

Bytes Random::words(std::size_t most) {
    return random_bytes(engine_, 4 * (engine_() % (most + 1)));
}

// Gives 0 to 79 characters from '!' to 'z', with no blank among them.
std::string Random::name() {
    std::string text(engine_() % 80, 'a');
    for (char& c : text) {
        c = static_cast<char>('!' + engine_() % 90);
    }
    return text;
}

Nail::TargetSelector Random::target() {
    return Nail::TargetSelector(u32() % 65536, u32() % 65536, static_cast<uint16_t>(u32() % 128),
                                static_cast<int16_t>(u32() % 3));
}

} // namespace messages_test
