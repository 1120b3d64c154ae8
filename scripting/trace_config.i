// The trace configuration objects of a MIPS core: XQ.GetTraceSupport hands out an
// ITcbRevSupport, whose getters hand out the configuration interfaces of the core's trace
// revision; XQ.SetTraceConfig takes one of them back and stores its words on the core. The script
// owns every object it receives; the configuration objects of one support object share one copy
// of the words, which lives as long as any of them.

%{
#include "debug/trace/trace_config_words.h"
%}

#ifdef SWIGJAVA
// Enumerations travel as int constants, as in Python.
%include "enumtypeunsafe.swg"
%javaconst(1);
#endif

%ignore ITcbRevAll::GetWords;
%ignore InitialTraceConfigWords;
%ignore kTraceConfigWordCount;
%ignore trace_config::MakeTcbRevSupport;
%ignore TraceConfigWords;
%newobject Scripting::Handler::GetTraceSupport;
%newobject ITcbRevSupport::getIflowRev2;
%newobject ITcbRevSupport::getIflowRev3;
%newobject ITcbRevSupport::getTcbRev0;
%newobject ITcbRevSupport::getTcbRev1;
%newobject ITcbRevSupport::getTcbRev2;
%newobject ITcbRevSupport::getTcbRev3;
%newobject ITcbRevSupport::getTcbRev4;
%newobject ITcbRevSupport::getTcbRev5;
%newobject ITcbRevSupport::getTcbRev6;

%include "debug/trace/trace_config_words.h"

#ifdef SWIGJAVA
%javaconst(0);
#endif

// Python scripts also name the enumeration values at module level, class name first.
#ifdef SWIGPYTHON
%pythoncode %{
for _owner in (ITcbRevAll, ITcbRev0):
    for _name, _value in list(vars(_owner).items()):
        if _name.isupper() and isinstance(_value, int):
            globals()[_owner.__name__ + "_" + _name] = _value
del _owner, _name, _value
%}
#endif
