/*
 * Renders a document tree as text, one line per node, on two sides: in C++ from our own nodes and
 * in an embedded Python script from minidom's. The two walks have to agree byte for byte in kind
 * letters, indent, attribute order and escapes, since the texts are meant to be compared as
 * strings. DumpTree walks our tree directly, while MinidomDumps hands all paths to one run of the
 * script and cuts its output back into one dump per path.
 */
#include "xml/tests/support/tree_dump.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "foundation/tests/support/python_script.h"
#include "xml/node.h"
#include "xml/node_lists.h"

namespace xml_test {

namespace {

// Bytes that would blur the line format, written as \xHH.
std::string Escape(const std::string& text) {
    std::string out;
    for (unsigned char byte : text) {
        // A blank is 0x20 and so becomes \x20, which leaves real blanks and "=" free as
        // separators: a value "b c" of attribute a is written a=b\x20c. The byte is unsigned, so
        // UTF-8 bytes from 0x80 up pass through unchanged.
        if (byte < 0x21 || byte == '=' || byte == '\\') {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", byte);
            out += buffer;
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

void Walk(const xml::Node& node, int depth, std::string& out) {
    const std::string pad(static_cast<std::size_t>(depth), ' ');
    switch (node.nodeType()) {
    case xml::ELEMENT_NODE: {
        std::vector<std::pair<std::string, std::string>> attributes;
        const xml::NamedNodeMap& map = node.attributes();
        for (long i = 0; i < map.length(); ++i) {
            attributes.emplace_back(map.item(i).nodeName(), map.item(i).nodeValue());
        }
        // Attribute order means nothing in XML, so both sides sort by name. Comparing UTF-8 bytes
        // here gives the same order as Python's comparison of code points.
        std::sort(attributes.begin(), attributes.end());
        out += pad + "E " + Escape(node.nodeName());
        for (const auto& attribute : attributes) {
            out += " " + Escape(attribute.first) + "=" + Escape(attribute.second);
        }
        out += "\n";
        const xml::NodeList& children = node.childNodes();
        for (long i = 0; i < children.length(); ++i) {
            Walk(children.item(i), depth + 1, out);
        }
        break;
    }
    case xml::TEXT_NODE:
        out += pad + "T " + Escape(node.data()) + "\n";
        break;
    case xml::CDATA_SECTION_NODE:
        out += pad + "D " + Escape(node.data()) + "\n";
        break;
    case xml::COMMENT_NODE:
        out += pad + "C " + Escape(node.data()) + "\n";
        break;
    case xml::PROCESSING_INSTRUCTION_NODE: {
        const auto& instruction = dynamic_cast<const xml::ProcessingInstruction&>(node);
        // Our tree can hold the declaration as an instruction named "xml", which is dropped at the
        // top level alone.
        if (depth > 0 || instruction.target() != "xml") {
            out += pad + "P " + Escape(instruction.target()) + " " + Escape(node.data()) + "\n";
        }
        break;
    }
    default:
        break;
    }
}

// An exception is caught per path, so a refused file still gets its marker and the later files are
// still read. Lines are written after the whole walk, so a failure leaves no half dump.
const char* const minidom_dumper = R"py(
import sys
from xml.dom import minidom, Node

def esc(text):
    out = bytearray()
    for b in text.encode('utf-8'):
        if b < 0x21 or b in (0x3d, 0x5c):
            out += b'\\x%02x' % b
        else:
            out.append(b)
    return bytes(out)

def walk(n, depth, out):
    pad = b' ' * depth
    t = n.nodeType
    if t == Node.ELEMENT_NODE:
        line = pad + b'E ' + esc(n.tagName)
        for k, v in sorted(n.attributes.items()):
            line += b' ' + esc(k) + b'=' + esc(v)
        out.append(line)
        for c in n.childNodes:
            walk(c, depth + 1, out)
    elif t == Node.TEXT_NODE:
        out.append(pad + b'T ' + esc(n.data))
    elif t == Node.CDATA_SECTION_NODE:
        out.append(pad + b'D ' + esc(n.data))
    elif t == Node.COMMENT_NODE:
        out.append(pad + b'C ' + esc(n.data))
    elif t == Node.PROCESSING_INSTRUCTION_NODE:
        out.append(pad + b'P ' + esc(n.target) + b' ' + esc(n.data))

for path in sys.argv[1:]:
    try:
        document = minidom.parse(path)
        lines = []
        for c in document.childNodes:
            walk(c, 0, lines)
        sys.stdout.buffer.write(b'\x01\n' + b''.join(l + b'\n' for l in lines))
    except Exception as e:
        sys.stdout.buffer.write(b'\x01\nerror: ' + str(e).encode('utf-8', 'replace') + b'\n')
)py";

} // namespace

std::string DumpTree(const xml::Node& document) {
    std::string out;
    const xml::NodeList& children = document.childNodes();
    for (long i = 0; i < children.length(); ++i) {
        Walk(children.item(i), 0, out);
    }
    return out;
}

std::vector<std::string> MinidomDumps(const std::vector<std::string>& paths) {
    const std::string output = test_support::run_python(minidom_dumper, paths);
    std::vector<std::string> dumps;
    std::size_t start = 0;
    // Escaped node text cannot hold the \x01 marker. For "\x01\nE a\n\x01\nE b\n" the first round
    // cuts 4 bytes from 2 to 6; the second finds no further marker, takes the rest, and leaves
    // start at npos, which ends the loop.
    while ((start = output.find("\x01\n", start)) != std::string::npos) {
        start += 2;
        std::size_t end = output.find("\x01\n", start);
        dumps.push_back(output.substr(start, end == std::string::npos ? end : end - start));
        start = end;
    }
    // Dumps are matched to paths by index, so a missing answer must not shift the others.
    if (dumps.size() != paths.size()) {
        throw std::runtime_error("minidom answered for " + std::to_string(dumps.size()) + " of " +
                                 std::to_string(paths.size()) + " files");
    }
    return dumps;
}

} // namespace xml_test
