// SPDX-License-Identifier: GPL-3.0-or-later
// The About page names every library the programs load, each with its licence:
// ldd on the built editor, command line, codec modules and camera video module
// gives the libraries,
// and each one's file name (without ".so…" and a version after a dash) must
// stand among the library names the page's licence list gives in brackets.
#include "platform/foundation/html_page.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <sstream>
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
    std::vector<std::string> names;     // file names, "libpng16.so.16"
    std::vector<std::string> missing;   // what ldd could not find
};

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

Loaded librariesOf(const std::string& binary) {
    Loaded out;
    std::string command = "ldd '" + binary + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char line[4096];
    // "libpng16.so.16 => /lib/…/libpng16.so.16 (0x…)", "libfoo.so.1 => not found"
    // or "/lib64/ld-linux-x86-64.so.2 (0x…)".
    while (fgets(line, sizeof line, pipe)) {
        std::vector<std::string> w = words(line);
        if (w.size() >= 3 && w[1] == "=>") {
            if (w[2] == "not")
                out.missing.push_back(w[0]);
            else
                out.names.push_back(w[0]);
        } else if (w.size() == 2 && w[0].front() == '/' && w[1].rfind("(0x", 0) == 0) {
            out.names.push_back(w[0].substr(w[0].rfind('/') + 1));
        }
    }
    pclose(pipe);
    return out;
}

// "libgdk_pixbuf-2.0.so.0" → "libgdk_pixbuf-2.0" and "libgdk_pixbuf".
std::vector<std::string> namesFor(const std::string& file) {
    std::string stem = file.substr(0, file.find(".so"));
    std::vector<std::string> names = {stem};
    size_t dash = stem.rfind('-');
    if (dash != std::string::npos && dash + 1 < stem.size() &&
        stem.find_first_not_of("0123456789._", dash + 1) == std::string::npos &&
        std::isdigit(static_cast<unsigned char>(stem[dash + 1])))
        names.push_back(stem.substr(0, dash));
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

}   // namespace

TEST(AboutLicences, EveryLoadedLibraryIsNamedWithItsLicence) {
    LicenceList list = readAboutPage();
    EXPECT_TRUE(list.itemsWithoutLicence.empty()) << "items without a licence: " << list.itemsWithoutLicence.front();
    EXPECT_NE(list.paragraphs.find("Softlune is free software under the GNU General Public License, version 3 or later "
                                   "(GPL-3.0-or-later)"),
              std::string::npos)
        << list.paragraphs;
    ASSERT_GT(list.libraries.size(), 20u) << "the page's list was not read";

    for (const char* binary :
         {SOFTLUNE_PROGRAM, SOFTLUNE_RENDER_PROGRAM, SOFTLUNE_CODECS_MODULE, SOFTLUNE_VIDEO_MODULE}) {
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
