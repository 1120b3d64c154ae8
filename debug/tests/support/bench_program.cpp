#include "debug/tests/support/bench_program.h"

#include "objfile/obj_file_manager.h"
#include "symbols/symbol_table_maker.h"

namespace xq_test {

bench_program::bench_program(const std::string& path)
    : context(bench.thread, CObjFileManager::Create(symbols::TableMaker())) {
    request.path = path;
    request.flags = download_request::kSymbols;
    result = context.LoadProgramFile(request, errorText, progress);
}

} // namespace xq_test
