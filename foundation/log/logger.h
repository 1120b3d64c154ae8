#pragma once

// The logging interface that every reporting component is handed. A logger has a threshold
// (level()); a message passes when its level is at or above it. Levels in use: 10 debug,
// 20 information, 30 warning, 40 error.

#include <string>

namespace zel {

namespace log_level {
constexpr int debug = 10;
constexpr int info = 20;
constexpr int warning = 30;
constexpr int error = 40;
} // namespace log_level

class logger {
public:
    // Writes one message when level is at or above level().
    void log(int level, const std::string& tag, const std::string& text);
    void info(const std::string& text) { log(log_level::info, std::string(), text); }
    void warning(const std::string& text) { log(log_level::warning, std::string(), text); }
    void error(const std::string& text) { log(log_level::error, std::string(), text); }

protected:
    // Writes one message unconditionally. The tag is a free label that sinks may ignore.
    virtual void do_log(int level, const std::string& tag, const std::string& text) = 0;

public:
    // Whether the operation reporting through this logger should go on.
    virtual bool should_continue() const;
    // The threshold; information and above by default.
    virtual int level() const;
    // The logger of a named sub-channel; this logger itself by default.
    virtual logger& channel(const std::string& name);
    virtual void flush();
    virtual ~logger();
};

// A logger that also reports how far a long operation has come.
class progress : public logger {
public:
    bool should_continue() const override = 0;
    ~progress() override;
    virtual void set_percentage(double percent) = 0;
    virtual void enable_progress(bool on) = 0;

protected:
    void do_log(int level, const std::string& tag, const std::string& text) override = 0;
};

// A progress that also reports how far the transfer of a binary image has come.
class bin_progress : public progress {
public:
    ~bin_progress() override;
    virtual void set_bin_percentage(double percent) = 0;
    virtual void enable_bin_progress(bool on) = 0;
};

// Accepts everything and does nothing, never asking the work to stop. Interface is progress or an
// extension of it, whose further operations the deriving class ignores too.
template <class Interface>
class basic_null_progress : public Interface {
public:
    bool should_continue() const override { return true; }
    int level() const override { return log_level::info; }
    logger& channel(const std::string&) override { return *this; }
    void flush() override {}
    void set_percentage(double) override {}
    void enable_progress(bool) override {}

protected:
    void do_log(int, const std::string&, const std::string&) override {}
};

// Accepts everything and does nothing.
class null_progress : public basic_null_progress<progress> {
public:
    ~null_progress() override;
};

} // namespace zel
