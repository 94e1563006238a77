// SPDX-License-Identifier: GPL-3.0-or-later
// The About page names every library the programs load, each with its licence:
// ldd on the built editor, command line and codec module gives the libraries,
// and each one's file name (without ".so…" and a version after a dash) must
// stand among the library names the page's licence list gives in brackets.
#include "platform/foundation/html_page.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// Loaded by no file, or only in a sanitised build: nothing the installed programs ship with.
bool notShipped(const std::string& name) {
    for (const char* prefix : {"linux-vdso", "libasan", "libubsan", "liblsan", "libtsan"})
        if (name.rfind(prefix, 0) == 0) return true;
    return false;
}

struct Loaded {
    std::vector<std::string> names;   // file names, "libpng16.so.16"
    std::vector<std::string> missing; // what ldd could not find
};

Loaded librariesOf(const std::string& binary) {
    Loaded out;
    std::string command = "ldd '" + binary + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char line[4096];
    // "\tlibpng16.so.16 => /lib/…/libpng16.so.16 (0x…)" or "\t/lib64/ld-linux-x86-64.so.2 (0x…)".
    const std::regex linked(R"(^\s*(\S+)\s+=>\s+(.*?)\s*(\(0x[0-9a-f]+\))?\s*$)");
    const std::regex loader(R"(^\s*(/\S+)\s+\(0x[0-9a-f]+\)\s*$)");
    while (fgets(line, sizeof line, pipe)) {
        std::string text(line);
        std::smatch m;
        if (std::regex_match(text, m, linked)) {
            if (m[2].str() == "not found") out.missing.push_back(m[1]);
            else out.names.push_back(m[1]);
        } else if (std::regex_match(text, m, loader)) {
            std::string path = m[1];
            out.names.push_back(path.substr(path.rfind('/') + 1));
        }
    }
    pclose(pipe);
    return out;
}

// "libgdk_pixbuf-2.0.so.0" → "libgdk_pixbuf-2.0" and "libgdk_pixbuf".
std::vector<std::string> namesFor(const std::string& file) {
    std::string stem = file.substr(0, file.find(".so"));
    std::vector<std::string> names = {stem};
    std::smatch m;
    if (std::regex_match(stem, m, std::regex(R"((.+)-[0-9][0-9._]*)"))) names.push_back(m[1]);
    return names;
}

struct LicenceList {
    std::set<std::string> libraries;   // the names in brackets
    std::vector<std::string> itemsWithoutLicence;
    std::string paragraphs;
};

LicenceList readAboutPage() {
    LicenceList list;
    HtmlPage page = parseHtmlPage(readWholeFile(sourcePath("resources/AboutHTML/index.html")));
    bool inLicences = false;
    for (const HtmlBlock& b : page.blocks) {
        std::string text = b.plainText();
        if (b.kind == HtmlBlockKind::Heading) inLicences = text == "Licences";
        if (!inLicences) continue;
        if (b.kind == HtmlBlockKind::Paragraph) list.paragraphs += text + "\n";
        if (b.kind != HtmlBlockKind::ListItem) continue;
        size_t colon = text.rfind(": ");
        if (colon == std::string::npos || text.find_first_not_of(" .", colon + 2) == std::string::npos)
            list.itemsWithoutLicence.push_back(text);
        size_t open = text.find(" (");
        size_t close = open == std::string::npos ? open : text.find(')', open);
        if (open == std::string::npos || close == std::string::npos || close > colon) continue;
        std::string inside = text.substr(open + 2, close - open - 2);
        for (size_t at = 0; at <= inside.size();) {
            size_t comma = inside.find(", ", at);
            list.libraries.insert(inside.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
            if (comma == std::string::npos) break;
            at = comma + 2;
        }
    }
    return list;
}

}  // namespace

TEST(AboutLicences, EveryLoadedLibraryIsNamedWithItsLicence) {
    LicenceList list = readAboutPage();
    EXPECT_TRUE(list.itemsWithoutLicence.empty()) << "items without a licence: " << list.itemsWithoutLicence.front();
    EXPECT_NE(list.paragraphs.find("Softlune is free software under the GNU General Public License, version 3 or later "
                                   "(GPL-3.0-or-later)"),
              std::string::npos)
        << list.paragraphs;
    ASSERT_GT(list.libraries.size(), 20u) << "the page's list was not read";

    for (const char* binary : {SOFTLUNE_PROGRAM, SOFTLUNE_RENDER_PROGRAM, SOFTLUNE_CODECS_MODULE}) {
        SCOPED_TRACE(binary);
        Loaded loaded = librariesOf(binary);
        EXPECT_TRUE(loaded.missing.empty()) << "ldd finds no " << loaded.missing.front();
        ASSERT_GT(loaded.names.size(), 3u) << "ldd gave no libraries";
        std::vector<std::string> unnamed;
        for (const std::string& file : loaded.names) {
            if (notShipped(file)) continue;
            bool named = false;
            for (const std::string& name : namesFor(file)) named = named || list.libraries.count(name);
            if (!named) unnamed.push_back(file);
        }
        std::string all;
        for (const std::string& u : unnamed) all += " " + u;
        EXPECT_TRUE(unnamed.empty()) << "libraries the About page does not name:" << all;
    }
}
