#pragma once

// The load log: the warnings a program file reported while it was loaded, one line each, in a
// file beside the program ("<program>_LastLoad_t<thread>.log").

#include "debug/targets/stpid.h"
#include "objfile/obj_file.h"

#include <fstream>
#include <string>

class CProgressEx;

class load_logger {
public:
    virtual ~load_logger();
    virtual void log(const std::string& line) = 0;
};

// Ignores every line.
class dummy_load_logger : public load_logger {
public:
    ~dummy_load_logger() override;
    void log(const std::string&) override {}
};

// Writes the lines to a file made anew (truncated) for the load. The file is never reached
// through a symbolic link at the path; when it cannot be opened the lines are dropped and the
// load goes on.
class actual_load_logger : public load_logger {
public:
    explicit actual_load_logger(const std::string& path);
    ~actual_load_logger() override;
    void log(const std::string& line) override;
    bool IsOpen() const { return out_.is_open(); }
    const std::string& Path() const { return path_; }

private:
    std::ofstream out_;
    std::string path_;
};

// The log's path for a program file name and the thread: the name's leaf cut at its last '.',
// "_LastLoad_t<n>.log" appended with the thread number of the identifier's text, every '\\'
// turned into '/'.
std::string LoadLogPath(const std::string& programName, const STPID& thread);

// Gives every warning, in order, to the logger as one line: its text, then its hint and detail
// when it has a hint, else its detail, which also goes to the progress object. The result is
// the line of the last hinted warning; empty when none had a hint.
std::string LogLoadWarnings(const ObjFileWarnings& warnings, load_logger& logger,
                            CProgressEx& progress);
