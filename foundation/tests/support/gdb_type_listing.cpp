/*
 * Turns the text of a type listing into names of bases, fields and functions. The parser skips
 * lines until a header matches, takes the bases from that header, then sorts each member
 * declaration by whether it holds a parenthesis, and stops at the closing brace.
 */
#include "foundation/tests/support/gdb_type_listing.h"

#include <regex>
#include <sstream>

#include "foundation/tests/support/program_output.h"

namespace test_support {

namespace {

// The last blank-separated word of a declaration, without the marks of pointers and references.
std::string DeclaredName(const std::string& declaration) {
    // For "char **argv" the last word is "**argv" and the result "argv"; blank text gives an empty
    // name.
    std::stringstream words(declaration);
    std::string word, last;
    while (words >> word)
        last = word;
    while (!last.empty() && (last[0] == '*' || last[0] == '&'))
        last.erase(0, 1);
    return last;
}

} // namespace

std::string LastNameComponent(const std::string& name) {
    const std::size_t at = name.rfind("::");
    return at == std::string::npos ? name : name.substr(at + 2);
}

GdbTypeListing ParseGdbTypeListing(const std::string& text) {
    GdbTypeListing listing;
    // The one capture is the base list: "type = class D : public A, private ns::B {" yields
    // "public A, private ns::B", which becomes the bases A and B.
    const std::regex header(
        R"(^type = (?:class|struct|union) [^:{]*(?:::[^:{]+)*(?: : (.*))? \{$)");
    const std::regex label(R"(^\s*(public|private|protected):$)");
    // Cuts what follows the name, so that the name is the last word: "int a[4][2]" becomes "int
    // a", and "unsigned int f : 3" becomes "unsigned int f".
    const std::regex extent(R"((\[.*\]| : \d+)$)");
    bool inside = false;
    for (const std::string& line : output_lines(text)) {
        std::smatch m;
        if (!inside) {
            if (std::regex_match(line, m, header)) {
                inside = true;
                std::stringstream bases(m[1].str());
                for (std::string base; std::getline(bases, base, ',');)
                    if (const std::string name = DeclaredName(base); !name.empty())
                        listing.bases.push_back(LastNameComponent(name));
            }
            continue;
        }
        // Only a brace alone at the start of the line ends the listing; an indented one does not.
        if (line == "}")
            break;
        if (line.empty() || std::regex_match(line, label) || line.back() != ';')
            continue;
        const std::string declaration = line.substr(0, line.size() - 1);
        const std::size_t paren = declaration.find('(');
        if (paren != std::string::npos)
            listing.functions.push_back(DeclaredName(declaration.substr(0, paren)));
        else
            listing.fields.push_back(DeclaredName(std::regex_replace(declaration, extent, "")));
    }
    return listing;
}

} // namespace test_support
