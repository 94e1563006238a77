// SPDX-License-Identifier: GPL-3.0-or-later
// The About page's HTML reader: any bytes give a page, never a crash.
#include "platform/foundation/html_page.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// The bundle's page is about 12 KB: inputs up to 16 KB hold it whole and keep
// the fuzzer at thousands of runs a second, where pages near the reader's
// 1 MB limit gave a few. The 1 MB hostile pages are the replay's.
char maxLen[] = "-max_len=16384";

}   // namespace

// libFuzzer reads its flags after this: a -max_len of the caller's own wins.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    for (int i = 1; i < *argc; ++i)
        if (std::strncmp((*argv)[i], "-max_len=", 9) == 0) return 0;
    static std::vector<char*> withMaxLen;
    withMaxLen.assign(*argv, *argv + *argc);
    withMaxLen.insert(withMaxLen.begin() + 1, maxLen);
    withMaxLen.push_back(nullptr);
    ++*argc;
    *argv = withMaxLen.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    HtmlPage page = parseHtmlPage(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const HtmlBlock& b : page.blocks) (void)b.plainText();
    return 0;
}
