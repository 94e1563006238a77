// SPDX-License-Identifier: GPL-3.0-or-later
// The About page's reader on 1 MB hostile pages: runs of '&' (each once looked
// to the end of the page for its ';'), runs of '<', tags nested thousands
// deep, a script full of '<' and '&', a long link over long text, and all of
// them mixed. Each page should read in well under 50 ms; a reader that goes
// quadratic again takes seconds here.
//   html_page_bench [--benchmark_filter=ampersands]
#include "platform/foundation/html_page.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr size_t kPageBytes = 1 << 20;

std::string repeated(const std::string& piece, size_t bytes = kPageBytes) {
    std::string page;
    page.reserve(bytes + piece.size());
    while (page.size() < bytes) page += piece;
    return page;
}

std::string hostilePage(int kind) {
    switch (kind) {
    case 0: return repeated("&");
    case 1: return repeated("<< <1 a<");
    case 2: return repeated("<ul><li><b><i><a href=\"#x\">x");
    case 3: return "<script>" + repeated("if (a<b && c>d) s = '</p>&amp;'; ") + "</script>";
    case 4: return "<a href=\"" + repeated("h", kPageBytes / 2) + "\">" + repeated("t ", kPageBytes / 2) + "</a>";
    default: return repeated("&&& <<< <b><ul><li>&eacute;&#x2713; <script>a<b</script><!--x--> &nosuch ");
    }
}

const char* const kNames[] = {"ampersands", "angles", "nested tags", "script", "long link", "mixed"};

void BM_parseHostilePage(benchmark::State& state) {
    const std::string page = hostilePage(static_cast<int>(state.range(0)));
    state.SetLabel(kNames[state.range(0)]);
    for (auto _ : state) benchmark::DoNotOptimize(parseHtmlPage(page));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_parseHostilePage)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

}   // namespace

BENCHMARK_MAIN();
