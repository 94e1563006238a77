// SPDX-License-Identifier: GPL-3.0-or-later
// The HTML subset of the About page and the file URLs the web view loads.
#include "platform/foundation/html_page.h"
#include "platform/foundation/url.h"

#include <gtest/gtest.h>

// The page's text, every block's after the other.
static std::string pageText(const std::string& html) {
    // Joins every block's plain text with nothing between them, so block boundaries vanish from
    // the compared string.
    std::string all;
    for (const HtmlBlock& b : parseHtmlPage(html).blocks) all += b.plainText();
    return all;
}

// The page tests title spacing, skipping of the head's style, of comments and of scripts,
// entities, nested bold and italic, links, a line break and nested lists.
TEST(HtmlPage, BlocksRunsAndTitle) {
    HtmlPage page = parseHtmlPage(R"(<!DOCTYPE html><html><head><title> About
 Softlune </title><style>p { color: red }</style></head><body>
<!-- a comment <p>not shown</p> -->
<h1>Soft&shy;lune</h1>
<p>One   <b>bold <i>both</i></b>
 and <a href="https://example.org/?a=1&amp;b=2">a link</a>
 <a href="#n">next</a> <br>Next line</p>
<ul><li>first</li><li>second<ol><li>one</li><li>two</li></ol></li></ul>
<h2>Tail &amp; &copy; &#8212; &#x2713; &bogus;</h2>
<script>var x = "<p>hidden</p>";</script>
</body></html>)");
    // The spaces around the title and the line break inside it collapse to single spaces and are
    // trimmed at the ends.
    EXPECT_EQ(page.title, "About Softlune");
    // Seven blocks: the h1, the paragraph, four list items and the h2. The style, script and
    // comment give none.
    ASSERT_EQ(page.blocks.size(), 7u);

    EXPECT_EQ(page.blocks[0].kind, HtmlBlockKind::Heading);
    EXPECT_EQ(page.blocks[0].level, 1);
    EXPECT_EQ(page.blocks[0].plainText(), "Soft\u00ADlune") << "a soft hyphen, shown only at a break";

    const HtmlBlock& p = page.blocks[1];
    EXPECT_EQ(p.kind, HtmlBlockKind::Paragraph);
    // Runs of whitespace, including line breaks in the source, collapse to one space. The br
    // becomes "\n", and the space before it is dropped.
    EXPECT_EQ(p.plainText(), "One bold both and a link next\nNext line");
    ASSERT_GE(p.runs.size(), 5u);
    // A new run starts at each change of bold, italic or link. Here they are "One " plain, "bold "
    // bold, "both" bold and italic, then a plain run, then "a link" with its href.
    EXPECT_EQ(p.runs[0].text, "One ");
    EXPECT_TRUE(p.runs[1].bold);
    EXPECT_FALSE(p.runs[1].italic);
    EXPECT_TRUE(p.runs[2].bold && p.runs[2].italic);
    EXPECT_EQ(p.runs[4].text, "a link");
    // The &amp; inside the attribute is decoded.
    EXPECT_EQ(p.runs[4].href, "https://example.org/?a=1&b=2");
    ASSERT_GE(p.runs.size(), 7u);
    EXPECT_EQ(p.runs[5].text, " ") << "the space between two links is part of neither";
    EXPECT_EQ(p.runs[6].text, "next");

    struct Item {
        const char* text;
        int level;
        bool ordered;
        int number;
    };
    // Level counts list nesting. Ordered and number come from the innermost list, and numbering
    // starts again at 1 in the nested ol.
    const Item kItems[] = {{"first", 1, false, 1}, {"second", 1, false, 2}, {"one", 2, true, 1}, {"two", 2, true, 2}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(kItems[i].text);
        const HtmlBlock& b = page.blocks[2 + i];
        EXPECT_EQ(b.kind, HtmlBlockKind::ListItem);
        EXPECT_EQ(b.plainText(), kItems[i].text);
        EXPECT_EQ(b.level, kItems[i].level);
        EXPECT_EQ(b.ordered, kItems[i].ordered);
        EXPECT_EQ(b.number, kItems[i].number);
    }
    // Named, decimal and hexadecimal entities are decoded, while the unknown &bogus; is kept as
    // written.
    EXPECT_EQ(page.blocks[6].plainText(), "Tail & © — ✓ &bogus;");
}

// Broken markup keeps any text outside a finished tag. An unfinished tag, comment or quoted
// attribute takes the rest of the input. A < followed by a space or a digit stays as text. An
// out-of-range or NUL character reference becomes U+FFFD, which is EF BF BD in UTF-8.
TEST(HtmlPage, MalformedMarkupKeepsWhatCanBeRead) {
    struct Case {
        const char* name;
        const char* html;
        std::string text;
    };
    const Case kCases[] = {
        {"empty", "", ""},
        {"text only", "plain  text", "plain text"},
        {"lone angle", "a < b and c<3", "a < b and c<3"},
        {"unclosed tag", "<p>cut <b", "cut"},
        {"unclosed comment", "before<!-- never ends", "before"},
        {"unclosed quote", "<a href=\"x>y</a>", ""},
        {"stray closers", "</b></i></ul></li>text", "text"},
        {"huge number", "&#99999999999;", "\xEF\xBF\xBD"},
        {"nul entity", "&#0;", "\xEF\xBF\xBD"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pageText(c.html), c.text);
    }
}

TEST(HtmlPage, EntitiesRawTextAndListEnds) {
    struct Case {
        const char* name;
        std::string html;
        std::string text;
    };
    // Forty characters put the semicolon beyond where the entity scanner looks, so the ampersand
    // stays literal.
    const std::string far(40, 'x');
    const Case kCases[] = {
        {"Latin-1", "caf&eacute; &Eacute;t&eacute; &ccedil;a &yuml;", "café Été ça ÿ"},
        {"typography", "&euro;5 &bdquo;x&ldquo; &dagger; &permil; &thinsp;", "€5 „x“ † ‰ \u2009"},
        {"Greek and symbols", "&alpha;&Omega; &le; &infin; &rArr; &hearts;", "αΩ ≤ ∞ ⇒ ♥"},
        {"names are case-sensitive", "&EACUTE; &Amp;", "&EACUTE; &Amp;"},
        {"no semicolon", "AT&T and &eacute", "AT&T and &eacute"},
        {"semicolon out of reach", "&" + far + ";", "&" + far + ";"},
        {"a run of ampersands", "&&&&&amp;&&", "&&&&&&&"},
        {"lt in a script", "<p>a</p><script>if (a<b && c>d) x = '<p>no</p>';</script><p>b</p>", "ab"},
        {"closing tag in any case", "a<STYLE>p < q {}</Style >b", "ab"},
        {"a longer name closes nothing", "a<script>x</scripts>y</script>b", "ab"},
        {"unclosed script", "a<script>if (a<b) <p>rest", "a"},
        {"closer alone", "a</script>b", "ab"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pageText(c.html), c.text);
    }

    // The gap after a block follows the element that ends: only the outermost list's last item ends a list.
    HtmlPage page = parseHtmlPage("<ul><li>a</li><li>b<ol><li>c</li></ol></li></ul><p>d</p><ol><li>e</ol>f");
    ASSERT_EQ(page.blocks.size(), 6u);
    // c is the last block before the outer ul closes, so it ends a list. b is followed by a nested
    // list, not by an end. e's ol closes right after it, while d and the bare text f are not list
    // items.
    const bool kEnds[] = {false, false, true, false, true, false};
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(page.blocks[i].plainText());
        EXPECT_EQ(page.blocks[i].endsList, kEnds[i]);
    }

    // Links told apart without comparing their text: the same link again joins its run, another does not.
    page = parseHtmlPage("<a href=x>a</a><a href=x>b</a> <a href=y>c</a>");
    ASSERT_EQ(page.blocks.size(), 1u);
    const auto& runs = page.blocks[0].runs;
    // The two links to x merge into one run "ab". The space between the links is a run with no
    // href, and the link to y gets its own run.
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].text, "ab");
    EXPECT_EQ(runs[0].href, "x");
    EXPECT_EQ(runs[1].text, " ");
    EXPECT_EQ(runs[1].href, "");
    EXPECT_EQ(runs[2].href, "y");
}

// Spaces and UTF-8 bytes are percent-encoded (ü is C3 BC). Decoding drops the fragment, accepts
// the host localhost, and refuses other schemes and an encoded NUL. A scheme must start with a
// letter and may contain +.
TEST(Url, FileUrlsAndLinks) {
    EXPECT_EQ(fileURLWithPath("/tmp/a b/ü.html"), "file:///tmp/a%20b/%C3%BC.html");
    EXPECT_EQ(pathFromFileURL("file:///tmp/a%20b/%C3%BC.html#top"), "/tmp/a b/ü.html");
    EXPECT_EQ(pathFromFileURL("file://localhost/x"), "/x");
    EXPECT_FALSE(pathFromFileURL("https://example.org/x"));
    EXPECT_FALSE(pathFromFileURL("file:///a%00b")) << "a NUL would cut the path short";
    EXPECT_EQ(urlScheme("mailto:x@y"), "mailto");
    EXPECT_FALSE(urlScheme("page.html"));
    EXPECT_FALSE(urlScheme("1ab:x"));
    EXPECT_EQ(urlScheme("svn+ssh://h/x"), "svn+ssh");

    // A relative name replaces the base's last path segment, and a fragment alone is appended to
    // the whole base. An absolute path keeps the scheme and host, and a full URL comes back
    // unchanged.
    const std::string base = "file:///bundle/AboutHTML/index.html";
    EXPECT_EQ(resolveURL(base, "licence.html"), "file:///bundle/AboutHTML/licence.html");
    EXPECT_EQ(resolveURL(base, "#top"), base + "#top");
    EXPECT_EQ(resolveURL(base, "/etc/x"), "file:///etc/x");
    EXPECT_EQ(resolveURL(base, "https://opencv.org/"), "https://opencv.org/");
    // On https the host a.org is kept, and the base's /b/c path is dropped.
    EXPECT_EQ(resolveURL("https://a.org/b/c", "/d"), "https://a.org/d");
}
