// SPDX-License-Identifier: GPL-3.0-or-later
// TextToInt on any bytes, against the plain reference written from its rules.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "TextToIntReference.hpp"
#include "panel/TextToInt.hpp"

// Converts the same bytes with TextToInt and with the reference, and aborts when the value or the
// whole-number flag differs, so the value left by a failed conversion is compared too.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built with an explicit length, so zero bytes inside the input are part of the text.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const quendal::ui::TextToIntResult actual = quendal::ui::TextToInt(text);
    const quendal::reliability::ReferenceResult expected =
        quendal::reliability::ReferenceTextToInt(text);
    if (actual.value != expected.value || actual.wholeTextIsNumber != expected.whole) {
        std::fprintf(stderr, "TextToInt gave %d (%s), the reference %d (%s)\n", actual.value,
                     actual.wholeTextIsNumber ? "whole" : "failed", expected.value,
                     expected.whole ? "whole" : "failed");
        std::abort();
    }
    return 0;
}
