#include "probe_server/probe/probe_locations.h"

#include <cstdlib>

const char* const probe_locations::qb31_ini_variable = "XQ_SIM_QB31_INI";
const char* const probe_locations::qb33_ini_variable = "XQ_SIM_QB33_INI";
const char* const probe_locations::qb34_ini_variable = "XQ_SIM_QB34_INI";
const char* const probe_locations::trace_home_variable = "XQ_SIM_TRACE_HOME";
const char* const probe_locations::trace_attribute_variable = "XQ_SIM_TRACE_ATTRIBUTE";

namespace {

void replace_from_environment(std::string& place, const char* variable) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') {
        place = value;
    }
}

} // namespace

probe_locations probe_locations::defaults() {
    probe_locations l;
    l.qb31_ini = "/var/QB31.ini";
    l.qb33_ini = "/root/QB33.ini";
    l.qb34_ini = "QB34.ini";
    l.trace_home = "/home/quillbox/";
    l.trace_attribute = "/sys/class/misc/qb34buf/qb34_trace_file";
    return l;
}

probe_locations probe_locations::from_environment() {
    probe_locations l = defaults();
    replace_from_environment(l.qb31_ini, qb31_ini_variable);
    replace_from_environment(l.qb33_ini, qb33_ini_variable);
    replace_from_environment(l.qb34_ini, qb34_ini_variable);
    replace_from_environment(l.trace_home, trace_home_variable);
    replace_from_environment(l.trace_attribute, trace_attribute_variable);
    if (l.trace_home.back() != '/') {
        l.trace_home += '/';
    }
    return l;
}
