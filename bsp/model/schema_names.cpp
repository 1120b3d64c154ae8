#include "bsp/model/schema_names.h"

#include <utility>

namespace bsp {
namespace {

struct Registration {
    const char* name;
    std::int32_t number;
};

// In registration order: where a number has several names of the same length, the first one
// registered is the one an element is written under.
const Registration kRegistrations[] = {
    {"ioconfig", 6},
    {"Name", 19},
    {"N", 19},
    {"Description", 20},
    {"d", 20},
    {"Array", 44},
    {"ar", 44},
    {"Include", 43},
    {"inc", 43},
    {"Hex", 51},
    {"H", 51},
    {"Dec", 53},
    {"D", 53},
    {"Oct", 52},
    {"O", 52},
    {"Bin", 54},
    {"B", 54},
    {"BYTE", 47},
    {"sb", 47},
    {"WORD", 48},
    {"sw", 48},
    {"DWORD", 49},
    {"sd", 49},
    {"LONG", 49},
    {"sl", 49},
    {"QWORD", 50},
    {"sq", 50},
    {"BigEndian", 40},
    {"eb", 40},
    {"LittleEndian", 41},
    {"el", 41},
    {"DefaultEndian", 42},
    {"ed", 42},
    {"ProcessorLink", 1},
    {"pl", 1},
    {"src", 21},
    {"Processor", 0},
    {"p", 0},
    {"mb", 7},
    {"Module", 2},
    {"m", 2},
    {"Group", 2},
    {"g", 2},
    {"Reg", 3},
    {"r", 3},
    {"Start", 23},
    {"s", 23},
    {"End", 22},
    {"en", 22},
    {"Format", 4},
    {"f", 4},
    {"DefaultValue", 35},
    {"dv", 35},
    {"FormatMask", 32},
    {"fm", 32},
    {"ShiftL", 33},
    {"ls", 33},
    {"ShiftR", 34},
    {"rs", 34},
    {"ReadOnly", 24},
    {"ro", 24},
    {"WriteOnly", 25},
    {"wo", 25},
    {"ReadWrite", 26},
    {"rw", 26},
    {"ReadOnce", 27},
    {"roc", 27},
    {"WriteOnce", 28},
    {"woc", 28},
    {"Read_Mask", 29},
    {"rm", 29},
    {"Write_AND_Mask", 30},
    {"wam", 30},
    {"Write_OR_Mask", 31},
    {"wom", 31},
    {"Bit", 4},
    {"b", 4},
    {"n", 36},
    {"True", 37},
    {"T", 37},
    {"False", 38},
    {"F", 38},
    {"Value", 5},
    {"v", 5},
    {"x", 39},
    {"acr", 59},
    {"mt", 9},
    {"dynamic", 55},
    {"static", 56},
    {"cacheable", 57},
    {"shared", 8},
    {"mtv", 60},
    {"mtn", 61},
    {"Board", 10},
    {"SoC", 11},
    {"SoCLink", 12},
    {"User", 13},
    {"CoreInfo", 14},
    {"XQConfiguration", 15},
    {"Taps", 69},
    {"settings", 16},
    {"setting", 17},
    {"timings", 58},
    {"FormatBools", 73},
    {"bl", 73},
    {"Access", 72},
    {"a", 72},
    {"JTagPosition", 62},
    {"IRLength", 63},
    {"JtagID", 64},
    {"J_ZEL_ATTEN", 65},
    {"TapType", 66},
    {"J_ZEL_STATUS", 67},
    {"J_ZEL_CONTROL", 68},
    {"CoreID", 18},
    {"CoreIDValue", 71},
};

} // namespace

std::shared_ptr<xml::NodeNameIdMap> CreateSchemaNameMap() {
    std::shared_ptr<xml::NodeNameIdMap> names = xml::NodeNameIdMap::Create();
    for (const Registration& registration : kRegistrations) {
        names->registerName(registration.name, registration.number);
    }
    return names;
}

const xml::NodeNameIdMap& SchemaNameMap() {
    static const std::shared_ptr<xml::NodeNameIdMap> names = CreateSchemaNameMap();
    return *names;
}

} // namespace bsp
