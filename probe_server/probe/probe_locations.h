#pragma once

// Where the probe keeps its files: the INI files that hold the JTAG clock of each probe model,
// the home directory below which trace output files are written, and the trace buffer driver's
// attribute that is told the trace file's name. On the probe these are fixed places of its file
// system; a workstation (or a test) moves them through environment variables, each of which
// replaces one place when it is set and not empty.

#include <string>

struct probe_locations {
    // Environment variables and the places they replace.
    static const char* const qb31_ini_variable;   // "/var/QB31.ini", models 31 and 32
    static const char* const qb33_ini_variable;   // "/root/QB33.ini", model 33
    static const char* const qb34_ini_variable;   // "QB34.ini" in the working directory, model 34
    static const char* const trace_home_variable; // "/home/quillbox/"
    static const char* const trace_attribute_variable; // the driver's sysfs attribute

    std::string qb31_ini;
    std::string qb33_ini;
    std::string qb34_ini;
    // Always ends with "/".
    std::string trace_home;
    std::string trace_attribute;

    // The probe's own places.
    static probe_locations defaults();
    // The defaults with every place that the environment names replaced. A trace home without a
    // final "/" gets one.
    static probe_locations from_environment();
};
