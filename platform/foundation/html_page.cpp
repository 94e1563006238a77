// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/foundation/html_page.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>

namespace {

// Beyond this depth of lists, deeper items stand at this depth.
constexpr int kMaxListDepth = 16;

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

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

// The entity at s[i] ('&'), decoded into out; false when it is none we know.
bool decodeEntity(std::string_view s, size_t& i, std::string& out) {
    size_t end = s.find(';', i);
    if (end == std::string_view::npos || end - i > 32) return false;
    std::string_view name = s.substr(i + 1, end - i - 1);
    if (name.empty()) return false;
    uint32_t cp = 0;
    if (name[0] == '#') {
        bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
        std::string_view digits = name.substr(hex ? 2 : 1);
        if (digits.empty()) return false;
        for (char c : digits) {
            int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                    : hex && std::isxdigit(static_cast<unsigned char>(c)) ? std::tolower(c) - 'a' + 10
                                                                           : -1;
            if (v < 0) return false;
            cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(v);
            if (cp > 0x10FFFF) cp = 0x110000;
        }
    } else {
        static const std::pair<const char*, uint32_t> kNamed[] = {
            {"amp", '&'},     {"lt", '<'},        {"gt", '>'},       {"quot", '"'},    {"apos", '\''},
            {"nbsp", 0xA0},   {"copy", 0xA9},     {"reg", 0xAE},     {"trade", 0x2122}, {"mdash", 0x2014},
            {"ndash", 0x2013}, {"hellip", 0x2026}, {"middot", 0xB7}, {"laquo", 0xAB},  {"raquo", 0xBB},
            {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"ldquo", 0x201C}, {"rdquo", 0x201D}, {"times", 0xD7},
        };
        std::string key(name);
        auto it = std::find_if(std::begin(kNamed), std::end(kNamed), [&](auto& e) { return key == e.first; });
        if (it == std::end(kNamed)) return false;
        cp = it->second;
    }
    appendUtf8(out, cp);
    i = end;
    return true;
}

struct Tag {
    std::string name;
    bool closing = false;
    std::string href;
};

// The tag starting at s[i] ('<'); i is left on its '>'. None for text that only looks like one.
std::optional<Tag> readTag(std::string_view s, size_t& i) {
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
        if (attr == "href") {
            std::string decoded;
            for (size_t k = 0; k < value.size(); ++k)
                if (!(value[k] == '&' && decodeEntity(value, k, decoded))) decoded += value[k];
            tag.href = decoded;
        }
    }
    i = j < s.size() ? j : s.size() - 1;
    return tag;
}

class Builder {
public:
    HtmlPage page;

    void text(std::string_view t) {
        if (skipDepth_ > 0) return;
        if (inTitle_) {
            for (char c : t) titleText_ += c;
            return;
        }
        for (char c : t) {
            if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f') {
                pendingSpace_ = true;
                continue;
            }
            addChar(std::string(1, c));
        }
    }

    // Text that keeps its spaces (decoded entities; a no-break space is not collapsed).
    void literal(const std::string& t) {
        if (skipDepth_ > 0) return;
        if (inTitle_) {
            titleText_ += t;
            return;
        }
        addChar(t);
    }

    void tag(const Tag& t) {
        const std::string& n = t.name;
        if (n == "script" || n == "style") {
            skipDepth_ = std::max(0, skipDepth_ + (t.closing ? -1 : 1));
            return;
        }
        if (n == "title") {
            if (!t.closing) titleText_.clear();
            else page.title = collapse(titleText_);
            inTitle_ = !t.closing;
            return;
        }
        if (n == "b" || n == "strong") bold_ = std::max(0, bold_ + (t.closing ? -1 : 1));
        else if (n == "i" || n == "em") italic_ = std::max(0, italic_ + (t.closing ? -1 : 1));
        else if (n == "a") href_ = t.closing ? std::string() : t.href;
        else if (n.size() == 2 && n[0] == 'h' && n[1] >= '1' && n[1] <= '6') {
            endBlock();
            if (!t.closing) startBlock(HtmlBlockKind::Heading, n[1] - '0');
        } else if (n == "p" || n == "div" || n == "body" || n == "html" || n == "head") {
            endBlock();
        } else if (n == "br") {
            // A line ends without the space before its break.
            pendingSpace_ = false;
            if (open_ && !current_.runs.empty() && !current_.runs.back().text.empty() &&
                current_.runs.back().text.back() == ' ')
                current_.runs.back().text.pop_back();
            if (open_) literal("\n");
        } else if (n == "ul" || n == "ol") {
            endBlock();
            if (!t.closing) lists_.push_back({n == "ol", 0});
            else if (!lists_.empty()) lists_.pop_back();
        } else if (n == "li") {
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

    void finish() {
        endBlock();
        if (inTitle_) page.title = collapse(titleText_);
    }

private:
    struct List {
        bool ordered;
        int count;
    };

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

    void startBlock(HtmlBlockKind kind, int level) {
        current_ = HtmlBlock();
        current_.kind = kind;
        current_.level = level;
        open_ = true;
        pendingSpace_ = false;
    }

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

    void addChar(const std::string& c) {
        if (!open_) startBlock(HtmlBlockKind::Paragraph, 0);
        bool b = bold_ > 0, it = italic_ > 0;
        bool atLineStart = current_.runs.empty() || current_.runs.back().text.empty() ||
                           current_.runs.back().text.back() == '\n';
        // A space between runs goes to the one that is no link, so no underline
        // reaches beyond a link's words.
        if (pendingSpace_ && !atLineStart) {
            HtmlRun& last = current_.runs.back();
            if (!last.href.empty() && last.href != href_) appendText(" ", b, it, std::string());
            else last.text += ' ';
        }
        pendingSpace_ = false;
        appendText(c, b, it, href_);
    }

    void appendText(const std::string& t, bool b, bool it, const std::string& href) {
        if (current_.runs.empty() || current_.runs.back().bold != b || current_.runs.back().italic != it ||
            current_.runs.back().href != href) {
            current_.runs.push_back({std::string(), b, it, href});
        }
        current_.runs.back().text += t;
    }

    HtmlBlock current_;
    bool open_ = false;
    bool pendingSpace_ = false;
    int bold_ = 0, italic_ = 0, skipDepth_ = 0;
    bool inTitle_ = false;
    std::string titleText_;
    std::string href_;
    std::vector<List> lists_;
};

}  // namespace

std::string HtmlBlock::plainText() const {
    std::string out;
    for (const HtmlRun& r : runs) out += r.text;
    return out;
}

HtmlPage parseHtmlPage(std::string_view s) {
    Builder b;
    size_t textStart = 0;
    auto flushText = [&](size_t end) {
        if (end > textStart) b.text(s.substr(textStart, end - textStart));
    };
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '&') {
            std::string decoded;
            size_t j = i;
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
            size_t end = s.find("-->", i + 4);
            i = end == std::string_view::npos ? s.size() : end + 2;
        } else if (i + 1 < s.size() && (s[i + 1] == '!' || s[i + 1] == '?')) {
            size_t end = s.find('>', i);
            i = end == std::string_view::npos ? s.size() : end;
        } else if (auto tag = readTag(s, i)) {
            b.tag(*tag);
        } else {
            // A '<' that opens no tag is text.
            textStart = i;
            continue;
        }
        textStart = i + 1;
    }
    if (textStart < s.size()) flushText(s.size());
    b.finish();
    return b.page;
}
