// The unit that defines the static members and the member functions of the shared classes.
#include "members.h"

namespace members {

int Derived::instances = 3;

int Derived::Compute(int by) const {
    return flags * by + static_cast<int>(total) + BaseValue() + other;
}

int Derived::Made() {
    return instances;
}

} // namespace members

members::Derived first_derived;
members::Empty first_empty;

extern "C" void _start() {
    first_derived.Compute(members::Derived::kLimit);
    use_members_b();
    for (;;) {
    }
}
