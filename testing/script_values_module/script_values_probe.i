// A test-only module built from the same value interface as _XQscript.
%module script_values_probe

%{
#include "testing/script_values_module/script_values_probe.h"
#include "testing/script_values_module/callbacks_probe.h"
%}

%include <std_string.i>
%include "scripting/script_values.i"
%include "scripting/python_runtime.i"
%include "testing/script_values_module/script_values_probe.h"
%include "testing/script_values_module/callbacks_probe.h"
