#include "foundation/net/serial_line.h"

#include "foundation/net/connection.h"
#include "foundation/net/socket_error.h"
#include "foundation/net/wait.h"
#include "foundation/tests/support/descriptors.h"
#include "foundation/tests/support/program_output.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace zel::sockets;

// A pseudo-terminal pair: the test holds the master, the code under test opens the slave.
class pseudo_terminal {
public:
    pseudo_terminal() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
            throw std::runtime_error("no pseudo-terminal");
        }
        char name[128];
        if (::ptsname_r(master_, name, sizeof name) != 0) {
            throw std::runtime_error("no pseudo-terminal name");
        }
        path_ = name;
    }
    ~pseudo_terminal() { ::close(master_); }
    pseudo_terminal(const pseudo_terminal&) = delete;
    pseudo_terminal& operator=(const pseudo_terminal&) = delete;

    const std::string& path() const { return path_; }
    int master() const { return master_; }

    // The line settings as stty reports them, one word each.
    std::vector<std::string> stty() const {
        const std::string text = test_support::shell_output("stty -a -F " + path_);
        std::vector<std::string> words;
        std::istringstream in(text);
        std::string word;
        while (in >> word) {
            words.push_back(word);
        }
        return words;
    }

private:
    int master_ = -1;
    std::string path_;
};

bool has_word(const std::vector<std::string>& words, const std::string& word) {
    for (const auto& w : words) {
        if (w == word || w == word + ";") {
            return true;
        }
    }
    return false;
}

// The value that follows a word ("speed 9600 baud;", "min = 0;").
std::string after(const std::vector<std::string>& words, const std::string& word, int skip = 1) {
    for (std::size_t i = 0; i + skip < words.size(); ++i) {
        if (words[i] == word) {
            std::string value = words[i + skip];
            if (!value.empty() && value.back() == ';') {
                value.pop_back();
            }
            return value;
        }
    }
    return "";
}

struct settings_case {
    std::string text;
    std::optional<std::string> parsed;
};

class ParseSerialSettingsTest : public ::testing::TestWithParam<settings_case> {};

TEST_P(ParseSerialSettingsTest, ReadsTheFieldsThatAreGiven) {
    const auto& c = GetParam();
    if (c.parsed) {
        EXPECT_EQ(to_string(parse_serial_settings(c.text)), *c.parsed);
    } else {
        EXPECT_THROW(parse_serial_settings(c.text), std::runtime_error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseSerialSettingsTest,
    ::testing::Values(
        settings_case{"", "115200,8N1"}, settings_case{",", "115200,8N1"},
        settings_case{"9600", "9600,8N1"}, settings_case{"57600,8", "57600,8N1"},
        settings_case{"9600,7E2", "9600,7E2"}, settings_case{"9600,7,e,1.5", "9600,7E1.5"},
        settings_case{"9600,7o1", "9600,7O1"}, settings_case{"110,5S", "110,5S1"},
        settings_case{"921600,6m2", "921600,6M2"}, settings_case{"115200,,n,1", "115200,8N1"},
        settings_case{",9600,8N1", "9600,8N1"}, settings_case{"8N1", std::nullopt},
        settings_case{"3000", std::nullopt}, settings_case{"9600N1", std::nullopt},
        settings_case{"9600,9N1", std::nullopt}, settings_case{"9600,8N1x", std::nullopt}));

TEST(SerialSettingsTest, TheRefusalListsTheNamesAndDefaults) {
    try {
        parse_serial_settings("x\t\"");
        FAIL() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Failed to parse serial settings \"x\\t\\\"\".\n"
                  "Expected format [baud-rate[,byte-size[parity[stop-bits]]]] where :\n"
                  "  baud-rate (default=115200) is one of 110, 300, 600, 1200, 2400, 4800, "
                  "9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600\n"
                  "  byte-size (default=     8) is one of 5, 6, 7, 8\n"
                  "  parity    (default=     N) is one of N, O, E, M, S\n"
                  "  stop-bits (default=     1) is one of 1, 1.5, 2");
    }
}

TEST(SerialSettingsTest, FieldsWriteTheirNames) {
    std::ostringstream out;
    out << baud_rate::b110 << ' ' << byte_size::five << ' ' << parity_type::space << ' '
        << stop_bits::one_and_half;
    EXPECT_EQ(out.str(), "110 5 S 1.5");
}

struct flags_case {
    serial_settings settings;
    tcflag_t set;
};

TEST(SerialLineTest, ControlFlagsFollowTheSettings) {
    const tcflag_t governed = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS | CREAD | CLOCAL;
    const flags_case cases[] = {
        {parse_serial_settings(""), CS8 | CREAD | CLOCAL},
        {parse_serial_settings("9600,5N1"), CS5 | CREAD | CLOCAL},
        {parse_serial_settings("9600,6O1"), CS6 | PARENB | PARODD | CREAD | CLOCAL},
        {parse_serial_settings("9600,7E1.5"), CS7 | PARENB | CSTOPB | CREAD | CLOCAL},
        {parse_serial_settings("9600,8M2"),
         CS8 | PARENB | PARODD | CMSPAR | CSTOPB | CREAD | CLOCAL},
        {parse_serial_settings("9600,8S"), CS8 | PARENB | CMSPAR | CREAD | CLOCAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(to_string(c.settings));
        for (tcflag_t before : {tcflag_t(0), governed}) {
            termios tty{};
            tty.c_cflag = before | HUPCL;
            tty.c_iflag = ICRNL | IXON | IXOFF | IXANY | IGNBRK | BRKINT;
            tty.c_oflag = OPOST | ONLCR;
            tty.c_lflag = ICANON | ECHO | ISIG;
            details::apply_serial_settings(tty, c.settings);
            EXPECT_EQ(tty.c_cflag & governed, c.set);
            EXPECT_NE(tty.c_cflag & HUPCL, 0u);
            EXPECT_EQ(tty.c_iflag, tcflag_t(ICRNL | BRKINT));
            EXPECT_EQ(tty.c_oflag, 0u);
            EXPECT_EQ(tty.c_lflag, 0u);
            EXPECT_EQ(tty.c_cc[VMIN], 0);
            EXPECT_EQ(tty.c_cc[VTIME], 5);
        }
    }
    termios tty{};
    serial_settings beyond;
    beyond.baud = static_cast<baud_rate>(14);
    details::apply_serial_settings(tty, beyond);
    EXPECT_EQ(::cfgetospeed(&tty), speed_t(B115200));
    EXPECT_EQ(::cfgetispeed(&tty), speed_t(B115200));
}

// What a pseudo-terminal keeps of the settings: speed, stop bits and the raw mode. (It holds
// every character in eight bits without parity, whatever it is told.)
struct line_case {
    std::string settings;
    std::string speed;
    std::vector<std::string> flags;
};

class SerialLineTest : public ::testing::TestWithParam<line_case> {};

TEST_P(SerialLineTest, OpensTheDeviceWithTheSettings) {
    const auto& c = GetParam();
    pseudo_terminal pty;
    const std::string text = pty.path() + (c.settings.empty() ? "" : ":" + c.settings);
    const tcp::socket line = open_connection(text, 0);
    ASSERT_TRUE(line);
    const auto words = pty.stty();
    EXPECT_EQ(after(words, "speed"), c.speed);
    for (const auto& flag : c.flags) {
        EXPECT_TRUE(has_word(words, flag)) << flag;
    }
    // Raw, without flow control, reads that give up after half a second.
    for (const char* flag : {"cread", "clocal", "-crtscts", "-ixon", "-ixoff", "-ixany", "-ignbrk",
                             "-icanon", "-echo", "-isig", "-opost"}) {
        EXPECT_TRUE(has_word(words, flag)) << flag;
    }
    EXPECT_EQ(after(words, "min", 2), "0");
    EXPECT_EQ(after(words, "time", 2), "5");
}

INSTANTIATE_TEST_SUITE_P(Table, SerialLineTest,
                         ::testing::Values(line_case{"", "115200", {"-cstopb"}},
                                           line_case{"9600,7E2", "9600", {"cstopb"}},
                                           line_case{"9600,7,e,1.5", "9600", {"cstopb"}},
                                           line_case{"57600,8", "57600", {"-cstopb"}},
                                           line_case{"300,5O1", "300", {"-cstopb"}},
                                           line_case{"921600,6M", "921600", {"-cstopb"}},
                                           line_case{"110,8S2", "110", {"cstopb"}}));

TEST(SerialLineTest, CarriesDataBothWaysAndIsNotInherited) {
    pseudo_terminal pty;
    tcp::socket line = open_serial(pty.path(), serial_settings());
    EXPECT_TRUE(test_support::is_close_on_exec(line.descriptor()));

    line.send_all("to probe", 8);
    char buffer[16] = {};
    ASSERT_EQ(::read(pty.master(), buffer, 8), 8);
    EXPECT_EQ(std::string(buffer, 8), "to probe");

    ASSERT_EQ(::write(pty.master(), "reply", 5), 5);
    ASSERT_TRUE(wait_readable(line, no_timeout));
    EXPECT_EQ(line.receive_exactly(5).to_string(), "reply");
}

TEST(SerialLineTest, FailuresNameTheCauseAndCloseWhatWasOpened) {
    pseudo_terminal pty;
    const int before = test_support::open_descriptor_count();
    struct {
        std::string text;
        std::string message;
        int code;
    } cases[] = {
        {"/dev/xq-no-such-device", "Failed to open '/dev/xq-no-such-device'", ENOENT},
        {"/dev/null", "Failed to get tty configuration", ENOTTY},
        {"/dev/null:9600", "Failed to get tty configuration", ENOTTY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            open_connection(c.text, 0);
            FAIL() << "opened";
        } catch (const error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
            EXPECT_EQ(e.code(), c.code);
        }
    }
    try {
        open_connection(pty.path() + ":8N1", 0);
        FAIL() << "opened with bad settings";
    } catch (const error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Failed to parse serial settings \"8N1\".\n", 0), 0u);
        EXPECT_EQ(e.code(), 0);
    }
    EXPECT_EQ(test_support::open_descriptor_count(), before);
}

} // namespace
