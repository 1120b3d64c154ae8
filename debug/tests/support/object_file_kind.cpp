/*
 * Forwards to the object file unchecked, so the pointer must be non-null.
 */
#include "debug/tests/support/object_file_kind.h"

#include "objfile/obj_file_mux.h"

namespace xq_test {

int AddressKindOf(const std::shared_ptr<CObjFile>& objectFile) {
    return objectFile->address_kind();
}

} // namespace xq_test
