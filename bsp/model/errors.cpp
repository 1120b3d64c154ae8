/*
 * Supplies the fixed message texts of three failures, so code that throws them passes no text of
 * its own.
 */
#include "bsp/model/errors.h"

namespace zel {

const char* type_not_found::what() const noexcept {
    return "type_not_found";
}

} // namespace zel

namespace bsp {

BoardContainsNoConfigurationError::BoardContainsNoConfigurationError()
    : LoadError("Failed to convert board, no valid core configurations found.") {}

LoadAborted::LoadAborted() : std::runtime_error("Load Aborted") {}

} // namespace bsp
