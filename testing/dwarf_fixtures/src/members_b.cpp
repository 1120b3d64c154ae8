// The unit that only uses the shared classes.
#include "members.h"

members::Derived second_derived;
members::Number number;
members::Base base_part;

int use_members_b() {
    number.whole = second_derived.Compute(2) + members::Derived::Made();
    return number.bytes[0] + second_derived.BaseValue() + base_part.BaseValue();
}
