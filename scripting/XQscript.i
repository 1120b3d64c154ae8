// The scripting interface: the one description from which the Python and the Java glue of
// _XQscript are generated. Only script-facing classes and functions appear here.
%module XQscript

%{
#include "debug/facade/vorn.h"
#include "scripting/module_version.h"

// The access facade exists from the moment the module is loaded until the process exits.
static CVORN& xq_loaded_facade = CVORN::Global();
%}

%include <std_string.i>
%include "scripting/script_values.i"
%include "scripting/python_runtime.i"

%pragma(java) jniclasscode=%{
  static {
    // -Dxqscript.library=<path> names the library file; otherwise java.library.path is searched.
    String path = System.getProperty("xqscript.library");
    if (path != null) {
      System.load(path);
    } else {
      System.loadLibrary("_XQscript");
    }
  }
%}

%include "scripting/module_version.h"
%include "scripting/trace.i"
%include "scripting/mips_trigger.i"
%include "scripting/xq.i"
%include "scripting/xqtiny.i"
%include "scripting/xml.i"
