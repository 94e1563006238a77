// SPDX-License-Identifier: GPL-3.0-or-later
// HEIC files put together in the tests from the pieces of the portrait
// fixtures (their HEVC configurations and coded pictures), so a file may
// declare one size and code another, or be a grid of the fixture's picture.
#pragma once

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace crafted_heic {

inline uint64_t be(const std::string& b, size_t at, size_t n) {
    uint64_t v = 0;
    for (size_t k = 0; k < n; ++k) v = (v << 8) | static_cast<uint8_t>(b[at + k]);
    return v;
}

inline std::string bytesBe(uint64_t v, size_t n) {
    std::string s(n, '\0');
    for (size_t k = 0; k < n; ++k) s[k] = static_cast<char>(v >> (8 * (n - 1 - k)));
    return s;
}

inline std::string box(const char* type, const std::string& body) {
    return bytesBe(8 + body.size(), 4) + std::string(type, 4) + body;
}

inline std::string fullBox(const char* type, uint8_t version, uint32_t flags, const std::string& body) {
    return box(type, std::string(1, static_cast<char>(version)) + bytesBe(flags, 3) + body);
}

struct Box {
    std::string type;
    size_t at, size, header;   // in the parent's bytes
};

// The boxes of bytes[from, to): the fixtures are well formed.
inline std::vector<Box> boxesOf(const std::string& b, size_t from, size_t to) {
    std::vector<Box> boxes;
    for (size_t at = from; at + 8 <= to;) {
        const size_t size = be(b, at, 4);
        boxes.push_back(Box{b.substr(at + 4, 4), at, size, 8});
        if (size < 8) break;
        at += size;
    }
    return boxes;
}

inline const Box* find(const std::vector<Box>& boxes, const char* type) {
    for (const Box& b : boxes)
        if (b.type == type) return &b;
    return nullptr;
}

// One image of a fixture: its hvcC and auxC boxes and its coded data.
struct Image {
    std::string hvcC, auxC, data;
    uint32_t width = 0, height = 0;
};

// The primary image of a fixture and its portrait matte, when it has one.
struct Fixture {
    Image photo;
    std::optional<Image> matte;
};

inline Fixture fixtureOf(const std::string& b) {
    const std::vector<Box> top = boxesOf(b, 0, b.size());
    const Box* meta = find(top, "meta");
    EXPECT_TRUE(meta);
    const std::vector<Box> inMeta = boxesOf(b, meta->at + 12, meta->at + meta->size);
    const Box *iloc = find(inMeta, "iloc"), *iprp = find(inMeta, "iprp");
    const std::vector<Box> inIprp = boxesOf(b, iprp->at + 8, iprp->at + iprp->size);
    const Box *ipco = find(inIprp, "ipco"), *ipma = find(inIprp, "ipma");
    const std::vector<Box> properties = boxesOf(b, ipco->at + 8, ipco->at + ipco->size);
    // iloc version 0, four-byte offsets, lengths and base offsets: as the fixtures are.
    EXPECT_EQ(be(b, iloc->at + 8, 4), 0u);
    EXPECT_EQ(be(b, iloc->at + 12, 2), 0x4440u);
    std::vector<Image> images(be(b, iloc->at + 14, 2));
    size_t at = iloc->at + 16;
    for (Image& image : images) {
        const size_t base = be(b, at + 4, 4), extents = be(b, at + 8, 2);
        at += 10;
        for (size_t e = 0; e < extents; ++e, at += 8) image.data += b.substr(base + be(b, at, 4), be(b, at + 4, 4));
    }
    // ipma version 0 with one-byte indices, its items in the order of iloc.
    size_t p = ipma->at + 16;
    for (Image& image : images) {
        const size_t count = static_cast<uint8_t>(b[p + 2]);
        for (size_t k = 0; k < count; ++k) {
            const Box& property = properties[(static_cast<uint8_t>(b[p + 3 + k]) & 0x7F) - 1];
            const std::string whole = b.substr(property.at, property.size);
            if (property.type == "hvcC") image.hvcC = whole;
            if (property.type == "auxC") image.auxC = whole;
            if (property.type == "ispe")
                image.width = static_cast<uint32_t>(be(whole, 12, 4)),
                image.height = static_cast<uint32_t>(be(whole, 16, 4));
        }
        p += 3 + count;
    }
    Fixture f{images[0], std::nullopt};
    if (images.size() > 1) f.matte = images[1];
    return f;
}

inline Fixture fixture(const char* name) { return fixtureOf(readWholeFile(testDataPath(name))); }

inline std::string ispe(uint32_t width, uint32_t height) {
    return fullBox("ispe", 0, 0, bytesBe(width, 4) + bytesBe(height, 4));
}

// The fields of an RBSP, read and written bit by bit.
struct Bits {
    std::vector<bool> bits;
    size_t at = 0;
    uint64_t u(int n) {
        uint64_t v = 0;
        for (int k = 0; k < n; ++k) v = (v << 1) | bits.at(at++);
        return v;
    }
    uint64_t ue() {
        int zeros = 0;
        while (!u(1)) ++zeros;
        return (uint64_t{1} << zeros) - 1 + u(zeros);
    }
    static void put(std::vector<bool>& out, uint64_t v, int n) {
        for (int k = n - 1; k >= 0; --k) out.push_back((v >> k) & 1);
    }
    static void putUe(std::vector<bool>& out, uint64_t v) {
        int n = 0;
        while ((v + 1) >> (n + 1)) ++n;
        put(out, 0, n);
        put(out, v + 1, n + 1);
    }
};

// The fixture's hvcC with its sequence parameter set rewritten to code a
// picture of width x height, with a conformance window of cropRight and
// cropBottom chroma samples when they are given; the slices stay those of the
// fixture's picture, so only a decoder's allocation follows the size.
inline std::string hvcCCoding(const std::string& hvcC, uint64_t width, uint64_t height, uint64_t cropRight = 0,
                              uint64_t cropBottom = 0) {
    std::string out = hvcC.substr(0, 8 + 23);
    const size_t arrays = static_cast<uint8_t>(hvcC[8 + 22]);
    size_t at = 8 + 23;
    for (size_t a = 0; a < arrays; ++a) {
        const int type = hvcC[at] & 0x3F;
        const size_t count = be(hvcC, at + 1, 2);
        out += hvcC.substr(at, 3);
        at += 3;
        for (size_t k = 0; k < count; ++k) {
            const size_t length = be(hvcC, at, 2);
            std::string nal = hvcC.substr(at + 2, length);
            at += 2 + length;
            if (type == 33) {
                Bits r;
                int zeros = 0;
                for (size_t i = 2; i < nal.size(); ++i) {
                    const auto c = static_cast<uint8_t>(nal[i]);
                    if (zeros >= 2 && c == 3) {
                        zeros = 0;
                        continue;
                    }
                    Bits::put(r.bits, c, 8);
                    zeros = c == 0 ? zeros + 1 : 0;
                }
                r.u(4);
                const int subLayers = static_cast<int>(r.u(3));
                EXPECT_EQ(subLayers, 0);   // as the fixtures are: no sub-layer fields to walk
                r.u(1 + 96);
                r.ue();
                if (r.ue() == 3) r.u(1);   // chroma_format_idc, separate_colour_plane_flag
                std::vector<bool> bits(r.bits.begin(), r.bits.begin() + static_cast<ptrdiff_t>(r.at));
                r.ue(), r.ue();
                const bool window = r.u(1);
                if (window) r.ue(), r.ue(), r.ue(), r.ue();
                Bits::putUe(bits, width);
                Bits::putUe(bits, height);
                const bool crop = cropRight || cropBottom;
                bits.push_back(crop);
                if (crop) {
                    for (uint64_t offset : {uint64_t{0}, cropRight, uint64_t{0}, cropBottom}) Bits::putUe(bits, offset);
                }
                bits.insert(bits.end(), r.bits.begin() + static_cast<ptrdiff_t>(r.at), r.bits.end());
                // The stop bit ends the RBSP, then zeros to a byte.
                while (!bits.back()) bits.pop_back();
                while (bits.size() % 8) bits.push_back(false);
                std::string rbsp;
                for (size_t i = 0; i < bits.size(); i += 8) {
                    uint8_t c = 0;
                    for (size_t k = 0; k < 8; ++k) c = static_cast<uint8_t>((c << 1) | bits[i + k]);
                    rbsp += static_cast<char>(c);
                }
                nal = nal.substr(0, 2);
                zeros = 0;
                for (char c : rbsp) {
                    if (zeros >= 2 && static_cast<uint8_t>(c) <= 3) nal += '\x03', zeros = 0;
                    nal += c;
                    zeros = c == 0 ? zeros + 1 : 0;
                }
            }
            out += bytesBe(nal.size(), 2) + nal;
        }
    }
    return bytesBe(out.size(), 4) + out.substr(4);
}

// An item of a file put together: its type, properties and data.
struct Item {
    uint32_t id;
    const char* type;
    std::vector<std::string> properties = {};
    std::string data = {};
    bool inIdat = false;
    std::vector<uint32_t> inputs = {};   // dimg
    uint32_t auxiliaryTo = 0;            // auxl
};

// A HEIC file of the items, the first the primary.
inline std::string heifFile(const std::vector<Item>& items) {
    std::string iinf = bytesBe(items.size(), 2), ipco, ipma = bytesBe(items.size(), 4), iref;
    size_t property = 0;
    for (const Item& item : items) {
        iinf += fullBox("infe", 2, 0, bytesBe(item.id, 2) + bytesBe(0, 2) + std::string(item.type, 4) + '\0');
        ipma += bytesBe(item.id, 2) + static_cast<char>(item.properties.size());
        for (const std::string& p : item.properties) {
            ipco += p;
            ipma += static_cast<char>(0x80 | ++property);
        }
        if (!item.inputs.empty()) {
            std::string refs;
            for (uint32_t to : item.inputs) refs += bytesBe(to, 2);
            iref += box("dimg", bytesBe(item.id, 2) + bytesBe(item.inputs.size(), 2) + refs);
        }
        if (item.auxiliaryTo) iref += box("auxl", bytesBe(item.id, 2) + bytesBe(1, 2) + bytesBe(item.auxiliaryTo, 2));
    }
    const std::string ftyp = box("ftyp", "heic" + bytesBe(0, 4) + "mif1heic");
    std::string mdat;
    auto metaWith = [&](size_t mdatAt) {
        std::string iloc = bytesBe(0x4400, 2) + bytesBe(items.size(), 2), idatBytes;
        mdat.clear();
        for (const Item& item : items) {
            std::string& into = item.inIdat ? idatBytes : mdat;
            iloc += bytesBe(item.id, 2) + bytesBe(item.inIdat ? 1 : 0, 2) + bytesBe(0, 2) + bytesBe(1, 2);
            iloc += bytesBe(item.inIdat ? into.size() : mdatAt + 8 + into.size(), 4) + bytesBe(item.data.size(), 4);
            into += item.data;
        }
        std::string body = fullBox("hdlr", 0, 0, bytesBe(0, 4) + "pict" + std::string(12, '\0') + '\0') +
                           fullBox("pitm", 0, 0, bytesBe(items[0].id, 2)) + fullBox("iloc", 1, 0, iloc) +
                           fullBox("iinf", 0, 0, iinf) + (iref.empty() ? "" : fullBox("iref", 0, 0, iref)) +
                           (idatBytes.empty() ? "" : box("idat", idatBytes)) +
                           box("iprp", box("ipco", ipco) + fullBox("ipma", 0, 0, ipma));
        return fullBox("meta", 0, 0, body);
    };
    const size_t metaSize = metaWith(0).size();
    const std::string meta = metaWith(ftyp.size() + metaSize);
    return ftyp + meta + box("mdat", mdat);
}

// A grid item's data: rows x columns tiles making width x height.
inline std::string gridData(int rows, int columns, uint32_t width, uint32_t height) {
    return std::string(1, '\0') + '\0' + static_cast<char>(rows - 1) + static_cast<char>(columns - 1) +
           bytesBe(width, 2) + bytesBe(height, 2);
}

using Size = std::pair<uint32_t, uint32_t>;

// What a crafted file changes of a fixture's photo (and matte): the size it
// declares, the size its parameter set codes, and that set's window.
struct Lie {
    std::optional<Size> photoDeclared = {}, photoCoded = {}, matteDeclared = {}, matteCoded = {};
    Size photoWindow = {0, 0};
};

// The fixture again, its sizes as the lie says.
inline std::string heicLying(const Fixture& f, const Lie& lie) {
    auto itemOf = [](uint32_t id, const Image& image, const auto& declared, const auto& coded, Size window) {
        Item item{id, "hvc1", {}, image.data};
        item.properties.push_back(
            coded ? hvcCCoding(image.hvcC, coded->first, coded->second, window.first, window.second) : image.hvcC);
        item.properties.push_back(declared ? ispe(declared->first, declared->second) : ispe(image.width, image.height));
        if (!image.auxC.empty()) item.properties.push_back(image.auxC);
        return item;
    };
    std::vector<Item> items = {itemOf(1, f.photo, lie.photoDeclared, lie.photoCoded, lie.photoWindow)};
    if (f.matte) {
        items.push_back(itemOf(2, *f.matte, lie.matteDeclared, lie.matteCoded, Size{0, 0}));
        items.back().auxiliaryTo = 1;
    }
    return heifFile(items);
}

// A grid of rows x columns of the fixture's photo (each tile the same item),
// width x height as its data gives, declaring declaredWidth x declaredHeight.
inline std::string heicGrid(const Fixture& f, int rows, int columns, uint32_t width, uint32_t height,
                            uint32_t declaredWidth, uint32_t declaredHeight,
                            std::optional<Size> tileCoded = std::nullopt) {
    Item grid{1, "grid", {ispe(declaredWidth, declaredHeight)}, gridData(rows, columns, width, height), true};
    grid.inputs.assign(static_cast<size_t>(rows * columns), 2);
    Item tile{2,
              "hvc1",
              {tileCoded ? hvcCCoding(f.photo.hvcC, tileCoded->first, tileCoded->second) : f.photo.hvcC,
               ispe(f.photo.width, f.photo.height)},
              f.photo.data};
    return heifFile({grid, tile});
}

// The hvcC with the arrays labelled from relabelled to: the NAL units in them
// keep their own headers, which say what each is.
inline std::string hvcCLabelled(const std::string& hvcC, int from, int to) {
    std::string out = hvcC;
    const size_t arrays = static_cast<uint8_t>(hvcC[8 + 22]);
    size_t at = 8 + 23;
    for (size_t a = 0; a < arrays; ++a) {
        if ((out[at] & 0x3F) == from) out[at] = static_cast<char>((out[at] & 0xC0) | to);
        const size_t count = be(hvcC, at + 1, 2);
        at += 3;
        for (size_t k = 0; k < count; ++k) at += 2 + be(hvcC, at, 2);
    }
    return out;
}

// The fixture's photo alone, with these properties in this order.
inline std::string heicWithProperties(const Fixture& f, std::vector<std::string> properties) {
    return heifFile({Item{1, "hvc1", std::move(properties), f.photo.data}});
}

// A grid of rows x columns that names one tile, declaring tileWidth x
// tileHeight, in every place.
inline std::string heicGridOfOneTile(const Fixture& f, int rows, int columns, uint32_t tileWidth, uint32_t tileHeight) {
    const uint32_t width = columns * tileWidth, height = rows * tileHeight;
    Item grid{1, "grid", {ispe(width, height)}, gridData(rows, columns, width, height), true};
    grid.inputs.assign(static_cast<size_t>(rows * columns), 2);
    Item tile{2, "hvc1", {f.photo.hvcC, ispe(tileWidth, tileHeight)}, f.photo.data};
    return heifFile({grid, tile});
}

// The fixture's photo with its iloc replaced by one whose offset and length
// fields take no bytes, so that it lists 65 535 extents in none.
inline std::string heicWithEmptyExtents(const Fixture& f) {
    const std::string file = heicWithProperties(f, {f.photo.hvcC, ispe(f.photo.width, f.photo.height)});
    const std::vector<Box> top = boxesOf(file, 0, file.size());
    const Box* meta = find(top, "meta");
    const std::vector<Box> inMeta = boxesOf(file, meta->at + 12, meta->at + meta->size);
    const std::string iloc =
        fullBox("iloc", 1, 0,
                bytesBe(0, 2) + bytesBe(1, 2) + bytesBe(1, 2) + bytesBe(0, 2) + bytesBe(0, 2) + bytesBe(65535, 2));
    std::string body;
    for (const Box& b : inMeta) body += b.type == "iloc" ? iloc : file.substr(b.at, b.size);
    return file.substr(0, meta->at) + fullBox("meta", 0, 0, body) + file.substr(meta->at + meta->size);
}

// An AV1 item declaring width x height in a file branded heic; its data,
// temporal delimiters, is never decoded.
inline std::string heicAv1(uint32_t width, uint32_t height) {
    const std::string av1C = box("av1C", std::string("\x81\x00\x0c\x00", 4));
    std::string obus;
    for (int k = 0; k < 32; ++k) obus += std::string("\x12\x00", 2);
    return heifFile({Item{1, "av01", {av1C, ispe(width, height)}, obus}});
}

}   // namespace crafted_heic
