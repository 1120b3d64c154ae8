#pragma once

// Command lists encoded by Python's struct module straight from the word-stream layout, so
// that the tests never build a stream with the code under test. A test names each program by a
// Python expression over the helpers below; all of a test file's programs are encoded in one
// run of the interpreter.
//
// Helpers (widths in bytes; count and stride add their words only when given):
//   null() mem(type, address) reg(n) loc(n) ind(n) host(n) tgt(n) pre(id, arg) imm(v) imm64(v)
//   trig(n), each with width=, count=, stride=;  raw(descriptor, *words) for any descriptor;
//   op(name, *operands), unary(name, operand, amount), b(condition, target),
//   resume(value), suspend(value), word(opcode, b2, b1, b0);  a program is a list of commands
//   joined with prog(...); alone(operand) is one operand's descriptor (as a word) and words.

#include "foundation/tests/support/python_script.h"

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace dcl_test {

inline const char* const python_encoder = R"(
import struct

OPCODES = {
    'b': 0x03, 'resume': 0x06, 'suspend': 0x07,
    'inc': 0x40, 'dec': 0x41, 'ret': 0x42, 'thread': 0x43,
    'copy': 0x80, 'copys': 0x81, 'not': 0x82, 'attach': 0x83, 'detach': 0x84,
    'add': 0xC0, 'adds': 0xC1, 'sub': 0xC2, 'subs': 0xC3, 'mul': 0xC4, 'muls': 0xC5,
    'div': 0xC6, 'divs': 0xC7, 'mod': 0xC8, 'mods': 0xC9, 'and': 0xCA, 'or': 0xCB,
    'xor': 0xCC, 'shl': 0xCD, 'shr': 0xCE, 'sar': 0xCF,
}
WIDTH_BITS = {1: 0, 2: 1, 4: 2, 8: 3}

def u32(data):
    return struct.unpack('>I', data)[0]

def operand(kind, width, words, count=None, stride=None):
    d = (kind << 4) | (8 if count is not None else 0) | (4 if stride is not None else 0)
    d |= WIDTH_BITS[width]
    words = list(words)
    if count is not None:
        words.append(count)
    if stride is not None:
        words.append(stride)
    return (d, [u32(struct.pack('>i' if w < 0 else '>I', w)) for w in words])

def null(width=4, **kw): return operand(0, width, [], **kw)
def mem(t, a, width=4, **kw): return operand(1, width, [t, a], **kw)
def reg(n, width=4, **kw): return operand(3, width, [n], **kw)
def loc(n, width=4, **kw): return operand(4, width, [n], **kw)
def ind(n, width=4, **kw): return operand(5, width, [n], **kw)
def host(n, width=4, **kw): return operand(6, width, [n], **kw)
def tgt(n, width=4, **kw): return operand(7, width, [n], **kw)
def pre(i, arg=0, width=4, **kw): return operand(8, width, [i, arg], **kw)
def imm(v, width=4, **kw): return operand(9, width, [v], **kw)
def imm64(v, **kw): return operand(10, 8, [(v >> 32) & 0xffffffff, v & 0xffffffff], **kw)
def trig(n, width=4, **kw): return operand(11, width, [n], **kw)
def raw(d, *words): return (d, list(words))

def word(opcode, b2=0, b1=0, b0=0):
    return u32(struct.pack('>BBBB', opcode, b2, b1, b0))

def op(name, *ops):
    ds = [d for d, _ in ops] + [0] * (3 - len(ops))
    return [word(OPCODES[name], *ds)] + [w for _, ws in ops for w in ws]

def unary(name, o, amount=0):
    return [u32(struct.pack('>BBH', OPCODES[name], o[0], amount))] + o[1]

def b(condition, target):
    return [u32(struct.pack('>BBH', OPCODES['b'], condition, target))]

def resume(value=0, byte=0):
    return [u32(struct.pack('>BBH', OPCODES['resume'], byte, value))]

def suspend(value=0, byte=0):
    return [u32(struct.pack('>BBH', OPCODES['suspend'], byte, value))]

def alone(o):
    return [o[0]] + o[1]

def prog(*commands):
    return [w for c in commands for w in c]
)";

using program_table = std::vector<std::pair<std::string, std::string>>;
using stream_table = std::map<std::string, std::vector<std::uint32_t>>;

// Encodes every program of the table (name, Python expression giving a list of words).
inline stream_table encode_programs(const program_table& programs) {
    std::string script = python_encoder;
    script += "\nPROGRAMS = [\n";
    for (const auto& p : programs) {
        script += "  ('" + p.first + "', lambda: " + p.second + "),\n";
    }
    script += "]\nfor name, make in PROGRAMS:\n"
              "    print(name, *['%08x' % w for w in make()])\n";
    std::istringstream lines(test_support::run_python(script));
    stream_table streams;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        std::vector<std::uint32_t>& words = streams[name];
        std::string hex;
        while (fields >> hex) {
            words.push_back(static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16)));
        }
    }
    return streams;
}

} // namespace dcl_test
