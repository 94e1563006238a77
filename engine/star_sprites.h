// SPDX-License-Identifier: GPL-3.0-or-later
// The star pass: star or bokeh sprites scattered on a jittered grid over the
// highlights of the work image, each tinted by the image under it and added
// onto it. Its random draws come from rand(), which the blur driver seeds.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Draws the sprites of effectParams.starType into the work image and reports
// 100 of 100; nothing (and no report) for star type 0.
// Reads: effectParams, the work image, meanBrightness, quietProgress, progressBase,
// rand(). Writes: the sprite and the highlight mask, freed at the end.
void renderStars();

// Allocates starHighlightMask (planeWidth x planeHeight) and fills it by the
// star mask type: 0 = no sprite here, 255 = strongest.
// Reads: effectParams, the work image, meanBrightness.
void buildStarHighlightMask();
// The plain loop over all pixels that defines buildStarHighlightMask's bytes.
namespace scalar {
void buildStarHighlightMask();
}   // namespace scalar

// Loads the grey sprite of effectParams.starType from the bundle's STARS
// folder into starTexture; without one the texture is null and its size 0.
// Reads: effectParams.starType. Writes: starTexture, starTextureWidth/Height.
void loadStarTexture();

// Called with the log's line ("star sprite star03 is missing from the
// bundle", "... cannot be read") when the sprite a preset asks for cannot be
// had, on the thread that renders; the render goes on without sprites. A
// program that hides its log sets one to tell the user; nullptr removes it.
// Set it only while no render runs.
void setStarSpriteProblemHandler(std::function<void(const std::string& problem)> handler);

// Adds one sprite centred on (x, y), turned by angle (radians), coloured by
// red, green and blue times intensity / 255 times the sprite's grey level.
// Reads: the work image, the sprite, effectParams.starAberration.
void stampStarSprite(int32_t x, int32_t y, float scale, float angle, float intensity, float red, float green,
                     float blue);

// A bokeh disc: the brightest colour under the sprite sets its colour, and its
// brightness its strength and size.
// Reads: what stampStarSprite reads.
void stampBokehSprite(int32_t x, int32_t y, float scale, float angle, float intensity);

// The nearest sprite value, 0 outside the sprite.
// Reads: starTexture, starTextureWidth, starTextureHeight.
float sampleStarTexture(float x, float y);
