#pragma once

// A script may declare one system thread as the only one allowed to call the library, with a list
// of operations that any thread may still call. Until a declaration, nothing is checked.

#include <string>
#include <vector>

namespace Scripting {

class Any;

// Called by every wrapper of a script-callable operation immediately before it enters the
// library, with the wrapper's signature text ("Class::Method(int) const"). Raises
// ThreadInvalidError when a thread is declared, the calling thread is another one and the
// operation's name (the text before the first "(") is not exempt.
void CheckCallingThread(const std::string& signature);
void CheckCallingThread(const char* signature);

// Makes the calling thread the checked one and the names (each cut at its first "(") the exempt
// set, replacing any earlier declaration.
void DeclareCallingThread(const std::vector<std::string>& exempt);

// The script function: the argument is a list of texts (a single text counts as one).
void SetCallingThread(const Any& exempt);

} // namespace Scripting
