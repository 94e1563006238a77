// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/foundation/html_page.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

namespace {

// Beyond this depth of lists, deeper items stand at this depth.
constexpr int kMaxListDepth = 16;

// Lowercases byte by byte through unsigned char, as std::tolower requires; tag and attribute names
// are compared in this form.
std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Zero, surrogates and values beyond U+10FFFF become U+FFFD. Otherwise one to four bytes are
// written: 0xE9 is below 0x800, so it gives 0xC0|(0xE9>>6) = 0xC3 and then 0x80|(0xE9&0x3F) =
// 0xA9.
void appendUtf8(std::string& out, uint32_t cp) {
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The HTML 4 entities (Latin-1, the typographic marks, Greek and the
// mathematical symbols) with their HTML5 values, sorted by name for a binary
// search; names are case-sensitive.
struct NamedEntity {
    std::string_view name;
    uint32_t codePoint;
};
constexpr NamedEntity kNamedEntities[] = {
    {"AElig", 0xC6},     {"Aacute", 0xC1},   {"Acirc", 0xC2},    {"Agrave", 0xC0},   {"Alpha", 0x391},
    {"Aring", 0xC5},     {"Atilde", 0xC3},   {"Auml", 0xC4},     {"Beta", 0x392},    {"Ccedil", 0xC7},
    {"Chi", 0x3A7},      {"Dagger", 0x2021}, {"Delta", 0x394},   {"ETH", 0xD0},      {"Eacute", 0xC9},
    {"Ecirc", 0xCA},     {"Egrave", 0xC8},   {"Epsilon", 0x395}, {"Eta", 0x397},     {"Euml", 0xCB},
    {"Gamma", 0x393},    {"Iacute", 0xCD},   {"Icirc", 0xCE},    {"Igrave", 0xCC},   {"Iota", 0x399},
    {"Iuml", 0xCF},      {"Kappa", 0x39A},   {"Lambda", 0x39B},  {"Mu", 0x39C},      {"Ntilde", 0xD1},
    {"Nu", 0x39D},       {"OElig", 0x152},   {"Oacute", 0xD3},   {"Ocirc", 0xD4},    {"Ograve", 0xD2},
    {"Omega", 0x3A9},    {"Omicron", 0x39F}, {"Oslash", 0xD8},   {"Otilde", 0xD5},   {"Ouml", 0xD6},
    {"Phi", 0x3A6},      {"Pi", 0x3A0},      {"Prime", 0x2033},  {"Psi", 0x3A8},     {"Rho", 0x3A1},
    {"Scaron", 0x160},   {"Sigma", 0x3A3},   {"THORN", 0xDE},    {"Tau", 0x3A4},     {"Theta", 0x398},
    {"Uacute", 0xDA},    {"Ucirc", 0xDB},    {"Ugrave", 0xD9},   {"Upsilon", 0x3A5}, {"Uuml", 0xDC},
    {"Xi", 0x39E},       {"Yacute", 0xDD},   {"Yuml", 0x178},    {"Zeta", 0x396},    {"aacute", 0xE1},
    {"acirc", 0xE2},     {"acute", 0xB4},    {"aelig", 0xE6},    {"agrave", 0xE0},   {"alefsym", 0x2135},
    {"alpha", 0x3B1},    {"amp", 0x26},      {"and", 0x2227},    {"ang", 0x2220},    {"apos", 0x27},
    {"aring", 0xE5},     {"asymp", 0x2248},  {"atilde", 0xE3},   {"auml", 0xE4},     {"bdquo", 0x201E},
    {"beta", 0x3B2},     {"brvbar", 0xA6},   {"bull", 0x2022},   {"cap", 0x2229},    {"ccedil", 0xE7},
    {"cedil", 0xB8},     {"cent", 0xA2},     {"chi", 0x3C7},     {"circ", 0x2C6},    {"clubs", 0x2663},
    {"cong", 0x2245},    {"copy", 0xA9},     {"crarr", 0x21B5},  {"cup", 0x222A},    {"curren", 0xA4},
    {"dArr", 0x21D3},    {"dagger", 0x2020}, {"darr", 0x2193},   {"deg", 0xB0},      {"delta", 0x3B4},
    {"diams", 0x2666},   {"divide", 0xF7},   {"eacute", 0xE9},   {"ecirc", 0xEA},    {"egrave", 0xE8},
    {"empty", 0x2205},   {"emsp", 0x2003},   {"ensp", 0x2002},   {"epsilon", 0x3B5}, {"equiv", 0x2261},
    {"eta", 0x3B7},      {"eth", 0xF0},      {"euml", 0xEB},     {"euro", 0x20AC},   {"exist", 0x2203},
    {"fnof", 0x192},     {"forall", 0x2200}, {"frac12", 0xBD},   {"frac14", 0xBC},   {"frac34", 0xBE},
    {"frasl", 0x2044},   {"gamma", 0x3B3},   {"ge", 0x2265},     {"gt", 0x3E},       {"hArr", 0x21D4},
    {"harr", 0x2194},    {"hearts", 0x2665}, {"hellip", 0x2026}, {"iacute", 0xED},   {"icirc", 0xEE},
    {"iexcl", 0xA1},     {"igrave", 0xEC},   {"image", 0x2111},  {"infin", 0x221E},  {"int", 0x222B},
    {"iota", 0x3B9},     {"iquest", 0xBF},   {"isin", 0x2208},   {"iuml", 0xEF},     {"kappa", 0x3BA},
    {"lArr", 0x21D0},    {"lambda", 0x3BB},  {"lang", 0x27E8},   {"laquo", 0xAB},    {"larr", 0x2190},
    {"lceil", 0x2308},   {"ldquo", 0x201C},  {"le", 0x2264},     {"lfloor", 0x230A}, {"lowast", 0x2217},
    {"loz", 0x25CA},     {"lrm", 0x200E},    {"lsaquo", 0x2039}, {"lsquo", 0x2018},  {"lt", 0x3C},
    {"macr", 0xAF},      {"mdash", 0x2014},  {"micro", 0xB5},    {"middot", 0xB7},   {"minus", 0x2212},
    {"mu", 0x3BC},       {"nabla", 0x2207},  {"nbsp", 0xA0},     {"ndash", 0x2013},  {"ne", 0x2260},
    {"ni", 0x220B},      {"not", 0xAC},      {"notin", 0x2209},  {"nsub", 0x2284},   {"ntilde", 0xF1},
    {"nu", 0x3BD},       {"oacute", 0xF3},   {"ocirc", 0xF4},    {"oelig", 0x153},   {"ograve", 0xF2},
    {"oline", 0x203E},   {"omega", 0x3C9},   {"omicron", 0x3BF}, {"oplus", 0x2295},  {"or", 0x2228},
    {"ordf", 0xAA},      {"ordm", 0xBA},     {"oslash", 0xF8},   {"otilde", 0xF5},   {"otimes", 0x2297},
    {"ouml", 0xF6},      {"para", 0xB6},     {"part", 0x2202},   {"permil", 0x2030}, {"perp", 0x22A5},
    {"phi", 0x3C6},      {"pi", 0x3C0},      {"piv", 0x3D6},     {"plusmn", 0xB1},   {"pound", 0xA3},
    {"prime", 0x2032},   {"prod", 0x220F},   {"prop", 0x221D},   {"psi", 0x3C8},     {"quot", 0x22},
    {"rArr", 0x21D2},    {"radic", 0x221A},  {"rang", 0x27E9},   {"raquo", 0xBB},    {"rarr", 0x2192},
    {"rceil", 0x2309},   {"rdquo", 0x201D},  {"real", 0x211C},   {"reg", 0xAE},      {"rfloor", 0x230B},
    {"rho", 0x3C1},      {"rlm", 0x200F},    {"rsaquo", 0x203A}, {"rsquo", 0x2019},  {"sbquo", 0x201A},
    {"scaron", 0x161},   {"sdot", 0x22C5},   {"sect", 0xA7},     {"shy", 0xAD},      {"sigma", 0x3C3},
    {"sigmaf", 0x3C2},   {"sim", 0x223C},    {"spades", 0x2660}, {"sub", 0x2282},    {"sube", 0x2286},
    {"sum", 0x2211},     {"sup", 0x2283},    {"sup1", 0xB9},     {"sup2", 0xB2},     {"sup3", 0xB3},
    {"supe", 0x2287},    {"szlig", 0xDF},    {"tau", 0x3C4},     {"there4", 0x2234}, {"theta", 0x3B8},
    {"thetasym", 0x3D1}, {"thinsp", 0x2009}, {"thorn", 0xFE},    {"tilde", 0x2DC},   {"times", 0xD7},
    {"trade", 0x2122},   {"uArr", 0x21D1},   {"uacute", 0xFA},   {"uarr", 0x2191},   {"ucirc", 0xFB},
    {"ugrave", 0xF9},    {"uml", 0xA8},      {"upsih", 0x3D2},   {"upsilon", 0x3C5}, {"uuml", 0xFC},
    {"weierp", 0x2118},  {"xi", 0x3BE},      {"yacute", 0xFD},   {"yen", 0xA5},      {"yuml", 0xFF},
    {"zeta", 0x3B6},     {"zwj", 0x200D},    {"zwnj", 0x200C},
};

// Demands strictly increasing names, so a duplicate fails as well as a misplaced name. The
// static_assert below runs this at compile time, and std::lower_bound in decodeEntity relies on
// it.
constexpr bool sortedByName(const NamedEntity* table, size_t count) {
    for (size_t k = 1; k < count; ++k)
        if (!(table[k - 1].name < table[k].name)) return false;
    return true;
}
static_assert(sortedByName(kNamedEntities, std::size(kNamedEntities)), "the entity table is searched in halves");

// The longest entity name has 31 characters, so a ';' farther on ends no
// entity: each '&' looks this far at most, and a run of them stays linear.
constexpr size_t kEntityReach = 32;

// The entity at s[i] ('&'), decoded into out; false when it is none we know.
bool decodeEntity(std::string_view s, size_t& i, std::string& out) {
    // Looks for ';' among the 33 characters from '&', so the name between them is at most 31 long:
    // "&amp;" gives the name "amp", with end on its ';'.
    size_t semicolon = s.substr(i, kEntityReach + 1).find(';');
    if (semicolon == std::string_view::npos) return false;
    size_t end = i + semicolon;
    std::string_view name = s.substr(i + 1, end - i - 1);
    if (name.empty()) return false;
    uint32_t cp = 0;
    // Numeric references: "&#65;" and "&#x41;" both give 65. Past U+10FFFF the value is held at
    // 0x110000, so more digits cannot overflow, and appendUtf8 then writes U+FFFD. "&#;" or a
    // stray non-digit makes no entity.
    if (name[0] == '#') {
        bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
        std::string_view digits = name.substr(hex ? 2 : 1);
        if (digits.empty()) return false;
        for (char c : digits) {
            int v = std::isdigit(static_cast<unsigned char>(c))           ? c - '0'
                    : hex && std::isxdigit(static_cast<unsigned char>(c)) ? std::tolower(c) - 'a' + 10
                                                                          : -1;
            if (v < 0) return false;
            cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(v);
            if (cp > 0x10FFFF) cp = 0x110000;
        }
    } else {
        // Named references need an exact, case-sensitive match, so "&AMP;" stays text.
        const NamedEntity* it = std::lower_bound(std::begin(kNamedEntities), std::end(kNamedEntities), name,
                                                 [](const NamedEntity& e, std::string_view n) { return e.name < n; });
        if (it == std::end(kNamedEntities) || it->name != name) return false;
        cp = it->codePoint;
    }
    appendUtf8(out, cp);
    // i is left on the ';', so the caller's next step passes it.
    i = end;
    return true;
}

// name is lowercased; href holds the href attribute with its entities decoded, empty when there is
// none.
struct Tag {
    std::string name;
    bool closing = false;
    std::string href;
};

// The tag starting at s[i] ('<'); i is left on its '>'. None for text that only looks like one.
std::optional<Tag> readTag(std::string_view s, size_t& i) {
    // A '/' right after '<' marks a closing tag. A letter must follow, so "a < b" or "<3" stays
    // text.
    size_t j = i + 1;
    Tag tag;
    if (j < s.size() && s[j] == '/') {
        tag.closing = true;
        ++j;
    }
    size_t nameStart = j;
    if (j >= s.size() || !std::isalpha(static_cast<unsigned char>(s[j]))) return std::nullopt;
    while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])))) ++j;
    if (j == nameStart) return std::nullopt;
    tag.name = lower(s.substr(nameStart, j - nameStart));
    // Attributes, with quoted values that may hold '>'.
    while (j < s.size() && s[j] != '>') {
        // Spaces, and the '/' in "<br/>", between attributes are skipped.
        if (std::isspace(static_cast<unsigned char>(s[j])) || s[j] == '/') {
            ++j;
            continue;
        }
        size_t a = j;
        while (j < s.size() && s[j] != '=' && s[j] != '>' && !std::isspace(static_cast<unsigned char>(s[j]))) ++j;
        std::string attr = lower(s.substr(a, j - a));
        while (j < s.size() && std::isspace(static_cast<unsigned char>(s[j]))) ++j;
        std::string value;
        if (j < s.size() && s[j] == '=') {
            ++j;
            while (j < s.size() && std::isspace(static_cast<unsigned char>(s[j]))) ++j;
            // A quoted value runs to the matching quote, and an unclosed quote takes the rest of
            // the page. An unquoted value ends at a space or '>'.
            if (j < s.size() && (s[j] == '"' || s[j] == '\'')) {
                char q = s[j++];
                size_t v = j;
                while (j < s.size() && s[j] != q) ++j;
                value = std::string(s.substr(v, j - v));
                if (j < s.size()) ++j;
            } else {
                size_t v = j;
                while (j < s.size() && s[j] != '>' && !std::isspace(static_cast<unsigned char>(s[j]))) ++j;
                value = std::string(s.substr(v, j - v));
            }
        }
        // Only href is kept, and the last one wins. "a&amp;b" becomes "a&b", while an '&' that
        // starts no entity stays as it is.
        if (attr == "href") {
            std::string decoded;
            for (size_t k = 0; k < value.size(); ++k)
                if (!(value[k] == '&' && decodeEntity(value, k, decoded))) decoded += value[k];
            tag.href = decoded;
        }
    }
    // Without a '>', i goes to the last character, so the caller's loop ends; s is not empty here,
    // since s[i] was '<'.
    i = j < s.size() ? j : s.size() - 1;
    return tag;
}

bool isRawTextElement(const std::string& name) { return name == "script" || name == "style"; }

// Where the raw text of a script or style element opened before `from` ends:
// at its closing tag ("</script", any case, then no further name character),
// else at the end of the page.
size_t rawTextEnd(std::string_view s, size_t from, const std::string& name) {
    // The name is compared against the lowercased page, so "</SCRIPT>" closes a script, but
    // "</scripts>" does not because a name character follows. The bounds test comes first, so
    // every character compared lies inside the page. The result is the '<' of the closing tag,
    // which the main loop then reads as a tag.
    for (size_t k = s.find('<', from); k != std::string_view::npos; k = s.find('<', k + 1)) {
        size_t after = k + 2 + name.size();
        if (after > s.size() || s[k + 1] != '/') continue;
        bool same = true;
        for (size_t n = 0; n < name.size() && same; ++n)
            same = std::tolower(static_cast<unsigned char>(s[k + 2 + n])) == name[n];
        if (same && (after == s.size() || !std::isalnum(static_cast<unsigned char>(s[after])))) return k;
    }
    return s.size();
}

// Turns the calls of parseHtmlPage, in page order, into page. text and literal add words to the
// open block; tag opens or ends blocks and changes style or link; finish must come last to keep
// the open block.
class Builder {
public:
    HtmlPage page;

    // Inside a title the text is kept raw and collapsed when the title closes. Elsewhere each
    // stretch of space only sets pendingSpace_, which lasts across calls, and each word goes to
    // addText: "a", a line break and " b" give "a b".
    void text(std::string_view t) {
        if (inTitle_) {
            titleText_.append(t);
            return;
        }
        auto collapsible = [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f'; };
        for (size_t k = 0; k < t.size();) {
            if (collapsible(t[k])) {
                pendingSpace_ = true;
                ++k;
                continue;
            }
            size_t word = k;
            while (k < t.size() && !collapsible(t[k])) ++k;
            addText(t.substr(word, k - word));
        }
    }

    // Text that keeps its spaces (decoded entities; a no-break space is not collapsed).
    void literal(const std::string& t) {
        if (inTitle_) {
            titleText_ += t;
            return;
        }
        addText(t);
    }

    void tag(const Tag& t) {
        const std::string& n = t.name;
        // Their raw text never reaches the builder (parseHtmlPage).
        if (isRawTextElement(n)) return;
        // An opening title clears what was gathered and a closing one stores it collapsed; the
        // text between goes to titleText_, never to a block.
        if (n == "title") {
            if (!t.closing)
                titleText_.clear();
            else
                page.title = collapse(titleText_);
            inTitle_ = !t.closing;
            return;
        }
        // The bold and italic counts follow nesting and never drop below zero, so a stray closing
        // tag costs nothing: "</b><b>x" leaves x bold. An a tag without href sets no link.
        if (n == "b" || n == "strong")
            bold_ = std::max(0, bold_ + (t.closing ? -1 : 1));
        else if (n == "i" || n == "em")
            italic_ = std::max(0, italic_ + (t.closing ? -1 : 1));
        else if (n == "a")
            setHref(t.closing ? std::string() : t.href);
        else if (n.size() == 2 && n[0] == 'h' && n[1] >= '1' && n[1] <= '6') {
            // Headings stand alone: the open block ends, an opening h1 to h6 starts a block at
            // level 1 to 6, and after a closing one the next text opens a new paragraph.
            endBlock();
            if (!t.closing) startBlock(HtmlBlockKind::Heading, n[1] - '0');
        } else if (n == "p" || n == "div" || n == "body" || n == "html" || n == "head") {
            // Opening or closing, these end the open block; the next text starts a paragraph
            // through addText.
            endBlock();
        } else if (n == "br") {
            // A line ends without the space before its break.
            pendingSpace_ = false;
            // The break goes in as a literal line-break character, and only into an open block.
            // The next word then starts its line without a space.
            if (open_ && !current_.runs.empty() && !current_.runs.back().text.empty() &&
                current_.runs.back().text.back() == ' ')
                current_.runs.back().text.pop_back();
            if (open_) literal("\n");
        } else if (n == "ul" || n == "ol") {
            // Each ul or ol pushes a counter onto lists_, and each closing one pops it; a closing
            // tag with no list open is ignored.
            endBlock();
            if (!t.closing) {
                lists_.push_back({n == "ol", 0});
            } else if (!lists_.empty()) {
                lists_.pop_back();
                // What follows the outermost list is apart from it as from a paragraph.
                if (lists_.empty() && !page.blocks.empty() && page.blocks.back().kind == HtmlBlockKind::ListItem)
                    page.blocks.back().endsList = true;
            }
        } else if (n == "li") {
            // An opening li ends the item before it, so closing li tags are optional. Outside any
            // list it opens an unordered one that only a closing ul or ol removes. The level is
            // the list depth, capped at kMaxListDepth, and the third li of an ol gets number 3.
            // ordered and number are set after startBlock, which resets current_.
            endBlock();
            if (!t.closing) {
                if (lists_.empty()) lists_.push_back({false, 0});
                List& l = lists_.back();
                startBlock(HtmlBlockKind::ListItem, std::min<int>(static_cast<int>(lists_.size()), kMaxListDepth));
                current_.ordered = l.ordered;
                current_.number = ++l.count;
            }
        }
    }

    // Keeps the block still open and, when the page ends inside a title, the title gathered so
    // far.
    void finish() {
        endBlock();
        if (inTitle_) page.title = collapse(titleText_);
    }

private:
    // One open ul or ol: whether it is numbered and how many items it has had.
    struct List {
        bool ordered;
        int count;
    };

    // Drops leading and trailing space and makes each inner stretch one ' ', so " A ", a line
    // break and " B " give "A B". It uses std::isspace, so it also collapses a vertical tab, which
    // text keeps.
    static std::string collapse(const std::string& s) {
        std::string out;
        bool space = false;
        for (char c : s) {
            if (std::isspace(static_cast<unsigned char>(c))) {
                space = !out.empty();
                continue;
            }
            if (space) out += ' ';
            space = false;
            out += c;
        }
        return out;
    }

    // Runs are told apart by a number for their link, not by comparing the
    // link's text at every character: a long link over long text stays linear.
    void setHref(const std::string& href) {
        // The same href changes nothing. No href means id 0. The href of the run just written
        // reuses that run's id, so a link closed and reopened on the same target continues its
        // run; any other href gets a new number.
        if (href == href_) return;
        if (href.empty())
            hrefId_ = 0;
        else if (!current_.runs.empty() && current_.runs.back().href == href)
            hrefId_ = lastRunHrefId_;
        else
            hrefId_ = ++lastHrefId_;
        href_ = href;
    }

    // Resets current_ and drops a pending space, so a block never opens with a space.
    void startBlock(HtmlBlockKind kind, int level) {
        current_ = HtmlBlock();
        current_.kind = kind;
        current_.level = level;
        open_ = true;
        pendingSpace_ = false;
    }

    // Only the last run is trimmed of trailing breaks and spaces, and it is dropped when that
    // empties it. A block left with no runs is not stored; the state is reset either way.
    void endBlock() {
        if (open_ && !current_.runs.empty()) {
            // Trailing breaks and spaces add nothing at the end of a block.
            std::string& last = current_.runs.back().text;
            while (!last.empty() && (last.back() == '\n' || last.back() == ' ')) last.pop_back();
            if (last.empty()) current_.runs.pop_back();
            if (!current_.runs.empty()) page.blocks.push_back(std::move(current_));
        }
        current_ = HtmlBlock();
        open_ = false;
        pendingSpace_ = false;
    }

    // Text without collapsible space, in the current style and link.
    void addText(std::string_view c) {
        // Text outside any block opens a paragraph. A pending space is dropped at the start of a
        // line: no runs yet, an empty last run, or a last run ending in a break.
        if (!open_) startBlock(HtmlBlockKind::Paragraph, 0);
        bool b = bold_ > 0, it = italic_ > 0;
        bool atLineStart =
            current_.runs.empty() || current_.runs.back().text.empty() || current_.runs.back().text.back() == '\n';
        // A space between runs goes to the one that is no link, so no underline
        // reaches beyond a link's words.
        if (pendingSpace_ && !atLineStart) {
            // After a different link the space gets a run of its own without a link, so "<a
            // href=x>one</a> two" gives "one" with the link and " two" without. Otherwise the
            // space joins the last run.
            if (lastRunHrefId_ != 0 && lastRunHrefId_ != hrefId_)
                appendText(" ", b, it, 0);
            else
                current_.runs.back().text += ' ';
        }
        pendingSpace_ = false;
        appendText(c, b, it, hrefId_);
    }

    // A new run starts when bold, italic or the link id differs from the last run's; it copies
    // href_ as its link only for a nonzero id.
    void appendText(std::string_view t, bool b, bool it, int hrefId) {
        if (current_.runs.empty() || current_.runs.back().bold != b || current_.runs.back().italic != it ||
            lastRunHrefId_ != hrefId) {
            current_.runs.push_back({std::string(), b, it, hrefId == 0 ? std::string() : href_});
            lastRunHrefId_ = hrefId;
        }
        current_.runs.back().text += t;
    }

    // The block being filled; it means something only while open_ is set.
    HtmlBlock current_;
    bool open_ = false;
    // Set by whitespace since the last word; written as one space before the next word unless a
    // line starts there.
    bool pendingSpace_ = false;
    int bold_ = 0, italic_ = 0;
    bool inTitle_ = false;
    std::string titleText_;
    std::string href_;
    int hrefId_ = 0, lastRunHrefId_ = 0, lastHrefId_ = 0;   // 0: no link
    // Open lists, innermost last; their count is the depth of a new item.
    std::vector<List> lists_;
};

}   // namespace

// The text of all runs in order, breaks included, without style or link.
std::string HtmlBlock::plainText() const {
    std::string out;
    for (const HtmlRun& r : runs) out += r.text;
    return out;
}

HtmlPage parseHtmlPage(std::string_view s) {
    Builder b;
    // textStart marks the first character not yet given to the builder; flushText hands over
    // s[textStart, end) as ordinary text.
    size_t textStart = 0;
    auto flushText = [&](size_t end) {
        if (end > textStart) b.text(s.substr(textStart, end - textStart));
    };
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '&') {
            std::string decoded;
            size_t j = i;
            // Only a known entity is decoded: the text before it is flushed, the decoded
            // characters go in as literal text, and text resumes after the ';'. An unknown '&'
            // stays inside the pending text.
            if (decodeEntity(s, j, decoded)) {
                flushText(i);
                b.literal(decoded);
                i = j;
                textStart = i + 1;
            }
            continue;
        }
        if (s[i] != '<') continue;
        flushText(i);
        if (s.compare(i, 4, "<!--") == 0) {
            // A comment is skipped up to its "-->", with i left on the '>'; an unclosed comment
            // hides the rest of the page.
            size_t end = s.find("-->", i + 4);
            i = end == std::string_view::npos ? s.size() : end + 2;
        } else if (i + 1 < s.size() && (s[i + 1] == '!' || s[i + 1] == '?')) {
            // Declarations such as a doctype, and processing instructions, are skipped up to the
            // next '>'.
            size_t end = s.find('>', i);
            i = end == std::string_view::npos ? s.size() : end;
        } else if (auto tag = readTag(s, i)) {
            b.tag(*tag);
            if (!tag->closing && isRawTextElement(tag->name)) {
                // A '<' or '&' in a script is no markup: the loop goes on at the closing tag.
                size_t end = rawTextEnd(s, i + 1, tag->name);
                // Setting textStart to the closing tag keeps the raw text from ever being flushed,
                // and i = end - 1 lets the loop's step land on that '<'. With no closing tag, end
                // is the page size and the loop ends.
                textStart = end;
                i = end - 1;
                continue;
            }
        } else {
            // A '<' that opens no tag is text.
            textStart = i;
            continue;
        }
        // Text resumes after the '>' of the tag, comment or declaration.
        textStart = i + 1;
    }
    // The text after the last markup.
    if (textStart < s.size()) flushText(s.size());
    b.finish();
    return std::move(b.page);
}
