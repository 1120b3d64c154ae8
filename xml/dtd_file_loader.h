#pragma once

// Where the automatic validator finds the DTD that a DOCTYPE names by a system path.

#include <string>
#include <vector>

#include "xml/validator.h"

namespace xml {

// A loader that looks for the path in each directory in turn, then in the working directory (an
// absolute path stands for itself there), and gives the whole file. A path found nowhere, or a
// file that does not open, gives the empty text, which no DTD accepts. A public identifier is
// refused with BadDocument. The validator's default loader searches no directories.
Validator::FileLoader DTDFileLoader(std::vector<std::string> directories = {});

} // namespace xml
