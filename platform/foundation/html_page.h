// SPDX-License-Identifier: GPL-3.0-or-later
// A small subset of HTML, read into blocks of styled runs: headings h1 to h6,
// paragraphs (p, div, br), lists (ul, ol, li, nested), bold (b, strong),
// italic (i, em), links (a href) and the page's title. Other tags are dropped
// with their content kept; script and style are raw text up to their closing
// tag and dropped whole. The HTML 4 named entities (Latin-1, typography, Greek,
// symbols) and numeric ones are decoded, and white space collapses as a
// browser collapses it. Malformed markup never fails: what can be read is
// kept, in time linear in the page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct HtmlRun {
    std::string text;
    bool bold = false;
    bool italic = false;
    std::string href;   // empty outside a link
};

enum class HtmlBlockKind { Paragraph, Heading, ListItem };

struct HtmlBlock {
    HtmlBlockKind kind = HtmlBlockKind::Paragraph;
    int level = 0;           // heading 1…6; list depth from 1
    bool ordered = false;    // a numbered list item
    int number = 0;          // its number
    bool endsList = false;   // the last item of an outermost list: what follows is a paragraph's gap away
    std::vector<HtmlRun> runs;

    std::string plainText() const;
};

struct HtmlPage {
    std::string title;
    std::vector<HtmlBlock> blocks;
};

HtmlPage parseHtmlPage(std::string_view html);
