// ProgramFile and ProgramInfo: a program file read from disk by load_program, or the one a
// target holds (XQ.GetProgramFile), with its entry point, debug-information presence, warnings
// and information record. The script owns every ProgramFile it is handed.

%{
#include "objfile/program_file_factory.h"
#include "symbols/program_file/program_file.h"

// XQ.GetProgramFile makes its objects through the program-file view from the module's start.
static const bool xq_program_file_maker_installed =
    (SetProgramFileMaker(&program_file::MakeProgramFileOf), true);
%}

%nodefaultctor ProgramFile;
%nodefaultctor ProgramInfo;
%newobject program_file::load_program;
%immutable ProgramInfo::address;
%immutable ProgramInfo::kind;
%immutable ProgramInfo::abi;
%immutable ProgramInfo::endian;
%immutable ProgramInfo::cpu;
%immutable ProgramInfo::architecture_ase;
%immutable ProgramInfo::entry_point;
%immutable ProgramInfo::has_debug_information;
%immutable ProgramInfo::segment_virtual_physical_addresses_differ;
#ifdef SWIGPYTHON
%rename(__str__) ProgramInfo::Text;
#else
%rename(toString) ProgramInfo::Text;
#endif

class ProgramInfo {
public:
    std::string address;
    std::string kind;
    std::string abi;
    std::string endian;
    std::string cpu;
    std::string architecture_ase;
    std::string entry_point;
    bool has_debug_information;
    bool segment_virtual_physical_addresses_differ;
    std::string Text() const;
};

class ProgramFile {
public:
    virtual ~ProgramFile();
    void load_symbols(const Scripting::Any& progress = Scripting::Any());
    ProgramInfo program_info();
    unsigned long long entry_point();
    bool has_debug_info();
    Scripting::Any warnings();
};

namespace program_file {
ProgramFile* load_program(const std::string& name, bool load_symbols = true,
                          const Scripting::Any& progress = Scripting::Any(), int address_mode = 0);
ProgramInfo program_info(const std::string& name);
}
