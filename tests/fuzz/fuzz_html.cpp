// SPDX-License-Identifier: GPL-3.0-or-later
// The About page's HTML reader: any bytes give a page, never a crash.
#include "platform/foundation/html_page.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    HtmlPage page = parseHtmlPage(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const HtmlBlock& b : page.blocks) (void)b.plainText();
    return 0;
}
