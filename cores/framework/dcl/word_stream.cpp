#include "cores/framework/dcl/word_stream.h"

#include "cores/framework/dcl/exception.h"

namespace dcl {

std::uint32_t word_stream::next() {
    if (next_ == end_) {
        fail<exception_codes::end_of_stream>("Unexpected end of word stream");
    }
    return *next_++;
}

} // namespace dcl
