// Time spans and sizes as settings write them ("20ms", "64kb", "infinite"). What the time
// formatter writes must read back, as the same span or a shorter one (it truncates).

#include "fuzz/fuzz_input.h"

#include "foundation/settings/time_spec.h"

#include <boost/lexical_cast.hpp>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const zel::time span = zel::parse_time(text);
        const std::string written = zel::format_time(span);
        std::ostringstream streamed;
        streamed << span;
        fuzz::check(streamed.str() == written, "streaming and formatting a time differ");
        const zel::time again = zel::parse_time(written);
        if (again > span || (span.is_infinite() != again.is_infinite())) {
            fuzz::fail("'" + text + "' is written as '" + written + "', which reads as " +
                       std::to_string(again.count()) + "us");
        }
    } catch (const units::conversion_error&) {
    } catch (const boost::bad_lexical_cast&) {
    }
    try {
        zel::parse_size(text);
    } catch (const units::conversion_error&) {
    } catch (const boost::bad_lexical_cast&) {
    }
    return 0;
}
