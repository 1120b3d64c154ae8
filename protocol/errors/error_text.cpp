// The texts of the probe protocol's errors: one per category, and one per (category, code)
// pair that has a text of its own. Pairs without one read as their category's text.

#include "protocol/errors/error.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace Nail {
namespace Error {
namespace {

struct category_source {
    uint16_t category;
    const char* text;
};

struct code_source {
    uint16_t category;
    uint16_t code;
    const char* text;
};

const category_source category_rows[] = {
    {ERRCAT_NOERROR, "Category NOERROR, Code Unknown"},
    {ERRCAT_XQ, "XQ: Code Unknown"},
    {ERRCAT_CON, "CON: Code Unknown"},
    {ERRCAT_NAIL, "NAIL: Code Unknown"},
    {ERRCAT_WINSOCK, "WINSOCK: Code Unknown"},
    {ERRCAT_CONNECT, "CONNECT: Code Unknown"},
    {ERRCAT_XQTRACE, "XQTRACE: Code Unknown"},
    {ERRCAT_UNKNOWN, "UNKNOWN: Code Unknown"},
};

const code_source code_rows[] = {
    {ERRCAT_NOERROR, 0, "NOERROR: OK"},

    {ERRCAT_XQ, 0, "XQ: command completed without error"},
    {ERRCAT_XQ, 1, "XQ: Command timed out"},
    {ERRCAT_XQ, 2, "XQ: Failed flash erase"},
    {ERRCAT_XQ, 3, "XQ: Failed flash program"},
    {ERRCAT_XQ, 4, "XQ: Flash image is corrupt"},
    {ERRCAT_XQ, 5, "XQ: Command fatal error"},
    {ERRCAT_XQ, 6, "XQ: A bad application binary has been passed for flashing."},
    {ERRCAT_XQ, 11, "XQ: XQ is in use, currently sent on TCP only in response to connect command."},

    {ERRCAT_CON, 0, "CON: command completed without error"},
    {ERRCAT_CON, 1, "CON: Command fatal error"},
    {ERRCAT_CON, 2, "CON: Command unknown"},
    {ERRCAT_CON, 3, "CON: Bad command parameter"},
    {ERRCAT_CON, 4, "CON: Bad address parameter"},
    {ERRCAT_CON, 5, "CON: Bad count parameter"},
    {ERRCAT_CON, 6, "CON: Channel buffer full"},
    {ERRCAT_CON, 7, "CON: Channel buffer empty"},
    {ERRCAT_CON, 8, "CON: Command rejected due to being busy"},
    {ERRCAT_CON, 9, "CON: Command not available"},
    {ERRCAT_CON, 10, "CON: Unspecified problem, check 'inquiry'"},
    {ERRCAT_CON, 11, "CON: PYRN memory fault, chip lockup"},
    {ERRCAT_CON, 12,
     "CON: The target has an incompatible version of RAReza JTAG, the XQ requires a firmware "
     "upgrade"},
    {ERRCAT_CON, 13, "CON: The address is not mapped in the MMU"},
    {ERRCAT_CON, 16, "CON: Korva thread 0 bus lock error"},
    {ERRCAT_CON, 17, "CON: Korva thread 1 bus lock error"},
    {ERRCAT_CON, 18, "CON: Korva thread 2 bus lock error"},
    {ERRCAT_CON, 19, "CON: Korva thread 3 bus lock error"},
    {ERRCAT_CON, 32, "CON: Korva thread 0 jtag failure"},
    {ERRCAT_CON, 33, "CON: Korva thread 1 jtag failure"},
    {ERRCAT_CON, 34, "CON: Korva thread 2 jtag failure"},
    {ERRCAT_CON, 35, "CON: Korva thread 3 jtag failure"},

    {ERRCAT_NAIL, 0, "command completed without error"},
    {ERRCAT_NAIL, 1, "Failed to find requested device"},
    {ERRCAT_NAIL, 2, "Command timed out"},
    {ERRCAT_NAIL, 3, "The device is already in use"},
    {ERRCAT_NAIL, 4, "The user aborted the operation"},
    {ERRCAT_NAIL, 5, "The XQ-sim could not start the simulator"},
    {ERRCAT_NAIL, 6,
     "The XQ-sim could not connect to the simulator because the simulator is in use"},
    {ERRCAT_NAIL, 7, "No transport was found which supports the given serial number"},
    {ERRCAT_NAIL, 8, "Invalid data size for the requested registers"},
    {ERRCAT_NAIL, 9, "No payload was received from the probe, when one was expected"},
    {ERRCAT_NAIL, 16, "The payload received was shorter than expected"},
    {ERRCAT_NAIL, 17, "The requested channel number is invalid"},
    {ERRCAT_NAIL, 18, "This transport does not support this operation."},

    {ERRCAT_WINSOCK, 1, "Sockets: A system error occurred"},

    {ERRCAT_CONNECT, 0, "CONNECT: No error"},
    {ERRCAT_CONNECT, 1, "CONNECT: The ip address returned from the XQ is bogus (0.0.0.0)"},

    {ERRCAT_XQTRACE, 0, "XQTrace: No error"},
    {ERRCAT_XQTRACE, 1, "XQTrace: Received wrong Packet"},
    {ERRCAT_XQTRACE, 2,
     "XQTrace: An error occurred whilst retrieving trace data, check the messages for more "
     "details."},

    {ERRCAT_UNKNOWN, 1, ""},
};

const char* const unrecognised_text = "Error code not recognised";

struct category_row {
    uint16_t category;
    std::string text;
};

struct code_row {
    uint16_t category;
    uint16_t code;
    std::string text;
};

bool operator<(const category_row& a, const category_row& b) {
    return a.category < b.category;
}
bool operator<(const code_row& a, const code_row& b) {
    return std::tie(a.category, a.code) < std::tie(b.category, b.code);
}
bool same_key(const category_row& a, const category_row& b) {
    return a.category == b.category;
}
bool same_key(const code_row& a, const code_row& b) {
    return a.category == b.category && a.code == b.code;
}

// Sorted by key, the first of any rows with equal keys kept.
template <typename Row>
std::vector<Row> sorted_unique(std::vector<Row> rows) {
    std::stable_sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end(),
                           [](const Row& a, const Row& b) { return same_key(a, b); }),
               rows.end());
    return rows;
}

struct text_tables {
    std::vector<category_row> categories;
    std::vector<code_row> codes;
    std::string unrecognised;

    text_tables() : unrecognised(unrecognised_text) {
        std::vector<category_row> category_list;
        for (const category_source& source : category_rows) {
            category_list.push_back({source.category, source.text});
        }
        std::vector<code_row> code_list;
        for (const code_source& source : code_rows) {
            code_list.push_back({source.category, source.code, source.text});
        }
        categories = sorted_unique(std::move(category_list));
        codes = sorted_unique(std::move(code_list));
    }
};

const text_tables& tables() {
    static const text_tables built;
    return built;
}

// Build the tables while the library loads, before any thread of the program can raise.
[[maybe_unused]] const text_tables& loaded_tables = tables();

} // namespace

const std::string& Text(uint32_t number) {
    const text_tables& t = tables();
    const uint16_t category = static_cast<uint16_t>(number & 0xFFFFu);
    const uint16_t code = static_cast<uint16_t>(number >> 16);

    const auto found_code = std::lower_bound(
        t.codes.begin(), t.codes.end(), std::make_pair(category, code),
        [](const code_row& row, const std::pair<uint16_t, uint16_t>& key) {
            return std::tie(row.category, row.code) < std::tie(key.first, key.second);
        });
    if (found_code != t.codes.end() && found_code->category == category &&
        found_code->code == code) {
        return found_code->text;
    }
    const auto found_category =
        std::lower_bound(t.categories.begin(), t.categories.end(), category,
                         [](const category_row& row, uint16_t key) { return row.category < key; });
    if (found_category != t.categories.end() && found_category->category == category) {
        return found_category->text;
    }
    return t.unrecognised;
}

const char* TextC(uint32_t number) {
    return Text(number).c_str();
}

} // namespace Error
} // namespace Nail
