#include "protocol/errors/error.h"

#include "foundation/tests/support/python_script.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using Nail::Error::any;
template <uint16_t C>
using category = Nail::Error::category<C>;
template <uint16_t C, uint16_t N>
using code = Nail::Error::code<C, N>;

// What a raising action left behind, read through the root class.
struct outcome {
    bool raised = false;
    uint32_t number = 0;
    std::string what;
    std::string detail;
    uint8_t previous_command = 0;
};

outcome run(const std::function<void()>& action) {
    outcome result;
    try {
        action();
    } catch (const any& e) {
        result.raised = true;
        result.number = e.Number();
        result.what = e.what();
        result.detail = e.detail;
        result.previous_command = e.previous_command;
    }
    return result;
}

template <typename Handler>
bool caught_as(const std::function<void()>& action) {
    try {
        action();
    } catch (const Handler&) {
        return true;
    } catch (...) {
    }
    return false;
}

// Bytes written as hexadecimal digits.
std::vector<uint8_t> hex(const std::string& digits) {
    std::vector<uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// The reply in a heap block of exactly its size, so that a read past its end is caught by the
// address sanitizer.
template <typename Check>
outcome check_reply(Check check, const std::vector<uint8_t>& reply) {
    std::unique_ptr<uint8_t[]> exact(new uint8_t[reply.size() ? reply.size() : 1]);
    if (!reply.empty()) {
        std::memcpy(exact.get(), reply.data(), reply.size());
    }
    return run([&] { check(exact.get(), reply.size()); });
}

// ---------------------------------------------------------------------------------------------
// Texts

TEST(ErrorText, NumbersYieldTheirTextOrTheirCategoryTextOrTheFallback) {
    const struct {
        uint32_t number;
        const char* text;
    } cases[] = {
        {0x20003, "Command timed out"},
        {0x90003, "No payload was received from the probe, when one was expected"},
        {0x100003, "The payload received was shorter than expected"},
        {0x30003, "The device is already in use"},
        {0x30002, "CON: Bad command parameter"},
        {0x230002, "CON: Korva thread 3 jtag failure"},
        {0xB0001, "XQ: XQ is in use, currently sent on TCP only in response to connect command."},
        {0x10005, "CONNECT: The ip address returned from the XQ is bogus (0.0.0.0)"},
        {0x20006, "XQTrace: An error occurred whilst retrieving trace data, check the messages "
                  "for more details."},
        {0x10004, "Sockets: A system error occurred"},
        {0x0, "NOERROR: OK"},
        // Pairs without a row read as their category.
        {0xA0003, "NAIL: Code Unknown"},
        {0xE0002, "CON: Code Unknown"},
        {0x4, "WINSOCK: Code Unknown"},
        {0x50000, "Category NOERROR, Code Unknown"},
        {0x1007F, ""},
        {0x2007F, "UNKNOWN: Code Unknown"},
        {0x7F, "UNKNOWN: Code Unknown"},
        {0x800006, "XQTRACE: Code Unknown"},
        // All 16 bits of each half count.
        {0x1000003, "NAIL: Code Unknown"},
        {0x20103, "Error code not recognised"},
        // Categories without a row.
        {0x10007, "Error code not recognised"},
        {0x1007E, "Error code not recognised"},
        {0x10080, "Error code not recognised"},
        {0xFFFF, "Error code not recognised"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Nail::Error::Text(c.number), c.text) << std::hex << c.number;
        EXPECT_STREQ(Nail::Error::TextC(c.number), c.text) << std::hex << c.number;
    }
}

TEST(ErrorText, LookupsHandOutTheTableTextItself) {
    EXPECT_EQ(&Nail::Error::Text(0x20003), &Nail::Error::Text(0x20003));
    EXPECT_EQ(Nail::Error::TextC(0x7), Nail::Error::Text(0x7).c_str());
}

TEST(ComposeMessage, JoinsTheNonEmptyPartsWithSeparators) {
    const struct {
        uint32_t number;
        const char* detail;
        const char* context;
        const char* message;
    } cases[] = {
        {0x20003, "", "", "Command timed out"},
        {0x20003, "D", "", "Command timed out : D"},
        {0x20003, "D", "read_memory", "read_memory : Command timed out : D"},
        {0x20003, "", "read_memory", "read_memory : Command timed out"},
        {0x1007F, "only the detail", "", "only the detail"},
        {0x1007F, "D", "K", "K : D"},
        {0x1007F, "", "K", "K"},
        {0x1007F, "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Nail::Error::ComposeMessage(c.number, c.detail, c.context), c.message);
    }
}

// ---------------------------------------------------------------------------------------------
// Classes

static_assert(std::is_base_of<category<3>, code<3, 2>>::value, "code derives from category");
static_assert(std::is_base_of<any, category<3>>::value, "category derives from any");
static_assert(std::is_base_of<std::runtime_error, any>::value, "any is a runtime_error");
static_assert(std::is_base_of<code<3, 3>, Nail::Error::DeviceInUse>::value,
              "DeviceInUse is code<3,3>");
static_assert(!std::is_base_of<any, Nail::invalid_sequence_number>::value,
              "a wrong sequence number is no protocol error");
static_assert(std::is_base_of<std::runtime_error, Nail::invalid_sequence_number>::value,
              "a wrong sequence number is a runtime_error");

TEST(ErrorClasses, ATimeOutIsCaughtByEveryHandlerOnItsLine) {
    const auto raise = [] { Nail::Error::Raise(0x20003); };
    EXPECT_TRUE((caught_as<code<3, 2>>(raise)));
    EXPECT_TRUE(caught_as<category<3>>(raise));
    EXPECT_TRUE(caught_as<any>(raise));
    EXPECT_TRUE(caught_as<std::runtime_error>(raise));
    EXPECT_FALSE((caught_as<code<3, 3>>(raise)));
    EXPECT_FALSE(caught_as<category<2>>(raise));

    try {
        raise();
    } catch (const any& e) {
        EXPECT_STREQ(e.what(), "Command timed out");
        EXPECT_EQ(e.Number(), 0x20003u);
        EXPECT_EQ(e.Code(), 2);
        EXPECT_EQ(e.Id().category, 3);
        EXPECT_EQ(e.Id().code, 2);
        EXPECT_EQ(e.previous_command, 0);
        EXPECT_EQ(e.detail, "");
        EXPECT_EQ(e.context, "");
    }
}

TEST(ErrorClasses, AContextSetLaterShowsInWhatButNotInTheBase) {
    try {
        Nail::Error::Raise(0x20003, "D");
    } catch (any& e) {
        EXPECT_STREQ(e.what(), "Command timed out : D");
        e.context = "read_memory";
        EXPECT_STREQ(e.what(), "read_memory : Command timed out : D");
        EXPECT_STREQ(e.std::runtime_error::what(), "Command timed out : D");
        const std::exception& as_exception = e;
        EXPECT_STREQ(as_exception.what(), "read_memory : Command timed out : D");
    }
}

TEST(ErrorClasses, ACopyKeepsEveryField) {
    try {
        Nail::Error::RaiseCategoryCode(2, 8, "D", 1);
    } catch (const code<2, 8>& e) {
        code<2, 8> copy = e;
        copy.context = "K";
        EXPECT_STREQ(copy.what(), "K : CON: Command rejected due to being busy : D");
        EXPECT_EQ(copy.previous_command, 1);
        EXPECT_STREQ(e.what(), "CON: Command rejected due to being busy : D");
    }
}

// Each (category, code) in range has a class of its own, and raising the pair throws exactly it.
template <uint16_t C, uint16_t N>
bool raises_own_class() {
    try {
        Nail::Error::RaiseCategoryCode(C, N, "d", 1);
    } catch (const code<C, N>& e) {
        return e.Number() == ((uint32_t{N} << 16) | C) && e.previous_command == 1 &&
               e.detail == "d";
    } catch (...) {
    }
    return false;
}

template <uint16_t C, std::size_t... N>
std::vector<std::size_t> codes_without_own_class(std::index_sequence<N...>) {
    std::vector<std::size_t> wrong;
    ((raises_own_class<C, static_cast<uint16_t>(N)>() ? void() : wrong.push_back(N)), ...);
    return wrong;
}

template <uint16_t C>
std::vector<std::size_t> codes_without_own_class() {
    return codes_without_own_class<C>(std::make_index_sequence<Nail::Error::max_class_code + 1>{});
}

TEST(ErrorClasses, EveryPairOfTheSixCategoriesRaisesItsOwnClass) {
    EXPECT_EQ(codes_without_own_class<1>(), std::vector<std::size_t>{});
    EXPECT_EQ(codes_without_own_class<2>(), std::vector<std::size_t>{});
    EXPECT_EQ(codes_without_own_class<3>(), std::vector<std::size_t>{});
    EXPECT_EQ(codes_without_own_class<4>(), std::vector<std::size_t>{});
    EXPECT_EQ(codes_without_own_class<5>(), std::vector<std::size_t>{});
    EXPECT_EQ(codes_without_own_class<6>(), std::vector<std::size_t>{});
}

TEST(ErrorClasses, DeviceInUseNamesTheHolder) {
    const struct {
        const char* host;
        const char* message;
    } cases[] = {
        {"", "The device is already in use : Connection Refused, probe not accepting "
             "connections from this host."},
        {"build-17", "The device is already in use : Connection Refused.  In use by build-17"},
    };
    for (const auto& c : cases) {
        const auto raise = [&] { throw Nail::Error::DeviceInUse(c.host, 77, "gdb"); };
        EXPECT_TRUE((caught_as<code<3, 3>>(raise)));
        try {
            raise();
        } catch (Nail::Error::DeviceInUse& e) {
            EXPECT_STREQ(e.what(), c.message);
            EXPECT_EQ(e.host_identifier, c.host);
            EXPECT_EQ(e.process_identifier, 77u);
            EXPECT_EQ(e.process_description, "gdb");
            EXPECT_EQ(e.previous_command, 0);
            e.context = "connect";
            EXPECT_EQ(e.what(), std::string("connect : ") + c.message);
        }
    }
}

TEST(ErrorClasses, AWrongSequenceNumberIsNoProtocolError) {
    const auto raise = [] { throw Nail::invalid_sequence_number(); };
    EXPECT_FALSE(caught_as<any>(raise));
    try {
        raise();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "The reply packet didnt contain the same sequence number as the request "
                     "packet");
    }
}

// ---------------------------------------------------------------------------------------------
// Raising operations

TEST(Raise, MapsNumbersToTheirErrors) {
    const struct {
        const char* name;
        std::function<void()> action;
        uint32_t number;
        const char* message;
        uint8_t previous_command;
    } cases[] = {
        {"no text of its own", [] { Nail::Error::Raise(0xA0003, "D"); }, 0xA0003,
         "NAIL: Code Unknown : D", 0},
        {"bits 8-15 and 24-31 ignored", [] { Nail::Error::Raise(0xFF00FF03u); }, 0x3,
         "command completed without error", 0},
        {"flag passes", [] { Nail::Error::Raise(0x80002, "D", 1); }, 0x80002,
         "CON: Command rejected due to being busy : D", 1},
        {"code above the classes", [] { Nail::Error::ThrowCode<3>(200, "D", 1); }, 0x1007F, "D", 0},
        {"highest class code", [] { Nail::Error::ThrowCode<3>(128, "D", 1); }, 0x800003,
         "NAIL: Code Unknown : D", 1},
        {"code above the classes by number", [] { Nail::Error::Raise(0x810001, "D", 1); }, 0x1007F,
         "D", 0},
        {"unknown category with flag", [] { Nail::Error::RaiseCategoryCode(7, 1, "D", 1); },
         0x1007F, "Unknown error on previous command. Category=0x7 Code=0x1 Message=D", 1},
        {"category 127", [] { Nail::Error::RaiseCategoryCode(127, 1, "D", 0); }, 0x1007F,
         "Unknown error. Category=0x7f Code=0x1 Message=D", 0},
        {"category 255 code 255", [] { Nail::Error::RaiseCategoryCode(255, 255, "", 0); }, 0x1007F,
         "Unknown error. Category=0xff Code=0xff Message=", 0},
        {"category 0", [] { Nail::Error::RaiseIfError(0x10000, "D"); }, 0x1007F,
         "Unknown error. Category=0x0 Code=0x1 Message=D", 0},
        {"generic", [] { Nail::Error::ThrowGeneric("No message received, cannot access reply"); },
         0x1007F, "No message received, cannot access reply", 0},
        {"socket", [] { Nail::Error::ThrowSocketError("D"); }, 0x10004,
         "Sockets: A system error occurred : D", 0},
        {"raise if error", [] { Nail::Error::RaiseIfError(0x100003, "D"); }, 0x100003,
         "The payload received was shorter than expected : D", 0},
    };
    for (const auto& c : cases) {
        const outcome got = run(c.action);
        EXPECT_TRUE(got.raised) << c.name;
        EXPECT_EQ(got.number, c.number) << c.name;
        EXPECT_EQ(got.what, c.message) << c.name;
        EXPECT_EQ(got.previous_command, c.previous_command) << c.name;
    }
}

TEST(Raise, NoErrorReturnsZero) {
    EXPECT_EQ(Nail::Error::RaiseIfError(0, "D"), 0u);
}

TEST(Raise, DetailsAreKeptAsGiven) {
    // Format directives in a detail are text, not directives.
    const outcome got = run([] { Nail::Error::RaiseCategoryCode(9, 2, "%s %d %x", 0); });
    EXPECT_EQ(got.what, "Unknown error. Category=0x9 Code=0x2 Message=%s %d %x");
}

// ---------------------------------------------------------------------------------------------
// Reply checks, on replies that Python builds:
//   xq:  XQ(category, code, payload_length) = the 10-byte header
//   tsl: TSL(total_length, command_id, category, code) = the 16-byte header

const char* const reply_builders = R"(
import struct, sys
def XQ(category, code, payload_length):
    return struct.pack('>BBHBBI', 0x4a, 0, 7, category, code, payload_length)
def TSL(total_length, command_id, category, code):
    return struct.pack('>HHIHBBHH', total_length, command_id, 9, 0, category, code, 0, 0)
def field(text, width):
    assert len(text) <= width
    return text.ljust(width, b'\0')
for expression in sys.argv[1:]:
    print(eval(expression).hex())
)";

// Each expression's bytes, from one run of the interpreter.
std::vector<std::vector<uint8_t>> build_replies(const std::vector<std::string>& expressions) {
    std::istringstream lines(test_support::run_python(reply_builders, expressions));
    std::vector<std::vector<uint8_t>> replies;
    std::string line;
    while (std::getline(lines, line)) {
        replies.push_back(hex(line));
    }
    EXPECT_EQ(replies.size(), expressions.size());
    replies.resize(expressions.size());
    return replies;
}

struct reply_case {
    const char* reply; // Python expression
    bool raised;
    uint32_t number;
    std::string detail;
    uint8_t previous_command;
};

void expect_checks(void (*check)(const uint8_t*, std::size_t),
                   const std::vector<reply_case>& cases) {
    std::vector<std::string> expressions;
    for (const reply_case& c : cases) {
        expressions.push_back(c.reply);
    }
    const std::vector<std::vector<uint8_t>> replies = build_replies(expressions);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const reply_case& c = cases[i];
        const outcome got = check_reply(check, replies[i]);
        EXPECT_EQ(got.raised, c.raised) << c.reply;
        if (c.raised) {
            EXPECT_EQ(got.number, c.number) << c.reply;
            EXPECT_EQ(got.detail, c.detail) << c.reply;
            EXPECT_EQ(got.previous_command, c.previous_command) << c.reply;
        }
    }
}

TEST(XqCheckReplyError, RaisesTheStatusOfTheReply) {
    expect_checks(xq::CheckReplyError,
                  {
                      {"XQ(0, 5, 0)", false, 0, "", 0},
                      {"XQ(3, 0, 4) + b'text'", false, 0, "", 0},
                      {"XQ(0x80, 1, 0)", true, 0x1007F,
                       "Unknown error on previous command. Category=0x0 Code=0x1 Message=", 1},
                      {"XQ(2, 8, 5) + b'busy\\0'", true, 0x80002, "busy", 0},
                      {"XQ(0x82, 8, 5) + b'busy\\0'", true, 0x80002, "busy", 1},
                      // Only the low 16 bits of the payload length count.
                      {"XQ(2, 3, 0x10000) + b'text'", true, 0x30002, "", 0},
                      {"XQ(2, 3, 0x10004) + b'text'", true, 0x30002, "text", 0},
                      {"XQ(2, 3, 6) + b'ab\\0cd\\0'", true, 0x30002, "ab", 0},
                      {"XQ(2, 3, 602) + b'x' * 600", true, 0x30002, std::string(512, 'x'), 0},
                      // A length beyond the received bytes: the text as far as it arrived.
                      {"XQ(3, 2, 100) + b'abc'", true, 0x20003, "abc", 0},
                      {"XQ(2, 3, 32)", true, 0x30002, "", 0},
                      {"XQ(7, 1, 2) + b'hi'", true, 0x1007F,
                       "Unknown error. Category=0x7 Code=0x1 Message=hi", 0},
                      {"XQ(3, 200, 2) + b'hi'", true, 0x1007F, "hi", 0},
                      {"XQ(0xff, 0xff, 0)", true, 0x1007F,
                       "Unknown error on previous command. Category=0x7f Code=0xff Message=", 1},
                  });
}

TEST(TslCheckReplyError, RaisesTheStatusOfTheReply) {
    expect_checks(tsl::CheckReplyError,
                  {
                      {"TSL(16, 42, 0, 4)", false, 0, "", 0},
                      {"TSL(20, 42, 2, 0) + b'text'", false, 0, "", 0},
                      {"TSL(16, 42, 0x82, 8)", true, 0x80002, "", 1},
                      {"TSL(21, 42, 0x82, 8) + b'busy\\0'", true, 0x80002, "busy", 1},
                      {"TSL(22, 42, 2, 3) + b'ab\\0cd\\0'", true, 0x30002, "ab", 0},
                      {"TSL(616, 42, 2, 3) + b'y' * 600", true, 0x30002, std::string(512, 'y'), 0},
                      // Lengths that disagree with the received bytes.
                      {"TSL(10, 42, 2, 3) + b'xx'", true, 0x30002, "", 0},
                      {"TSL(0, 42, 2, 3) + b'xx'", true, 0x30002, "", 0},
                      {"TSL(600, 42, 2, 3) + b'abcd'", true, 0x30002, "abcd", 0},
                      {"TSL(65535, 42, 2, 3)", true, 0x30002, "", 0},
                      {"TSL(18, 42, 9, 1) + b'hi'", true, 0x1007F,
                       "Unknown error. Category=0x9 Code=0x1 Message=hi", 0},
                      // In use, but not as the answer to a connect.
                      {"TSL(20, 2, 1, 11) + b'held'", true, 0xB0001, "held", 0},
                      {"TSL(536, 1, 0x81, 11) + field(b'other', 520)", true, 0xB0001, "other", 1},
                  });
}

TEST(CheckReplyError, RefusesAMessageShorterThanItsHeader) {
    const std::vector<std::vector<uint8_t>> full =
        build_replies({"XQ(2, 3, 0)", "TSL(16, 42, 2, 3)"});
    const struct {
        void (*check)(const uint8_t*, std::size_t);
        const std::vector<uint8_t>& reply;
    } checks[] = {{xq::CheckReplyError, full[0]}, {tsl::CheckReplyError, full[1]}};
    for (const auto& c : checks) {
        for (std::size_t size = 0; size < c.reply.size(); ++size) {
            const outcome got =
                check_reply(c.check, std::vector<uint8_t>(c.reply.begin(), c.reply.begin() + size));
            EXPECT_EQ(got.number, 0x100003u) << size;
            EXPECT_EQ(got.detail, "Reply of " + std::to_string(size) +
                                      " bytes is shorter than its " +
                                      std::to_string(c.reply.size()) + "-byte header");
        }
        EXPECT_EQ(check_reply(c.check, c.reply).number, 0x30002u);
    }
}

struct refused_connect {
    bool raised_device_in_use = false;
    std::string what;
    std::string host;
    uint64_t process = 0;
    std::string description;
};

refused_connect check_connect(const std::vector<uint8_t>& reply) {
    refused_connect result;
    std::unique_ptr<uint8_t[]> exact(new uint8_t[reply.size()]);
    std::memcpy(exact.get(), reply.data(), reply.size());
    try {
        tsl::CheckReplyError(exact.get(), reply.size());
    } catch (const Nail::Error::DeviceInUse& e) {
        result.raised_device_in_use = true;
        result.what = e.what();
        result.host = e.host_identifier;
        result.process = e.process_identifier;
        result.description = e.process_description;
    } catch (const any&) {
    }
    return result;
}

const char* const connect_refused = "TSL(536, 1, 1, 11) + field(%s, 256) + "
                                    "struct.pack('>Q', 0x0102030405060708) + field(%s, 256)";

std::string refused_by(const std::string& host, const std::string& description) {
    char expression[256];
    std::snprintf(expression, sizeof expression, connect_refused, host.c_str(),
                  description.c_str());
    return expression;
}

TEST(TslCheckReplyError, ARefusedConnectNamesTheHolder) {
    const std::vector<std::vector<uint8_t>> replies =
        build_replies({refused_by("b''", "b''"), refused_by("b'build-17'", "b'gdb session'"),
                       refused_by("b'h' * 256", "b'd' * 256")});

    const refused_connect anonymous = check_connect(replies[0]);
    EXPECT_TRUE(anonymous.raised_device_in_use);
    EXPECT_EQ(anonymous.what, "The device is already in use : Connection Refused, probe not "
                              "accepting connections from this host.");

    const refused_connect held = check_connect(replies[1]);
    EXPECT_TRUE(held.raised_device_in_use);
    EXPECT_EQ(held.what, "The device is already in use : Connection Refused.  In use by build-17");
    EXPECT_EQ(held.host, "build-17");
    EXPECT_EQ(held.process, 0x0102030405060708u);
    EXPECT_EQ(held.description, "gdb session");

    // Texts that fill their fields end at the field's bound.
    const refused_connect full = check_connect(replies[2]);
    EXPECT_EQ(full.host, std::string(256, 'h'));
    EXPECT_EQ(full.description, std::string(256, 'd'));
}

TEST(TslCheckReplyError, AShortRefusedConnectReadsOnlyWhatArrived) {
    const std::vector<uint8_t> whole = build_replies({refused_by("b'h' * 256", "b'd' * 256")})[0];
    ASSERT_EQ(whole.size(), 536u);
    const struct {
        std::size_t size;
        std::size_t host_length;
        uint64_t process;
        std::size_t description_length;
    } cases[] = {
        {16, 0, 0, 0},
        {18, 2, 0, 0},
        {272, 256, 0, 0},
        {279, 256, 0, 0},
        {280, 256, 0x0102030405060708u, 0},
        {283, 256, 0x0102030405060708u, 3},
    };
    for (const auto& c : cases) {
        const refused_connect got =
            check_connect(std::vector<uint8_t>(whole.begin(), whole.begin() + c.size));
        EXPECT_TRUE(got.raised_device_in_use) << c.size;
        EXPECT_EQ(got.host, std::string(c.host_length, 'h')) << c.size;
        EXPECT_EQ(got.process, c.process) << c.size;
        EXPECT_EQ(got.description, std::string(c.description_length, 'd')) << c.size;
    }
}

} // namespace
