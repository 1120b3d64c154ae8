// Path texts as program files record them: split into path values, joined, appended, made
// relative and compared by their tails. Nothing may read past a text, and the results keep the
// promises callers rely on. The seeds dwarf_* are the source-file names of the ELF fixtures'
// line tables, each asked for as a user would give it (path_seeds.py writes them).

#include "fuzz/fuzz_input.h"

#include "library/path_tail_matching.h"
#include "library/path_value.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

void CheckTails(const path_util::Path& first, const path_util::Path& second, const char* what) {
    std::size_t position = 0;
    const int result = path_util::CompareTails(first, second, position);
    const std::size_t count = first.components.size();
    fuzz::check(result >= 0 && result <= 2, std::string(what) + ": result out of range");
    fuzz::check(position <= count, std::string(what) + ": position past the components");
    fuzz::check((result == path_util::kDifferentTails) == (position == count || count == 0) ||
                    result == path_util::kSamePath,
                std::string(what) + ": position disagrees with the result");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> parts = fuzz::split_at_zero(data, size);
    const std::string a = parts[0];
    const std::string b = parts.size() > 1 ? parts[1] : std::string();

    const path_util::Path first = path_util::SplitPath(a);
    const path_util::Path second = path_util::SplitPath(b);
    fuzz::check(path_util::SamePath(first, first), "a path differs from itself");

    path_util::JoinPath(first, '/');
    path_util::JoinPath(first, '\\');

    std::string root;
    path_util::SplitRoot(a, root);

    CheckTails(first, first, "itself");
    std::size_t position = 0;
    const int self = path_util::CompareTails(first, first, position);
    fuzz::check(self != path_util::kSharedTail, "a path shares only a tail with itself");
    CheckTails(first, second, "first against second");
    CheckTails(second, first, "second against first");

    path_util::Path appended = first;
    path_util::AppendPath(appended, second);
    for (bool allow_up : {false, true}) {
        path_util::Path relative = first;
        path_util::MakeRelative(relative, second, allow_up);
    }
    path_util::Path stripped = first;
    path_util::StripPrefix(stripped, second);
    path_util::DriveOf(first);
    path_util::HostOf(first);
    path_util::ShareOf(first);
    return 0;
}
