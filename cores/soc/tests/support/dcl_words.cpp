#include "cores/soc/tests/support/dcl_words.h"

#include "foundation/tests/support/python_script.h"

#include <sstream>
#include <stdexcept>
#include <utility>

namespace test_support {

namespace {

// Command word: opcode in bits 31-24, operand descriptors in bits 23-16, 15-8 and 7-0.
// Descriptor: kind in bits 7-4, bit 3 count word follows, bit 2 stride word follows, bits 1-0
// width (1, 2, 4, 8 bytes). Operand words: value, second (kinds 1, 2, 8, 10), count, stride.
const char* const encoder = R"(
import struct, sys

WIDTH = {1: 0, 2: 1, 4: 2, 8: 3}

def word(v):
    return struct.unpack('>I', struct.pack('>i' if v < 0 else '>I', v))[0]

def operand(kind, width, words, count, stride):
    d = (kind << 4) | WIDTH[width]
    words = list(words)
    if count is not None:
        d |= 8
        words.append(count)
    if stride is not None:
        d |= 4
        words.append(stride)
    return (d, [word(w) for w in words])

def mem(t, a, width=4, count=None, stride=None): return operand(1, width, [t, a], count, stride)
def reg(n, width=4, count=None, stride=None): return operand(3, width, [n], count, stride)
def loc(n, width=4, count=None, stride=None): return operand(4, width, [n], count, stride)
def host(n, width=4, count=None, stride=None): return operand(6, width, [n], count, stride)
def tgt(n, width=4, count=None, stride=None): return operand(7, width, [n], count, stride)
def imm(v, width=4, count=None, stride=None): return operand(9, width, [v], count, stride)
def trig(n, width=4, count=None, stride=None): return operand(11, width, [n], count, stride)

def command(opcode, *operands):
    d = [o[0] for o in operands] + [0, 0, 0]
    out = [(opcode << 24) | (d[0] << 16) | (d[1] << 8) | d[2]]
    for o in operands:
        out += o[1]
    return out

def copy(dst, src): return command(0x80, dst, src)
def add(dst, a, b): return command(0xC0, dst, a, b)
def attach(event, lst): return command(0x83, event, lst)
def detach(event, lst): return command(0x84, event, lst)
def ret(src): return command(0x42, src)
def thread(src): return command(0x43, src)
def resume(): return [0x06 << 24]
def suspend(): return [0x07 << 24]
def b(condition, target): return [(0x03 << 24) | (condition << 16) | target]
def prog(*commands): return [w for c in commands for w in c]

for argument in sys.argv[1:]:
    name, expression = argument.split('=', 1)
    print(name, ' '.join('%08x' % w for w in eval(expression)))
)";

} // namespace

dcl_word_lists encode_dcl_programs(const dcl_program_table& programs) {
    std::vector<std::string> arguments;
    for (const auto& p : programs) {
        arguments.push_back(p.first + "=" + p.second);
    }
    std::istringstream out(run_python(encoder, arguments));
    dcl_word_lists lists;
    std::string line;
    while (std::getline(out, line)) {
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        std::vector<std::uint32_t>& words = lists[name];
        std::string hex;
        while (fields >> hex) {
            words.push_back(static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16)));
        }
    }
    if (lists.size() != programs.size()) {
        throw std::runtime_error("not every program was encoded");
    }
    return lists;
}

dcl_programs::dcl_programs(dcl_program_table programs) : programs_(std::move(programs)) {}

const std::vector<std::uint32_t>& dcl_programs::operator()(const std::string& name) const {
    if (!lists_) {
        lists_ = encode_dcl_programs(programs_);
    }
    return lists_->at(name);
}

} // namespace test_support
