#include "bsp/model/value_types.h"

#include <boost/lexical_cast.hpp>
#include <istream>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "bsp/model/text_helpers.h"

namespace bsp {
namespace {

template <std::size_t N>
std::ostream& PrintNamed(std::ostream& out, std::int32_t value, const char* const (&names)[N]) {
    if (value >= 0 && static_cast<std::size_t>(value) < N) {
        return out << names[value];
    }
    return out << "<Unknown:" << value << ">";
}

const char* const kEndianNames[] = {"Little", "Big", "Default"};
const char* const kRadixNames[] = {"Binary", "Octal", "Decimal", "Hex"};
const char* const kAccessNames[] = {"Read-Only", "Write-Only", "Read-Write", "Read-Once",
                                    "Write-Once"};
const char* const kWidthNames[] = {"8-bit", "16-bit", "32-bit", "64-bit"};
const char* const kMemoryKindNames[] = {"Static", "Dynamic"};
const char* const kYesNoNames[] = {"No", "Yes"};

const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

} // namespace

std::uint32_t AccessWidthBytes(AccessWidth width) {
    switch (width) {
    case kWidth8:
        return 1;
    case kWidth16:
        return 2;
    case kWidth32:
        return 4;
    default:
        return 8;
    }
}

std::ostream& operator<<(std::ostream& out, Endian value) {
    return PrintNamed(out, value, kEndianNames);
}
std::ostream& operator<<(std::ostream& out, Radix value) {
    return PrintNamed(out, value, kRadixNames);
}
std::ostream& operator<<(std::ostream& out, Access value) {
    return PrintNamed(out, value, kAccessNames);
}
std::ostream& operator<<(std::ostream& out, AccessWidth value) {
    return PrintNamed(out, value, kWidthNames);
}
std::ostream& operator<<(std::ostream& out, MemoryKind value) {
    return PrintNamed(out, value, kMemoryKindNames);
}
std::ostream& operator<<(std::ostream& out, YesNo flag) {
    return PrintNamed(out, flag.value, kYesNoNames);
}

std::int64_t ShiftMagnitude(std::int32_t shift) {
    const std::int64_t wide = shift;
    return wide < 0 ? -wide : wide;
}

std::ostream& operator<<(std::ostream& out, BitShift shift) {
    if (shift.value == 0) {
        return out << "None";
    }
    return out << (shift.value > 0 ? "Left " : "Right ") << ShiftMagnitude(shift.value);
}

std::istream& operator>>(std::istream& in, BitShift& shift) {
    std::string word;
    if (!(in >> word)) {
        return in;
    }
    if (word == "None") {
        shift.value = 0;
        return in;
    }
    if (word != "Left" && word != "Right") {
        in.setstate(std::ios::failbit);
        return in;
    }
    std::int32_t amount = 0;
    if (in >> amount) {
        // Negated in unsigned arithmetic: a right shift of -2147483648 stays that number.
        shift.value = word == "Left"
                          ? amount
                          : static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(amount));
    }
    return in;
}

std::string RadixText(std::uint64_t value, unsigned radix, unsigned min_digits) {
    std::string digits;
    do {
        digits.insert(digits.begin(), kDigits[value % radix]);
        value /= radix;
    } while (value != 0);
    if (digits.size() < min_digits) {
        digits.insert(digits.begin(), min_digits - digits.size(), '0');
    }
    return digits;
}

std::string MemoryTypeValueText(MemoryTypeValue value) {
    return "0x" + RadixText(value.get() & 0xffu, 16, 2);
}

namespace Memory {

bool Timings::IsDefault() const {
    return *this == Timings();
}

bool operator==(const Timings& a, const Timings& b) {
    return a.first == b.first && a.second == b.second;
}
bool operator!=(const Timings& a, const Timings& b) {
    return !(a == b);
}

std::ostream& operator<<(std::ostream& out, const Timings& timings) {
    return out << ToText(timings);
}

std::string ToText(const Timings& timings) {
    std::ostringstream text;
    text.exceptions(std::ios::failbit | std::ios::badbit);
    try {
        const char* separator = "";
        for (const Timings::Record* record : {&timings.first, &timings.second}) {
            for (std::int32_t value : *record) {
                text << separator << value;
                separator = ",";
            }
        }
    } catch (const std::ios::failure&) {
        throw boost::bad_lexical_cast(typeid(Timings), typeid(std::string));
    }
    return text.str();
}

} // namespace Memory

std::int32_t ParseTimingValue(const std::string& text) {
    if (text.empty()) {
        return -1;
    }
    std::int32_t value = 0;
    try {
        value = LexicalCastInt(text);
    } catch (const boost::bad_lexical_cast&) {
        throw std::runtime_error("Could not convert \"" + text + "\" to a valid time");
    }
    return value < 0 ? -1 : value;
}

Memory::Timings ParseTimings(const std::string& text) {
    const std::vector<std::string> fields = SplitText(text, ",");
    std::vector<std::int32_t> values;
    values.reserve(fields.size());
    for (const std::string& field : fields) {
        values.push_back(ParseTimingValue(field));
    }
    if (values.size() != 8 && values.size() != 10) {
        throw std::runtime_error("Invalid number of fields \"" + std::to_string(values.size()) +
                                 "\", must be 8 or 10");
    }
    Memory::Timings timings;
    const std::size_t half = values.size() / 2;
    for (std::size_t r = 0; r < 2; ++r) {
        Memory::Timings::Record& record = r == 0 ? timings.first : timings.second;
        const std::int32_t* v = values.data() + r * half;
        if (half == 5) {
            record = {{v[0], v[1], v[2], v[3], v[4]}};
        } else {
            record = {{v[0], v[1], v[2], v[2], v[3]}};
        }
    }
    return timings;
}

} // namespace bsp
