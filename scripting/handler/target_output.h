#pragma once

// Where the target layer sends the text a target writes and asks for the text a target program
// reads, per target.

#include "debug/targets/stpid.h"

#include <cstdint>
#include <string>

class Logger {
public:
    // Text of an output kind (one bit each: breakpoint messages, standard output, channels ...).
    virtual void Log(const STPID& target, std::uint32_t kind, const std::string& text) = 0;
    virtual ~Logger();
};

class StandardInputReader {
public:
    // At most count bytes of input for the target; empty when there is none.
    virtual std::string ReadStandardInput(const STPID& target, std::int32_t count) = 0;
    // Whether the target has a reader of its own.
    virtual bool HasStandardInputReader(const STPID& /*target*/) { return true; }
    virtual ~StandardInputReader();
};
