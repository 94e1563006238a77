// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/foundation/localization.h"

#include "platform/foundation/file_read.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"

#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

namespace {

// Walks the text once, front to back, keeping the position and a one-based line count that the
// parser records for a bad entry; it holds only a view, so the text must outlive the reader.
class Reader {
public:
    explicit Reader(std::string_view text) : t_(text) {
        if (t_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;   // a UTF-8 byte order mark
    }

    size_t line() const { return line_; }
    // Spaces and comments are skipped before the test, so trailing comments after the last entry
    // count as the end; an unterminated comment also ends here, which is why parseStringsTable
    // checks again afterwards.
    bool atEnd() {
        skipSpaceAndComments();
        return pos_ >= t_.size();
    }

    // Spaces and comments; false on a comment that never ends.
    bool skipSpaceAndComments() {
        // Stops at the first character that is neither space nor the start of a comment; a lone
        // '/' followed by anything else is left for the caller to reject.
        while (pos_ < t_.size()) {
            char c = t_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v')
                ++pos_;
            else if (t_.compare(pos_, 2, "//") == 0) {
                while (pos_ < t_.size() && t_[pos_] != '\n') ++pos_;
            } else if (t_.compare(pos_, 2, "/*") == 0) {
                size_t end = t_.find("*/", pos_ + 2);
                if (end == std::string_view::npos) {
                    unterminated_ = true;
                    pos_ = t_.size();
                    return false;
                }
                // Newlines inside a block comment are counted so later line numbers stay right.
                for (size_t i = pos_; i < end; ++i) line_ += t_[i] == '\n';
                pos_ = end + 2;
            } else
                break;
        }
        // The flag is sticky: once a comment has run off the end, every later call fails, and so
        // do punct and quoted.
        return !unterminated_;
    }

    bool punct(char c) {
        if (!skipSpaceAndComments() || pos_ >= t_.size() || t_[pos_] != c) return false;
        ++pos_;
        return true;
    }

    // A quoted string with its escapes; an unknown escape stands for the
    // character after the backslash.
    bool quoted(std::string& out) {
        // Cleared first so a failed read never leaves the previous entry's text behind.
        out.clear();
        if (!skipSpaceAndComments() || pos_ >= t_.size() || t_[pos_] != '"') return false;
        ++pos_;
        while (pos_ < t_.size()) {
            char c = t_[pos_++];
            if (c == '"') return isValidUtf8(out);
            if (c == '\n') ++line_;
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the last byte of the text makes the entry bad.
            if (pos_ >= t_.size()) return false;
            char e = t_[pos_++];
            switch (e) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '\n':
                ++line_;
                out += '\n';
                break;
            default: out += e; break;
            }
        }
        // The text ended before the closing quote.
        return false;
    }

private:
    std::string_view t_;
    size_t pos_ = 0;
    size_t line_ = 1;
    bool unterminated_ = false;
};

// One cache per process keyed by file path; a table, even the empty one from an unreadable file,
// stays for the process, so later changes to the file are not seen.
struct TableCache {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<const StringsTable>> byPath;
};

TableCache& cache() {
    static TableCache c;
    return c;
}

std::shared_ptr<const StringsTable> loadTable(const std::string& path) {
    auto table = std::make_shared<StringsTable>();
    // The limit passed is 16 << 20, that is 16,777,216 bytes; a file that cannot be read under it
    // yields an empty table.
    std::optional<std::string> text = readRegularFile(path, size_t{16} << 20);
    if (!text) {
        NSLog("cannot read localisation table %@", path);
        // The empty table is cached like any other, so the failure is logged once per path and
        // lookups fall back to the default or the key.
        return table;
    }
    *table = parseStringsTable(*text);
    if (table->badLine)
        NSLog("localisation table %@: bad entry at line %d, the entries before it are used", path,
              static_cast<int>(*table->badLine));
    return table;
}

}   // namespace

StringsTable parseStringsTable(std::string_view text) {
    StringsTable table;
    Reader r(text);
    std::string key, value;
    while (!r.atEnd()) {
        size_t entryLine = r.line();
        if (!r.quoted(key) || !r.punct('=') || !r.quoted(value) || !r.punct(';')) {
            table.badLine = entryLine;
            break;
        }
        // A duplicate key keeps the later value.
        table.entries[key] = value;
    }
    // An unfinished comment after the last entry also makes the file bad.
    if (!table.badLine && !r.skipSpaceAndComments()) table.badLine = r.line();
    return table;
}

std::string localizedStringForKey(const NSBundle& bundle, const std::string& key, const std::string& value,
                                  const char* table) {
    // An empty table name counts as none.
    std::string name = table && *table ? table : "Localizable";
    if (std::optional<std::string> path = bundle.pathForResource(name, "strings")) {
        std::shared_ptr<const StringsTable> t;
        {
            TableCache& c = cache();
            std::lock_guard<std::mutex> lock(c.mutex);
            // operator[] inserts an empty slot on the first lookup of a path; the lock stays held
            // while loading, so two threads never load the same file twice.
            auto& slot = c.byPath[*path];
            if (!slot) slot = loadTable(*path);
            // Copying the shared pointer out lets the key lookup run after the lock is released.
            t = slot;
        }
        if (auto it = t->entries.find(key); it != t->entries.end()) return it->second;
    }
    // Reached when the bundle has no such file or the key is missing from it.
    return value.empty() ? key : value;
}
