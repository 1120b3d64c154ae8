// The version 2 to 5 reader's element type of an array type, which its entry locations find
// from the array's dimensions.

#include "objfile/obj_file.h"
#include "objfile/obj_file_mux.h"
#include "symbols/dwarf/dwarf2/dwarf2_reader.h"
#include "symbols/dwarf/locations/entry_location_services.h"

namespace symbols {

CDWARF::TypeH CDWARF2::ElementTypeHandle(const TypeH& type) {
    const Guard guard(Mutex());
    CObjFile* file = OwningObjFile();
    CObjFileMux* mux = file == nullptr ? nullptr : file->OwningMux();
    if (mux == nullptr || IsABadHandle(type))
        return handles::NullHiTypeHandle();
    CDWARF2EntryLocationServices services(*this);
    const std::uint64_t element = CEntryLocations(services).ElementTypeIndex(type.Index());
    return element == ~std::uint64_t(0) ? handles::NullHiTypeHandle()
                                        : MakeTypeHandle(*mux, element);
}

} // namespace symbols
