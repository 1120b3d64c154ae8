#pragma once

// Installs the expression context as the evaluator of the real-time kernel awareness's
// expressions. Done when the library is loaded; calling it again changes nothing.
bool InstallRtosExpressions();
