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
#include <string>
#include <vector>

namespace test_support {

using dcl_program_table = std::map<std::string, std::string>;
using dcl_word_lists = std::map<std::string, std::vector<std::uint32_t>>;

dcl_word_lists encode_dcl_programs(const dcl_program_table& programs);

} // namespace test_support
