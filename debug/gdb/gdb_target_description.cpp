/*
 * Fetches the server's XML target description, joins its included files into one text and parses
 * that into features and registers. ReadTargetDescription drives the work: LoadTargetDescription
 * supplies the document, ParseFeature and ParseRegister fill features_, and a last pass gives the
 * registers their offsets in the "g" block. The register number runs on from feature to feature,
 * so the elements must be visited in document order. The parsed document is kept, so later calls
 * read the same one without asking the server again.
 */
#include "debug/gdb/gdb_client.h"

#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "xml/document.h"
#include "xml/parser.h"

#include <cstdlib>
#include <iostream>
#include <set>

namespace {

// Registers of this feature alone raise coreRegisterSize_; without it the size stays 0 and
// RefreshObjFileMux does nothing.
const char* const kCoreFeature = "org.gnu.gdb.mips.cpu";

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::size_t SkipSpace(const std::string& text, std::size_t at) {
    while (at < text.size() && IsSpace(text[at]))
        ++at;
    return at;
}

// Moves at past the word only on a match, so a failed try leaves the position usable. at may equal
// the text's size but not exceed it, since compare throws beyond that.
bool Takes(const std::string& text, std::size_t& at, const char* word) {
    const std::string w(word);
    if (text.compare(at, w.size(), w) != 0)
        return false;
    at += w.size();
    return true;
}

// The place of the first "<" that opens a feature element ("<", optional white space,
// "feature", white space); npos when there is none.
std::size_t FindFeatureElement(const std::string& text) {
    for (std::size_t open = text.find('<'); open != std::string::npos;
         open = text.find('<', open + 1)) {
        std::size_t at = SkipSpace(text, open + 1);
        // The white space required after the word keeps out longer names such as "<features ",
        // while "</feature>" already fails on its slash.
        if (Takes(text, at, "feature") && at < text.size() && IsSpace(text[at]))
            return open;
    }
    return std::string::npos;
}

// An include element at open ('<', optional white space, "xi:include", white space, "href",
// optional white space, "=", optional white space, a quoted file name of one or more characters,
// optional white space, "/>"): its end and the file name.
bool MatchInclude(const std::string& text, std::size_t open, std::size_t& end, std::string& file) {
    // Matching is strict: href has to come first, in double quotes, with nothing but white space
    // before "/>". Any other form is no include, and its text is copied through unchanged.
    std::size_t at = SkipSpace(text, open + 1);
    if (!Takes(text, at, "xi:include") || at >= text.size() || !IsSpace(text[at]))
        return false;
    at = SkipSpace(text, at);
    if (!Takes(text, at, "href"))
        return false;
    at = SkipSpace(text, at);
    if (!Takes(text, at, "="))
        return false;
    at = SkipSpace(text, at);
    if (!Takes(text, at, "\""))
        return false;
    const std::size_t close = text.find('"', at);
    if (close == std::string::npos || close == at)
        return false;
    file = text.substr(at, close - at);
    at = SkipSpace(text, close + 1);
    if (!Takes(text, at, "/>"))
        return false;
    end = at;
    return true;
}

// An attribute read as a C "%i" conversion does (decimal, "0x" hexadecimal, leading-0 octal),
// within [low, high]; false when absent, unreadable or out of range.
bool NumberAttribute(const xml::Node& element, const char* name, long long low, long long high,
                     std::uint32_t& value) {
    if (!element.hasAttribute(name))
        return false;
    const std::string text = element.getAttribute(name);
    char* end = nullptr;
    const long long number = std::strtoll(text.c_str(), &end, 0);
    // value is written only on success, and ParseRegister relies on this to keep the running
    // number or the default size. A number too large for strtoll comes back as the largest long
    // long and fails the upper bound.
    if (end == text.c_str() || number < low || number > high)
        return false;
    value = static_cast<std::uint32_t>(number);
    return true;
}

} // namespace

// The text is spliced into the middle of another document, where an XML declaration or DOCTYPE
// would be an error, so everything before the first feature element is cut off. A text without
// such an element is returned whole.
std::string CGDBClient::ReadFeatureDocument(const std::string& annex) {
    std::string text = ReadObject("features", annex);
    const std::size_t feature = FindFeatureElement(text);
    if (feature != std::string::npos)
        text.erase(0, feature);
    return text;
}

bool CGDBClient::LoadTargetDescription() {
    if (document_)
        return true;
    const std::string target = ReadObject("features", "target.xml");
    std::string text;
    std::set<std::string> included;
    std::size_t from = 0;
    for (std::size_t open = target.find('<'); open != std::string::npos;
         open = target.find('<', open + 1)) {
        std::size_t end = 0;
        std::string file;
        if (!MatchInclude(target, open, end, file))
            continue;
        // Copies what lies between the previous include and this one; the include element itself
        // is replaced by the file's text, or by nothing if the file was already taken.
        text.append(target, from, open - from);
        // A file included again would only describe the same registers again.
        if (included.insert(file).second)
            text += ReadFeatureDocument(file);
        // Checked after each include, so that no further files are requested once the limit is
        // passed.
        if (text.size() > kMaxDescription)
            throw ClientError("target description longer than " + std::to_string(kMaxDescription) +
                              " bytes");
        from = end;
        // open now rests on the closing ">" of the include, and the loop's next search starts
        // right behind it.
        open = end - 1;
    }
    // Copies the rest after the last include, or the whole target text when there was none.
    text.append(target, from, std::string::npos);
    if (text.size() > kMaxDescription)
        throw ClientError("target description longer than " + std::to_string(kMaxDescription) +
                          " bytes");
    if (text.empty())
        return false;
    try {
        document_ = xml::parseString(text);
    } catch (const xml::DOMException& e) {
        std::cout << "xml load: " << e.what() << std::endl;
        // With no document held, the function returns false and the next call fetches the
        // description again.
        document_.reset();
    }
    return document_ != nullptr;
}

bool CGDBClient::ReadTargetDescription() {
    if (!LoadTargetDescription())
        return false;
    // Results of an earlier call are dropped first; otherwise the largest core size and the old
    // features would carry over.
    architecture_.clear();
    osAbi_.clear();
    features_.clear();
    coreRegisterSize_ = 0;
    std::uint32_t number = 0;
    try {
        const xml::Node& root = document_->documentElement();
        const xml::NodeList& children = root.childNodes();
        for (long i = 0; i < children.length(); ++i) {
            const xml::Node& child = children.item(i);
            if (child.nodeType() != xml::ELEMENT_NODE)
                continue;
            const std::string name = child.nodeName();
            if (name == "architecture")
                architecture_ = child.firstChild().nodeValue();
            else if (name == "osabi")
                osAbi_ = child.firstChild().nodeValue();
            else if (name == "feature" && child.hasAttribute("name"))
                ParseFeature(child, number);
        }
    } catch (const xml::DOMException& e) {
        // An exception ends the reading but not the function: what was gathered so far stays, gets
        // its offsets and counts as read.
        std::cout << "xml read: " << e.what() << std::endl;
    }
    // Offsets in the "g" block: registers in number order, a later one of a number replacing
    // an earlier one.
    std::map<std::uint32_t, GdbRegister*> byNumber;
    for (auto& feature : features_)
        for (auto& reg : feature.second.registers)
            byNumber[reg.second.number] = &reg.second;
    // Numbers that no register has take no room: 32-bit registers 0 and 1 followed by a 64-bit
    // register 5 get the offsets 0, 4 and 8.
    std::uint64_t offset = 0;
    for (auto& entry : byNumber) {
        entry.second->offset = static_cast<std::uint32_t>(offset);
        offset += entry.second->size / 8;
    }
    // Has to follow the parsing, as the choice depends on the core register size found there.
    RefreshObjFileMux();
    return true;
}

bool CGDBClient::ParseFeature(const xml::Node& feature, std::uint32_t& number) {
    try {
        const std::string name = feature.getAttribute("name");
        const bool core = name == kCoreFeature;
        // A second feature of the same name adds its registers to the first one's record.
        GdbFeature& record = features_[name];
        record.name = name;
        const xml::NodeList& children = feature.childNodes();
        for (long i = 0; i < children.length(); ++i) {
            const xml::Node& child = children.item(i);
            const int type = child.nodeType();
            // Text between elements and vector types are passed over silently; other nodes are
            // only logged and do not fail the feature.
            if (type == xml::ELEMENT_NODE && child.nodeName() == "reg")
                ParseRegister(record, child, number, coreRegisterSize_, core);
            else if (type != xml::TEXT_NODE &&
                     !(type == xml::ELEMENT_NODE && child.nodeName() == "vector"))
                std::cout << child.nodeName() << " found in feature " << name << std::endl;
        }
    } catch (const xml::DOMException& e) {
        std::cout << "xml feature: " << e.what() << std::endl;
        return false;
    }
    return true;
}

void CGDBClient::ParseRegister(GdbFeature& feature, const xml::Node& reg, std::uint32_t& number,
                               std::uint32_t& coreSize, bool core) {
    try {
        if (!reg.hasAttribute("name"))
            return;
        // A register without a usable regnum takes the number after the previous register: one
        // with regnum 5 followed by one without gives 5 and 6.
        NumberAttribute(reg, "regnum", 0, kMaxRegisterNumber, number);
        // Past the last number a register may have, registers are not taken.
        if (number > kMaxRegisterNumber)
            return;
        GdbRegister& record = feature.registers[reg.getAttribute("name")];
        // The count goes up only for a register that is taken; an element without a name returned
        // earlier and uses up no number.
        record.number = number++;
        NumberAttribute(reg, "bitsize", 1, kMaxBitSize, record.size);
        // Keeps the widest core register, so sizes of 32 and 64 give 64 in whatever order they
        // come.
        if (core && record.size > coreSize)
            coreSize = record.size;
        if (reg.hasAttribute("type"))
            record.type = reg.getAttribute("type");
    } catch (const xml::DOMException& e) {
        std::cout << "xml feature: " << e.what() << std::endl;
    }
}

void CGDBClient::RefreshObjFileMux() {
    // Any known core size other than 32 selects 2, and a nonzero AddressKind leaves the present
    // objMux_ in place.
    if (AddressKind() == 0 && coreRegisterSize_ != 0)
        objMux_ = CObjFileMux::Create(objManager_.get(), 0, coreRegisterSize_ == 32 ? 1 : 2);
}
