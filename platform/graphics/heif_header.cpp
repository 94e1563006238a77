// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/graphics/heif_header.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {

constexpr const char* kPortraitMatteType = "urn:com:apple:photo:2018:aux:portraiteffectsmatte";
// Past these the file is not one a camera or an editor writes.
constexpr size_t kMostItems = 100'000;
constexpr int kDeepestDerivation = 8;
// libheif refuses an item of more extents.
constexpr uint64_t kMostExtents = 32;

// A span of the file, read past its end as nothing.
struct Span {
    const uint8_t* p = nullptr;
    size_t n = 0;
    bool has(uint64_t at, uint64_t count) const { return at <= n && count <= n - at; }
    uint64_t be(uint64_t at, size_t bytes) const {
        uint64_t v = 0;
        for (size_t k = 0; k < bytes; ++k) v = (v << 8) | p[at + k];
        return v;
    }
    Span sub(uint64_t at, uint64_t count) const { return Span{p + at, static_cast<size_t>(count)}; }
};

struct Box {
    char type[5] = {};
    Span body;   // after the header
};

// The boxes of a span in order; false when one runs past the span.
bool readBoxes(const Span& s, std::vector<Box>* boxes) {
    uint64_t at = 0;
    while (at < s.n) {
        if (!s.has(at, 8)) return false;
        uint64_t size = s.be(at, 4), header = 8;
        if (size == 1) {
            if (!s.has(at, 16)) return false;
            size = s.be(at + 8, 8), header = 16;
        } else if (size == 0) {
            size = s.n - at;
        }
        if (size < header || !s.has(at, size)) return false;
        Box box;
        std::memcpy(box.type, s.p + at + 4, 4);
        box.body = s.sub(at + header, size - header);
        boxes->push_back(box);
        if (boxes->size() > kMostItems) return false;
        at += size;
    }
    return true;
}

const Box* find(const std::vector<Box>& boxes, const char* type) {
    for (const Box& b : boxes)
        if (std::memcmp(b.type, type, 4) == 0) return &b;
    return nullptr;
}

// A byte reader over a span that fails once, and stays failed, past its end.
struct Reader {
    Span s;
    uint64_t at = 0;
    bool ok = true;
    uint64_t read(size_t bytes) {
        if (!ok || !s.has(at, bytes)) {
            ok = false;
            return 0;
        }
        const uint64_t v = s.be(at, bytes);
        at += bytes;
        return v;
    }
};

struct Extent {
    uint64_t offset, length;
};

struct Item {
    char type[5] = {};
    // libheif takes the first property of each kind an item names.
    std::optional<PixelSize> ispe;
    bool hasHvcC = false;
    std::string auxType;
    bool auxiliary = false;
    int construction = 0;
    uint64_t baseOffset = 0;
    std::vector<Extent> extents;
    std::vector<uint32_t> inputs;   // dimg
};

struct File {
    Span whole, idat;
    uint32_t primary = 0;
    std::map<uint32_t, Item> items;
    // The auxiliary images of each image, in the order of the file.
    std::map<uint32_t, std::vector<uint32_t>> auxiliaries;
};

bool readPitm(const Span& body, File* f) {
    Reader r{body};
    const uint64_t version = r.read(4) >> 24;
    f->primary = static_cast<uint32_t>(r.read(version == 0 ? 2 : 4));
    return r.ok;
}

bool readIinf(const Span& body, File* f) {
    Reader r{body};
    const uint64_t version = r.read(4) >> 24;
    r.read(version == 0 ? 2 : 4);   // the entry count; the boxes that follow are the entries
    if (!r.ok) return false;
    std::vector<Box> entries;
    if (!readBoxes(body.sub(r.at, body.n - r.at), &entries)) return false;
    for (const Box& e : entries) {
        if (std::memcmp(e.type, "infe", 4) != 0) continue;
        Reader i{e.body};
        const uint64_t v = i.read(4) >> 24;
        if (v < 2) continue;   // no item type: not an image
        const uint32_t id = static_cast<uint32_t>(i.read(v == 2 ? 2 : 4));
        i.read(2);   // protection index
        const uint64_t type = i.read(4);
        if (!i.ok) return false;
        Item& item = f->items[id];
        for (int k = 0; k < 4; ++k) item.type[k] = static_cast<char>(type >> (24 - 8 * k));
        if (f->items.size() > kMostItems) return false;
    }
    return true;
}

bool readIloc(const Span& body, File* f) {
    Reader r{body};
    const uint64_t version = r.read(4) >> 24;
    if (version > 2) return false;
    const uint64_t sizes = r.read(2);
    const size_t offsetSize = sizes >> 12, lengthSize = (sizes >> 8) & 15, baseSize = (sizes >> 4) & 15,
                 indexSize = version == 0 ? 0 : sizes & 15;
    for (size_t s : {offsetSize, lengthSize, baseSize, indexSize})
        if (s != 0 && s != 4 && s != 8) return false;
    const uint64_t count = r.read(version < 2 ? 2 : 4);
    for (uint64_t k = 0; k < count && r.ok; ++k) {
        const uint32_t id = static_cast<uint32_t>(r.read(version < 2 ? 2 : 4));
        const int construction = version == 0 ? 0 : static_cast<int>(r.read(2) & 15);
        r.read(2);   // data reference index: this file
        const uint64_t base = r.read(baseSize);
        const uint64_t extents = r.read(2);
        if (extents > kMostExtents) return false;
        std::vector<Extent> list;
        for (uint64_t e = 0; e < extents && r.ok; ++e) {
            r.read(indexSize);
            const uint64_t offset = r.read(offsetSize), length = r.read(lengthSize);
            list.push_back(Extent{offset, length});
        }
        if (!r.ok) return false;
        auto it = f->items.find(id);
        if (it == f->items.end()) continue;
        it->second.construction = construction;
        it->second.baseOffset = base;
        it->second.extents = std::move(list);
    }
    return r.ok;
}

bool readIref(const Span& body, File* f) {
    Reader r{body};
    const uint64_t version = r.read(4) >> 24;
    if (!r.ok) return false;
    const size_t idSize = version == 0 ? 2 : 4;
    std::vector<Box> refs;
    if (!readBoxes(body.sub(4, body.n - 4), &refs)) return false;
    size_t total = 0;
    for (const Box& ref : refs) {
        const bool dimg = std::memcmp(ref.type, "dimg", 4) == 0, auxl = std::memcmp(ref.type, "auxl", 4) == 0;
        if (!dimg && !auxl) continue;
        Reader e{ref.body};
        const uint32_t from = static_cast<uint32_t>(e.read(idSize));
        const uint64_t count = e.read(2);
        for (uint64_t k = 0; k < count && e.ok; ++k) {
            const uint32_t to = static_cast<uint32_t>(e.read(idSize));
            if (!e.ok) break;
            auto it = f->items.find(from);
            if (it == f->items.end()) continue;
            if (dimg)
                it->second.inputs.push_back(to);
            else if (it->second.auxiliary)
                f->auxiliaries[to].push_back(from);
            if (++total > kMostItems) return false;
        }
        if (!e.ok) return false;
    }
    return true;
}

bool readIprp(const Span& body, File* f) {
    std::vector<Box> children, properties;
    if (!readBoxes(body, &children)) return false;
    const Box* ipco = find(children, "ipco");
    if (!ipco || !readBoxes(ipco->body, &properties)) return false;
    for (const Box& ipma : children) {
        if (std::memcmp(ipma.type, "ipma", 4) != 0) continue;
        Reader r{ipma.body};
        const uint64_t head = r.read(4);
        const uint64_t version = head >> 24, flags = head & 0xFFFFFF;
        const uint64_t entries = r.read(4);
        for (uint64_t k = 0; k < entries && r.ok; ++k) {
            const uint32_t id = static_cast<uint32_t>(r.read(version < 1 ? 2 : 4));
            const uint64_t associations = r.read(1);
            auto it = f->items.find(id);
            for (uint64_t a = 0; a < associations && r.ok; ++a) {
                const uint64_t index = (flags & 1) ? r.read(2) & 0x7FFF : r.read(1) & 0x7F;
                if (!r.ok || it == f->items.end() || index == 0) continue;
                if (index > properties.size()) return false;
                const Box& p = properties[index - 1];
                Item& item = it->second;
                if (std::memcmp(p.type, "ispe", 4) == 0 && !item.ispe) {
                    Reader s{p.body};
                    s.read(4);
                    const uint64_t w = s.read(4), h = s.read(4);
                    if (!s.ok) return false;
                    item.ispe = PixelSize{w, h};
                } else if (std::memcmp(p.type, "hvcC", 4) == 0) {
                    item.hasHvcC = true;
                } else if (std::memcmp(p.type, "auxC", 4) == 0 && p.body.n > 4 && !item.auxiliary) {
                    const char* name = reinterpret_cast<const char*>(p.body.p + 4);
                    item.auxType.assign(name, strnlen(name, p.body.n - 4));
                    item.auxiliary = true;
                }
            }
        }
        if (!r.ok) return false;
    }
    return true;
}

bool readMeta(File* f) {
    std::vector<Box> top, meta;
    if (!readBoxes(f->whole, &top)) {
        // A file cut short inside its media data still has whole boxes before it.
        top.clear();
        const Span s = f->whole;
        uint64_t at = 0;
        while (s.has(at, 8)) {
            const uint64_t size = s.be(at, 4);
            if (size < 8) break;
            if (std::memcmp(s.p + at + 4, "meta", 4) == 0) {
                if (!s.has(at, size)) return false;
                Box b;
                std::memcpy(b.type, "meta", 4);
                b.body = s.sub(at + 8, size - 8);
                top.push_back(b);
                break;
            }
            at += size;
        }
    }
    const Box* m = find(top, "meta");
    if (!m || m->body.n < 4 || !readBoxes(m->body.sub(4, m->body.n - 4), &meta)) return false;
    const Box *pitm = find(meta, "pitm"), *iinf = find(meta, "iinf"), *iloc = find(meta, "iloc"),
              *iprp = find(meta, "iprp"), *iref = find(meta, "iref"), *idat = find(meta, "idat");
    if (!pitm || !iinf || !iloc || !iprp) return false;
    if (idat) f->idat = idat->body;
    // The references last: an auxl counts only from an image marked auxiliary.
    return readPitm(pitm->body, f) && readIinf(iinf->body, f) && readIloc(iloc->body, f) && readIprp(iprp->body, f) &&
           (!iref || readIref(iref->body, f));
}

// An item's data as spans of the file or of idat; false when an extent lies
// outside them.
bool itemData(const File& f, const Item& item, std::vector<Span>* spans) {
    const Span& from = item.construction == 0 ? f.whole : f.idat;
    if (item.construction > 1) return false;   // offsets into other items: libheif reads none
    for (const Extent& e : item.extents) {
        const uint64_t at = item.baseOffset + e.offset;
        if (at < item.baseOffset) return false;
        const uint64_t length = e.length == 0 && at <= from.n ? from.n - at : e.length;
        if (!from.has(at, length)) return false;
        spans->push_back(from.sub(at, length));
    }
    return true;
}

// The first bytes of an item's data, joined.
std::optional<std::vector<uint8_t>> itemHead(const File& f, const Item& item, size_t most) {
    std::vector<Span> spans;
    if (!itemData(f, item, &spans)) return std::nullopt;
    std::vector<uint8_t> head;
    for (const Span& s : spans) {
        const size_t take = std::min(s.n, most - head.size());
        head.insert(head.end(), s.p, s.p + take);
        if (head.size() == most) break;
    }
    return head;
}

// A grid's or an overlay's output size: after version and flags for a grid
// its rows and columns, for an overlay its four fill values.
std::optional<PixelSize> derivedSize(const std::vector<uint8_t>& head, size_t skip, uint32_t* rows, uint32_t* columns) {
    Reader r{Span{head.data(), head.size()}};
    r.read(1);
    const bool wide = r.read(1) & 1;
    if (rows) {
        *rows = static_cast<uint32_t>(r.read(1)) + 1;
        *columns = static_cast<uint32_t>(r.read(1)) + 1;
    } else {
        r.read(skip);
    }
    const uint64_t w = r.read(wide ? 4 : 2), h = r.read(wide ? 4 : 2);
    if (!r.ok) return std::nullopt;
    return PixelSize{w, h};
}

bool is(const Item& item, const char* type) { return std::memcmp(item.type, type, 4) == 0; }

// The size a tile declares: the decoder refuses one that codes another.
PixelSize tileSize(const HeifImageSize& t) {
    return t.coded.empty() ? t.declared.value_or(PixelSize{}) : t.coded.front();
}

// Whether the tiles of a grid, all of one size, cover it with no row or
// column wholly outside: the decoder decodes every tile it is given.
bool tilesFit(const PixelSize& grid, uint32_t rows, uint32_t columns, const std::vector<PixelSize>& tiles) {
    const PixelSize tile = tiles.front();
    for (const PixelSize& t : tiles)
        if (t.width != tile.width || t.height != tile.height) return false;
    if (tile.width == 0 || tile.height == 0) return false;
    return columns * tile.width >= grid.width && (columns - 1) * tile.width < grid.width &&
           rows * tile.height >= grid.height && (rows - 1) * tile.height < grid.height;
}

struct Walk {
    const File& f;
    HeifHeaderSizes& out;
    std::set<uint32_t> open;   // the items on the way down, so a loop ends
    // Each item is read once, however often a grid names it.
    std::map<uint32_t, HeifImageSize> seen;

    // The image's entry, pushed with what; nothing when it cannot be read.
    std::optional<HeifImageSize> visit(uint32_t id, const char* what, const char* tileWhat, int depth) {
        if (auto s = seen.find(id); s != seen.end()) {
            HeifImageSize again = s->second;
            again.what = what;
            out.images.push_back(again);
            return again;
        }
        auto it = f.items.find(id);
        if (it == f.items.end() || depth > kDeepestDerivation || !open.insert(id).second) return std::nullopt;
        const Item& item = it->second;
        HeifImageSize image{what, item.ispe, {}, {}, HeifCoding::other};
        const size_t at = out.images.size();
        out.images.push_back(image);
        if (is(item, "hvc1")) {
            // Its sizes are the decoder's to check, on the units libheif hands it.
            if (!item.hasHvcC) return std::nullopt;
            image.coding = HeifCoding::hevc;
        } else if (is(item, "av01")) {
            image.coding = HeifCoding::av1;
        } else if (is(item, "grid") || is(item, "iovl")) {
            const bool grid = is(item, "grid");
            std::optional<std::vector<uint8_t>> head = itemHead(f, item, 32);
            uint32_t rows = 0, columns = 0;
            std::optional<PixelSize> size =
                head ? derivedSize(*head, 8, grid ? &rows : nullptr, &columns) : std::nullopt;
            if (!size || (grid && item.inputs.size() != size_t{rows} * columns) || item.inputs.empty())
                return std::nullopt;
            image.coded.push_back(*size);
            image.decoded = *size;
            image.coding = HeifCoding::derived;
            std::vector<PixelSize> tiles;
            for (uint32_t input : item.inputs) {
                std::optional<HeifImageSize> tile = visit(input, grid ? tileWhat : what, tileWhat, depth + 1);
                if (!tile) return std::nullopt;
                tiles.push_back(tileSize(*tile));
            }
            out.images[at] = image;   // its size is held to the limit before its fit is judged
            if (grid && !tilesFit(*size, rows, columns, tiles)) {
                out.damage = "its tiles do not fit its grid";
                return std::nullopt;
            }
        } else if (is(item, "iden")) {
            if (item.inputs.size() != 1 || !visit(item.inputs[0], what, tileWhat, depth + 1)) return std::nullopt;
        }
        if (!image.declared && (is(item, "hvc1") || is(item, "av01") || is(item, "grid"))) return std::nullopt;
        out.images[at] = image;
        // The auxiliary images of this one, and theirs.
        if (auto aux = f.auxiliaries.find(id); aux != f.auxiliaries.end()) {
            for (uint32_t auxId : aux->second) {
                const bool matte = f.items.at(auxId).auxType == kPortraitMatteType;
                if (!visit(auxId, matte ? "the portrait matte" : "an auxiliary image",
                           matte ? "a tile of the portrait matte" : "a tile of an auxiliary image", depth + 1))
                    return std::nullopt;
            }
        }
        open.erase(id);
        seen.emplace(id, image);
        return image;
    }
};

}   // namespace

HeifHeaderSizes heifImageSizesFromHeader(const uint8_t* bytes, size_t size) {
    HeifHeaderSizes out;
    File file;
    file.whole = Span{bytes, bytes ? size : 0};
    if (!readMeta(&file)) {
        out.damage = "its size cannot be read from its header";
        return out;
    }
    Walk walk{file, out, {}, {}};
    if (!walk.visit(file.primary, "the photo", "a tile of the photo", 0) && !out.damage)
        out.damage = "its size cannot be read from its header";
    return out;
}
