#pragma once

// Command lists for tests, encoded by Python's struct module from the word-stream layout, so
// that no stream is built by the code under test. Each program is a Python expression over:
//   mem(type, address, width=4, count=None, stride=None)   reg(n)  loc(n)  host(n)  tgt(n)
//   imm(v)  trig(n)   (each with width=; count= and stride= add their words)
//   copy(dst, src)  ret(src)  thread(src)  resume()  suspend()  attach(event, list)
//   detach(event, list)  add(dst, a, b)  b(condition, target)  prog(command, ...)
// All programs of a table are encoded in one run of the interpreter.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

using dcl_program_table = std::map<std::string, std::string>;
using dcl_word_lists = std::map<std::string, std::vector<std::uint32_t>>;

dcl_word_lists encode_dcl_programs(const dcl_program_table& programs);

// A test's programs by name. The whole table is encoded at the first look-up, so that no
// interpreter runs before the tests do; an unknown name throws std::out_of_range.
class dcl_programs {
public:
    explicit dcl_programs(dcl_program_table programs);

    const std::vector<std::uint32_t>& operator()(const std::string& name) const;

private:
    dcl_program_table programs_;
    mutable std::optional<dcl_word_lists> lists_;
};

} // namespace test_support
