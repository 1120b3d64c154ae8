#include "korvasim/korva_codec.h"

KorvaCoDecPtr CreateKorvaCoDec(std::uint32_t) {
    // Building a variant's codec needs its encoding tables, which this library does not hold yet;
    // until then no processor type code, of the Korva family or another, has a codec.
    return nullptr;
}
