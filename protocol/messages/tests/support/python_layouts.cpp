/*
 * Describes messages as text and lets Python pack them, which gives the tests expected bytes that
 * do not come from the C++ framing code. Two forms exist: lines of pieces for pack_pieces and
 * Python expressions for python_hex. Both send their whole input in one run and return results in
 * input order.
 */
#include "protocol/messages/tests/support/python_layouts.h"

#include "foundation/tests/support/python_script.h"
#include "protocol/messages/tests/support/printed_text.h"

namespace messages_test {

std::string num(uint64_t value) {
    return std::to_string(value);
}

// A piece cannot contain blanks, since they separate pieces. Values are split at commas and read
// as decimal integers.
std::string pack_pieces(const std::string& lines) {
    return test_support::run_python(
        "import struct,sys\n"
        "for line in sys.argv[1].splitlines():\n"
        "  out=b''\n"
        "  for piece in line.split():\n"
        "    fmt,_,values=piece.partition(':')\n"
        "    if fmt=='hex': out+=bytes.fromhex(values)\n"
        "    else: out+=struct.pack(fmt,*[int(v) for v in values.split(',') if v])\n"
        "  print(out.hex())\n",
        {lines});
}

// The format packs 10 bytes without padding. Thread 3 becomes mask 8; a thread above 7 would not
// fit the one-byte mask field, and struct would raise an error.
std::string xq_header_piece(int code, int flags, uint16_t sequence, uint32_t core, uint16_t thread,
                            std::size_t payload) {
    return ">BBHBBI:" + num(static_cast<uint64_t>(code)) + "," + num(static_cast<uint64_t>(flags)) +
           "," + num(sequence) + "," + num(core & 255) + "," + num(1u << thread) + "," +
           num(payload);
}

// The leading blank separates this piece from the one it is appended to.
std::string data_piece(const Bytes& data) {
    return data.empty() ? std::string() : " hex:" + hex_of(data);
}

// An expression must stay on one line, because the script evaluates line by line.
std::vector<std::string> python_hex(const std::vector<std::string>& expressions) {
    std::string input;
    for (const std::string& e : expressions) {
        input += e + "\n";
    }
    return lines_of(test_support::run_python(
        "import struct,sys\n"
        "def hdr(n,i,q,s,c,t): return struct.pack('>HHIHHHH',n,i,q,0,s,c,t&127)\n"
        "for e in sys.argv[1].splitlines():\n"
        "  print(eval(e).hex())\n",
        {input}));
}

std::string tsl_header_expr(std::size_t length, int id, uint32_t sequence,
                            const Nail::TargetSelector& target) {
    return "hdr(" + num(length) + "," + num(static_cast<uint64_t>(id)) + "," + num(sequence) + "," +
           num(target.soc) + "," + num(target.core) + "," + num(target.thread) + ")";
}

std::string tsl_header_expr(std::size_t length, int id, const Nail::TargetSelector& target) {
    return tsl_header_expr(length, id, 0, target);
}

std::string data_expr(const Bytes& data) {
    return "bytes.fromhex('" + hex_of(data) + "')";
}

} // namespace messages_test
