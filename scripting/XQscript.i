// The scripting interface: the one description from which the Python and the Java glue of
// _XQscript are generated. Only script-facing classes and functions appear here.
%module XQscript

// Every wrapped function and method carries its signatures (one line per overload, with the
// parameters' names and types) as its docstring, so that help() shows what to pass.
%feature("autodoc", "1");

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

#ifdef SWIGJAVA
// The module's exception classes, nested in the module class (XQscript.Error and the classes
// under it) with the bases they have in Python; the library's failures are thrown as them.
%define XQ_JAVA_EXCEPTION_CLASS(Name, Base)
%pragma(java) modulecode=%{
  /** The script exception Name; its text is the one a Python script sees. */
  public static class Name extends Base {
    private static final long serialVersionUID = 1L;

    public Name(String message) {
      super(message);
    }
  }
%}
%enddef
%define XQ_ROOT_CLASS(Name) XQ_JAVA_EXCEPTION_CLASS(Name, RuntimeException) %enddef
%define XQ_SCRIPT_CLASS(Name, Base) XQ_JAVA_EXCEPTION_CLASS(Name, Base) %enddef
%define XQ_PROTOCOL_CLASS(Name, Base, Category, Code) XQ_JAVA_EXCEPTION_CLASS(Name, Base) %enddef
%include "scripting/values/exception_classes.def"
#endif

%include "scripting/module_version.h"
%include "scripting/trace.i"
%include "scripting/mips_trigger.i"
%include "scripting/trace_config.i"
%include "scripting/program_file.i"
%include "scripting/xq.i"
%include "scripting/xqtiny.i"
%include "scripting/xml.i"
