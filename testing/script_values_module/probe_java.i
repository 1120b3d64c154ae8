// The Java side of script_values_probe: the same interface, in the package of the probe, with
// the functions only a Java caller needs.
%include "testing/script_values_module/script_values_probe.i"

%{
#include "testing/script_values_module/script_values_probe_java.h"
%}
%include "testing/script_values_module/script_values_probe_java.h"

%pragma(java) jniclasscode=%{
  static {
    System.loadLibrary("_script_values_probe");
  }
%}
