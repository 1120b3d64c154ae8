#pragma once

// How a program-file context's generic handles reach its tables: a generic handle holds the
// tables' own handles, and where a question takes the entry as another kind (a symbol handle
// walked as its list), the entry is handed over as a handle of that kind.

#include "objfile/handles.h"

#include <type_traits>

namespace program_file_entries {

// The handle of kind To that names the entry the handle names (the same owner and index); the
// null handle gives the null handle of the kind. A handle of the kind itself needs no
// conversion.
template <class To, class FromImpl>
To HandleOf(const handles::Handle<FromImpl>& handle) {
    static_assert(!std::is_same<typename To::ImplType, FromImpl>::value,
                  "a handle of the kind itself is used as it is");
    return handle == handles::NullHandleOf<handles::Handle<FromImpl>>()
               ? handles::NullHandleOf<To>()
               : To(handle.Owner(), handle.Index());
}

} // namespace program_file_entries
