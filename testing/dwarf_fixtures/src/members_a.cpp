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
members::Point first_point;
members::Shape first_shape;
members::Tally first_tally;

extern "C" void _start() {
    first_derived.Compute(members::Derived::kLimit + first_shape.width + first_tally.count +
                          first_point.x);
    use_members_b();
    for (;;) {
    }
}
