#pragma once

// Makes a class testable as a truth value through its own test, without letting it convert to
// a number.

namespace zel {

template <typename Derived>
class bool_testable {
public:
    explicit operator bool() const { return static_cast<const Derived&>(*this).boolean_test(); }
    bool operator!() const { return !static_cast<const Derived&>(*this).boolean_test(); }

protected:
    bool_testable() = default;
    ~bool_testable() = default;
};

} // namespace zel
