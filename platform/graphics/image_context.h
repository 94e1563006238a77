// SPDX-License-Identifier: GPL-3.0-or-later
// Image contexts: a bitmap context of a size in points at a scale, made the
// current context until it ends, and the image taken out of it. Contexts nest.
#pragma once

#include "platform/graphics/context.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"

// The main screen's scale, which a scale of 0 stands for (the UI layer's
// screen sets it; 2.0 until then).
CGFloat mainScreenScale();
void setMainScreenScale(CGFloat scale);

// Not opaque, scale 1.
void UIGraphicsBeginImageContext(CGSize size);
void UIGraphicsBeginImageContextWithOptions(CGSize size, bool opaque, CGFloat scale);
// The image of the current image context, at its scale; null without one.
UIImagePtr UIGraphicsGetImageFromCurrentImageContext();
void UIGraphicsEndImageContext();

// The pixel size of an image context of a size in points at a scale (0 for
// the main screen's), as UIGraphicsBeginImageContextWithOptions makes it.
CGSize UIGraphicsImageContextPixelSize(CGSize size, CGFloat scale);
// A context of one's own made the current one until it is popped, as an
// image context of the given scale would be.
void UIGraphicsPushContext(const CGContextRef& context, CGFloat scale = 1.0);
void UIGraphicsPopContext();

// The context drawing goes to now: the innermost image context.
CGContextRef UIGraphicsGetCurrentContext();
