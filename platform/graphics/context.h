// SPDX-License-Identifier: GPL-3.0-or-later
// Bitmap drawing contexts over cairo. A context draws into a bitmap of its
// own or into a caller's buffer, which each drawing reads and writes at once,
// so writes to the buffer between drawings are seen. Coordinates are points
// with the origin at the top left; an image drawn with CGContextDrawImage
// lands upright in memory.
#pragma once

#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

typedef struct _cairo cairo_t;

class CGContext;
using CGContextRef = std::shared_ptr<CGContext>;

enum CGInterpolationQuality {
    kCGInterpolationDefault = 0,
    kCGInterpolationNone = 1,
    kCGInterpolationLow = 2,
    kCGInterpolationMedium = 4,
    kCGInterpolationHigh = 3
};
enum CGLineCap { kCGLineCapButt = 0, kCGLineCapRound = 1, kCGLineCapSquare = 2 };
enum CGLineJoin { kCGLineJoinMiter = 0, kCGLineJoinRound = 1, kCGLineJoinBevel = 2 };
enum CGBlendMode { kCGBlendModeNormal = 0, kCGBlendModeMultiply = 1, kCGBlendModeCopy = 17, kCGBlendModeClear = 16 };

// Layouts a context can hold: RGB with a fourth byte (kCGImageAlphaNoneSkipLast,
// or kCGImageAlphaPremultipliedLast for a context with transparency, or
// kCGImageAlphaPremultipliedFirst with alpha as the first byte), 4 bytes a
// pixel; grey (kCGImageAlphaNone), 1 byte a pixel; or alpha only
// (kCGImageAlphaOnly, 1 byte a pixel, the colour space not used). data may be
// null, then the context owns a zeroed bitmap. Returns null for any other layout.
CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent, size_t bytesPerRow,
                                   CGColorSpaceModel space, uint32_t bitmapInfo);
// The same over a buffer that the context then owns: releaseData(data) runs
// when the context goes. A context that cannot be made leaves data to the caller.
CGContextRef CGBitmapContextCreateWithData(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                           size_t bytesPerRow, CGColorSpaceModel space, uint32_t bitmapInfo,
                                           std::function<void(void*)> releaseData);
// A context that draws straight into a premultiplied ARGB32 cairo image
// surface, kept as it is (no clearing): RGB with a fourth byte, opaque
// (kCGImageAlphaNoneSkipLast) or not (kCGImageAlphaPremultipliedLast). Its
// images read the surface. Null for any other surface or layout.
typedef struct _cairo_surface cairo_surface_t;
CGContextRef CGBitmapContextCreateOverSurface(cairo_surface_t* surface, uint32_t bitmapInfo);
// Lets the context go; a caller's buffer already holds every drawing.
void CGContextRelease(CGContextRef& context);
// The caller's buffer the context draws into; null for a context with a bitmap of its own.
void* CGBitmapContextGetData(const CGContextRef& context);
size_t CGBitmapContextGetBytesPerRow(const CGContextRef& context);
CGImageRef CGBitmapContextCreateImage(const CGContextRef& context);
size_t CGBitmapContextGetWidth(const CGContextRef& context);
size_t CGBitmapContextGetHeight(const CGContextRef& context);

// The stored bitmap drawn upright into rect (scaled to it).
void CGContextDrawImage(const CGContextRef& context, CGRect rect, const CGImageRef& image);
// An image drawn into rect as it looks: its orientation applied (or, when
// asked, ignored), at the given opacity.
void drawImageInRect(const CGContextRef& context, const UIImagePtr& image, CGRect rect, bool honourOrientation = true,
                     CGFloat alpha = 1.0, CGBlendMode mode = kCGBlendModeNormal);
// The transform from a stored bitmap of w × h pixels to the upright picture.
CGAffineTransform orientationTransform(UIImageOrientation o, CGFloat w, CGFloat h);

void CGContextSaveGState(const CGContextRef& c);
void CGContextRestoreGState(const CGContextRef& c);
void CGContextTranslateCTM(const CGContextRef& c, CGFloat tx, CGFloat ty);
void CGContextScaleCTM(const CGContextRef& c, CGFloat sx, CGFloat sy);
void CGContextSetInterpolationQuality(const CGContextRef& c, CGInterpolationQuality q);
void CGContextSetAlpha(const CGContextRef& c, CGFloat alpha);
void CGContextSetBlendMode(const CGContextRef& c, CGBlendMode mode);

void CGContextSetRGBFillColor(const CGContextRef& c, CGFloat r, CGFloat g, CGFloat b, CGFloat a);
void CGContextSetGrayFillColor(const CGContextRef& c, CGFloat gray, CGFloat a);
void CGContextSetRGBStrokeColor(const CGContextRef& c, CGFloat r, CGFloat g, CGFloat b, CGFloat a);
void CGContextSetLineWidth(const CGContextRef& c, CGFloat width);
void CGContextSetLineCap(const CGContextRef& c, CGLineCap cap);
void CGContextSetLineJoin(const CGContextRef& c, CGLineJoin join);
void CGContextFillRect(const CGContextRef& c, CGRect rect);
void CGContextClearRect(const CGContextRef& c, CGRect rect);
void CGContextFillEllipseInRect(const CGContextRef& c, CGRect rect);

void CGContextBeginPath(const CGContextRef& c);
void CGContextMoveToPoint(const CGContextRef& c, CGFloat x, CGFloat y);
void CGContextAddLineToPoint(const CGContextRef& c, CGFloat x, CGFloat y);
void CGContextAddEllipseInRect(const CGContextRef& c, CGRect rect);
void CGContextAddArc(const CGContextRef& c, CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle, CGFloat endAngle,
                     int clockwise);
void CGContextClosePath(const CGContextRef& c);
void CGContextStrokePath(const CGContextRef& c);
void CGContextFillPath(const CGContextRef& c);

// The cairo context underneath, for text (pango) and other drawing of the layer.
cairo_t* CGContextGetCairo(const CGContextRef& c);
// Drawing of the layer straight with cairo on a context that may be over a
// caller's buffer: the buffer is read in when the scope opens and the
// drawing written back when it closes.
class CGContextCairoDrawing {
public:
    explicit CGContextCairoDrawing(const CGContextRef& c);
    ~CGContextCairoDrawing();
    CGContextCairoDrawing(const CGContextCairoDrawing&) = delete;
    CGContextCairoDrawing& operator=(const CGContextCairoDrawing&) = delete;
    cairo_t* cairo() const;

private:
    CGContextRef context_;
};
// The context's fill or stroke colour, times its alpha, as cairo's source.
void CGContextSetCairoSourceToFill(const CGContextRef& c);
void CGContextSetCairoSourceToStroke(const CGContextRef& c);

// What the context's text calls draw with. The font, size, encoding and mode
// are saved and restored with the graphics state; the position is not.
struct CGContextTextState {
    std::string fontName = "Helvetica";
    CGFloat fontSize = 12;
    int encoding = 0;
    int drawingMode = 0;
    CGPoint position;
};
CGContextTextState& CGContextGetTextState(const CGContextRef& c);
// A premultiplied ARGB32 cairo surface of the stored bitmap (the caller destroys
// it), for a renderer that keeps images as surfaces between frames.
cairo_surface_t* cairoSurfaceFromImage(const CGImage& image);
// Where such a renderer lends its surfaces to drawImageInRect and
// CGContextDrawImage, so an image drawn again and again (a brush view's bitmap
// under its live stroke) is not converted at every drawing. The lookup is
// called on the thread that draws and returns a surface it keeps, or null.
using CGImageSurfaceLookup = cairo_surface_t* (*)(const CGImageRef& image);
void CGSetImageSurfaceLookup(CGImageSurfaceLookup lookup);
