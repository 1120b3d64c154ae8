#pragma once

// The trace output file of the QB34: trace data captured by the probe hardware is written by
// the probe's trace buffer driver into a file whose name the server hands to the driver through
// a sysfs attribute. The host names the file relative to the trace home; the configuration file
// (".tcf") goes beside the raw data file (".raw").
//
// Names from the host never lead outside the trace home: they must be relative without ".."
// components, and every name is checked again after the file system has resolved it, so a
// symbolic link inside the home cannot point elsewhere either. The tree the server creates is
// opened to all users for reading, not for writing.
//
// Failures are errors of the server's error model (category 2): code 3 for a bad name, code 1
// when the driver cannot be told. A directory walk over a tree that does not exist fails with
// the file system's error.

#include "probe_server/probe/probe_locations.h"

#include <string>
#include <sys/types.h>

class trace_output_file {
public:
    // The permissions given to the tree below the trace home.
    static constexpr mode_t directory_mode = 0755;
    static constexpr mode_t file_mode = 0644;

    explicit trace_output_file(const probe_locations& places = probe_locations::from_environment());

    // The trace home, ending with "/".
    const std::string& home() const noexcept { return home_; }
    // The driver attribute that is told the file name.
    const std::string& attribute() const noexcept { return attribute_; }

    // The refusal of a name that is_relative_trace_path does not pass (code 3).
    static const char* const not_relative_text;

    // True when the name does not start with "/" and has no ".." in it as a component or before
    // a "/".
    static bool is_relative_trace_path(const std::string& name);

    // home() + name for a name that passes is_relative_trace_path; raises not_relative_text
    // otherwise.
    std::string absolute_name(const std::string& name) const;

    // For an absolute raw file name inside the home: checks the ".raw" extension, creates the
    // directory and returns the name of the configuration file (".tcf" in place of ".raw").
    std::string tcf_name_for(const std::string& raw_name) const;

    // Makes sure the directory exists, creating missing parents; true when it exists afterwards.
    // The empty path is true.
    static bool ensure_directory(const std::string& path);

    // Opens the tree that the raw name creates below exclude_dir to all users for reading:
    // its top (the first component below exclude_dir) and every directory below it get
    // directory_mode, regular files file_mode; other entries are left alone.
    void open_trace_tree(const std::string& raw_name, const std::string& exclude_dir) const;

    // Tells the driver to write into home() + name; the empty name stops writing to a file.
    void set_trace_file(const std::string& name) const;

    // Removes a directory tree without following links out of it; true when it is gone
    // afterwards (the empty path counts as gone).
    static bool remove_directory_tree(const std::string& path);

private:
    // Raises code 3 unless the path, resolved as far as it exists, lies strictly below root.
    static void require_inside(const std::string& path, const std::string& root);

    std::string home_;
    std::string attribute_;
};
