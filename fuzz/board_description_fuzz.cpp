// Board description files: any text, loaded as a description. A text is either refused with a
// load error or gives a tree; a tree with boards converts to a legacy board table or is refused
// with a load error. The loader never throws anything else, whatever the names, values and
// nesting of the elements.

#include "fuzz/fuzz_input.h"

#include "bsp/loader/document_loader.h"
#include "bsp/loader/legacy_table_from_board.h"
#include "bsp/model/errors.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    boost::shared_ptr<bsp::Doc> doc;
    try {
        doc = bsp::LoadDocumentText(text, "fuzz.xml", bsp::default_document_kind);
    } catch (const bsp::LoadError&) {
        return 0;
    }
    fuzz::check(doc != nullptr, "a load gave no document");
    zel::null_progress quiet;
    for (const bsp::Board& board : bsp::ChildrenOfType<bsp::Board>(*doc)) {
        try {
            bsp::LegacyTableFromBoard(board, quiet);
        } catch (const bsp::LoadError&) {
        }
    }
    return 0;
}
