// Bitmap drawing contexts over cairo. A context draws into a bitmap of its
// own or into a caller's buffer (written back when the context is flushed or
// released). Coordinates are points with the origin at the top left; an image
// drawn with CGContextDrawImage lands upright in memory.
#pragma once

#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"

#include <cstddef>
#include <cstdint>
#include <memory>

typedef struct _cairo cairo_t;

class CGContext;
using CGContextRef = std::shared_ptr<CGContext>;

enum CGInterpolationQuality { kCGInterpolationDefault = 0, kCGInterpolationNone = 1, kCGInterpolationLow = 2,
                              kCGInterpolationMedium = 4, kCGInterpolationHigh = 3 };
enum CGLineCap { kCGLineCapButt = 0, kCGLineCapRound = 1, kCGLineCapSquare = 2 };
enum CGLineJoin { kCGLineJoinMiter = 0, kCGLineJoinRound = 1, kCGLineJoinBevel = 2 };
enum CGBlendMode { kCGBlendModeNormal = 0, kCGBlendModeMultiply = 1, kCGBlendModeCopy = 17, kCGBlendModeClear = 16 };

// Layouts a context can hold: RGB with a fourth byte (kCGImageAlphaNoneSkipLast,
// or kCGImageAlphaPremultipliedLast for a context with transparency), 4 bytes a
// pixel; or grey (kCGImageAlphaNone), 1 byte a pixel. data may be null, then
// the context owns a zeroed bitmap. Returns null for any other layout.
CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                   size_t bytesPerRow, CGColorSpaceModel space, uint32_t bitmapInfo);
// Writes the drawing back to the caller's buffer, if any, and lets the context go.
void CGContextRelease(CGContextRef& context);
void CGContextFlush(const CGContextRef& context);
CGImageRef CGBitmapContextCreateImage(const CGContextRef& context);
size_t CGBitmapContextGetWidth(const CGContextRef& context);
size_t CGBitmapContextGetHeight(const CGContextRef& context);

// The stored bitmap drawn upright into rect (scaled to it).
void CGContextDrawImage(const CGContextRef& context, CGRect rect, const CGImageRef& image);
// An image drawn into rect as it looks: its orientation applied (or, when
// asked, ignored), at the given opacity.
void drawImageInRect(const CGContextRef& context, const UIImagePtr& image, CGRect rect,
                     bool honourOrientation = true, CGFloat alpha = 1.0, CGBlendMode mode = kCGBlendModeNormal);
// The transform from a stored bitmap of w × h pixels to the upright picture.
CGAffineTransform orientationTransform(UIImageOrientation o, CGFloat w, CGFloat h);

void CGContextSaveGState(const CGContextRef& c);
void CGContextRestoreGState(const CGContextRef& c);
void CGContextTranslateCTM(const CGContextRef& c, CGFloat tx, CGFloat ty);
void CGContextScaleCTM(const CGContextRef& c, CGFloat sx, CGFloat sy);
void CGContextRotateCTM(const CGContextRef& c, CGFloat angle);
void CGContextConcatCTM(const CGContextRef& c, CGAffineTransform t);
CGAffineTransform CGContextGetCTM(const CGContextRef& c);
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
void CGContextStrokeRect(const CGContextRef& c, CGRect rect);
void CGContextFillEllipseInRect(const CGContextRef& c, CGRect rect);
void CGContextStrokeEllipseInRect(const CGContextRef& c, CGRect rect);
void CGContextClipToRect(const CGContextRef& c, CGRect rect);

void CGContextBeginPath(const CGContextRef& c);
void CGContextMoveToPoint(const CGContextRef& c, CGFloat x, CGFloat y);
void CGContextAddLineToPoint(const CGContextRef& c, CGFloat x, CGFloat y);
void CGContextAddRect(const CGContextRef& c, CGRect rect);
void CGContextAddEllipseInRect(const CGContextRef& c, CGRect rect);
void CGContextAddArc(const CGContextRef& c, CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle,
                     CGFloat endAngle, int clockwise);
void CGContextClosePath(const CGContextRef& c);
void CGContextStrokePath(const CGContextRef& c);
void CGContextFillPath(const CGContextRef& c);

// The cairo context underneath, for text (pango) and other drawing of the layer.
cairo_t* CGContextGetCairo(const CGContextRef& c);
// A premultiplied ARGB32 cairo surface of the stored bitmap (the caller destroys
// it), for a renderer that keeps images as surfaces between frames.
typedef struct _cairo_surface cairo_surface_t;
cairo_surface_t* cairoSurfaceFromImage(const CGImage& image);
