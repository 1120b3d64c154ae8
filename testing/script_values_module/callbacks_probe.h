#pragma once

// Test-only functions of script_values_probe that play a library operation handed script
// callbacks: each makes its adaptor from the script's object on the calling thread, does its work
// on a library thread, drops the adaptor there, and raises the error a callback parked, as the
// operations of the library do.

#include "scripting/values/any.h"

#include <string>

namespace script_values_probe {

// Logs each (level, channel, text) of the messages through the logger made from the value
// (messages below the logger's level are not passed on); answers the logger's level afterwards.
int LogOnWorker(const Scripting::Any& logger, const Scripting::Any& messages);
// The logger's level when made, after the callable ran on a library thread, and after a flush.
Scripting::Any LevelsAroundFlush(const Scripting::Any& logger, const Scripting::Any& change);

// Progress kinds of RunProgress.
enum ProgressKind { plain_progress = 0, binary_progress = 1, binary_from_plain_progress = 2 };
// Does up to `steps` steps while the progress lets the work go on: each reports its percentage
// (and its binary percentage), then logs "step <n>" at level 20; answers the steps done.
int RunProgress(const Scripting::Any& progress, int steps, int kind);
// Logs each (level, channel, text) of the messages through the progress made from the value.
void LogToProgress(const Scripting::Any& progress, const Scripting::Any& messages);

// Writes each text of the list through the writer made from the value.
void WriteOnWorker(const Scripting::Any& writer, const Scripting::Any& texts);
// Reads `size` at a time until the reader gives empty text; answers all that was read.
std::string ReadOnWorker(const Scripting::Any& reader, int size);

} // namespace script_values_probe
