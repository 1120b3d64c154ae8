#pragma once

// Installs the expression context as the evaluator of the breakpoints' texts (locations,
// conditions, log texts). Done when the library is loaded; calling it again changes nothing.
bool InstallBreakpointExpressions();
