// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's entry: a preset rendered over the whole photo and composed with
// the untouched photo through the subject mask.
#pragma once

#include "engine/model_params.h"
#include "platform/graphics/image.h"

#include <opencv2/core.hpp>

#include <memory>

// Runs on the caller's serial render queue, one render at a time, with
// _ProcessPreviewState set to running. Returns the composite; the source
// itself when the model names no preset or the preset does not load; nil for
// a nil source or when the render state is not running after the load.
// Reads: effectCentreX/Y, meanBrightness, previewScale, progressBase,
// _ProcessPreviewState. Writes: effectParams, the work image and the rest of
// the render's state (engine/engine_state.h).
UIImagePtr ProcessPreset(const UIImagePtr& source, const UIImagePtr& mask, const std::shared_ptr<ModelParams>& model);

// The mask step of a render with a feather above 0: the four-channel mask
// becomes its red channel, dilated by an ellipse of 2R + 1 (R = (feather - 15)
// / 2) when the feather is above 15, then blurred with the feather as radius.
void featherRenderMask(cv::Mat& mask, float feather);
