// SPDX-License-Identifier: GPL-3.0-or-later
// Memory for whole-image buffers. A 2048 x 2048 photo spans thousands of 4 KB
// pages, each a fault when first written; on the virtual machines this runs on
// those faults cost more than the writing itself. Buffers of a few megabytes
// and up are therefore asked for in huge pages (the kernel's "madvise" mode
// gives them only to memory that asks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

// Asks for huge pages over the whole 2 MB steps inside [p, p + n). Only pages
// not yet written take the advice, so it belongs right after the allocation.
// Small buffers and a null pointer are left alone.
void adviseHugePages(void* p, size_t n);

// n zero bytes for an image's bitmap, in huge pages where they are large.
// Large ones come back to a small pool when their last owner lets go and are
// handed out again, so a view redrawn at every frame does not map, fault in
// and unmap tens of megabytes each time.
std::shared_ptr<std::vector<uint8_t>> newPixelBytes(size_t n);
// The same left as the pool had them, for a caller that overwrites them all.
std::shared_ptr<std::vector<uint8_t>> newPixelBytesToOverwrite(size_t n);

// An ARGB32 cairo surface over pool bytes (zeroed, or left as the pool had
// them for a caller that paints, draws over or copies every pixel), so a
// surface made again takes the last one's pages rather than faulting in fresh
// ones. The bytes go back to the pool with the surface, which may outlive
// whoever made it. Null when cairo cannot make it.
cairo_surface_t* newPooledSurface(int width, int height, bool zeroed);

// n bytes left unwritten, for a buffer the caller wholly overwrites; null when
// they cannot be had.
std::unique_ptr<uint8_t[]> newUninitialisedPixelBytes(size_t n);

// Makes OpenCV's matrices (also those its decoders and filters make) take
// their memory through adviseHugePages. Call once on the main thread before
// other threads make matrices.
void usePixelMemoryForMatrices();
