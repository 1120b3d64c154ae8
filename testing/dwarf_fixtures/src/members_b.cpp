// The unit that uses the shared classes, and whose definitions of "Shape" and "Tally" declare
// more than the first unit's, defining those members here.
#define MEMBERS_SECOND_UNIT
#include "members.h"

namespace members {

int Tally::tallies = 2;

int Shape::Area() const {
    return width * height;
}

int Tally::Add(int by) {
    count += by;
    return tallies + count;
}

} // namespace members

members::Derived second_derived;
members::Number number;
members::Base base_part;
members::Point second_point;
members::Shape second_shape;
members::Tally second_tally;

int use_members_b() {
    number.whole = second_derived.Compute(2) + members::Derived::Made();
    return number.bytes[0] + second_derived.BaseValue() + base_part.BaseValue() +
           second_shape.Area() + second_tally.Add(second_point.y);
}
