// SPDX-License-Identifier: GPL-3.0-or-later
// Text drawn into a context from bytes, with a font chosen by name and the
// context's fill and stroke colours. Positions are in the context's
// coordinates (origin top left): the point is the start of the baseline, and
// the glyphs stand upright.
#pragma once

#include "platform/graphics/context.h"

#include <string_view>

enum CGTextEncoding : int { kCGEncodingFontSpecific = 0, kCGEncodingMacRoman = 1 };
enum CGTextDrawingMode : int { kCGTextFill = 0, kCGTextStroke = 1, kCGTextFillStroke = 2, kCGTextInvisible = 3 };

// The family goes through fontconfig, so a font the desktop lacks is drawn
// with its nearest match.
void CGContextSelectFont(const CGContextRef& c, const char* name, CGFloat size, CGTextEncoding encoding);
void CGContextSetFontSize(const CGContextRef& c, CGFloat size);
void CGContextSetTextDrawingMode(const CGContextRef& c, CGTextDrawingMode mode);
void CGContextSetTextPosition(const CGContextRef& c, CGFloat x, CGFloat y);
CGPoint CGContextGetTextPosition(const CGContextRef& c);
// Draws the bytes at the text position and moves it to the end of the text.
// With the Mac Roman encoding each byte is one character of that set; with
// the font-specific one the bytes are taken as UTF-8.
void CGContextShowText(const CGContextRef& c, std::string_view bytes);
void CGContextShowTextAtPoint(const CGContextRef& c, CGFloat x, CGFloat y, std::string_view bytes);
