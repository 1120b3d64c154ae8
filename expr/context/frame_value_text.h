#pragma once

// Installs the expression context as the evaluator of the values that call-stack frame texts
// show (argument registers, parameters). Done when the library is loaded; calling it again
// changes nothing.
bool InstallFrameValueText();
