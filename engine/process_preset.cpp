// SPDX-License-Identifier: GPL-3.0-or-later
// The preset renderer: preset load, size and sharpness, the passes over a copy
// of the photo, mask feathering and the composite.
#include "engine/process_preset.h"

#include "engine/blur_driver.h"
#include "engine/compositing.h"
#include "engine/engine_job_check.h"
#include "engine/effect_params.h"
#include "engine/hex_bokeh.h"
#include "engine/image_bridge.h"
#include "engine/plane_blur.h"
#include "engine/star_sprites.h"
#include "platform/foundation/log.h"

#include <opencv2/imgproc.hpp>

#include <vector>

namespace {

void applySharpnessAndSize(const ModelParams& model) {
    EffectParams& p = *currentEffectParams;
    if (model.sharpness == "Sharp")
        p.maskFeather = 0;
    else if (model.sharpness == "Normal")
        p.maskFeather = 15;
    else if (model.sharpness == "Smooth")
        p.maskFeather = 20;

    if (model.size == "Small") {
        p.effectSize = 5;
    } else if (model.size == "Medium") {
        p.effectSize = 10;
    } else if (model.size == "Large") {
        p.effectSize = 15;
        p.maskFeather += 5;
    } else if (model.size == "Giant") {
        p.effectSize = 20;
        p.maskFeather += 10;
    }
}

}   // namespace

void featherRenderMask(cv::Mat& mask, float feather) {
    if (mask.empty()) return;
    // Widening before the blur makes the blur soften the edge outward.
    if (mask.channels() != 1) {
        cv::Mat red;
        cv::extractChannel(mask, red, 0);
        mask = red;
    } else if (!mask.isContinuous()) {
        mask = mask.clone();
    }
    if (feather > 15) {
        const float R = (feather - 15) * 0.5f;
        const int side = static_cast<int>(2 * R + 1), anchor = static_cast<int>(R);
        cv::Mat element = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(side, side), cv::Point(anchor, anchor));
        cv::dilate(mask, mask, element, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    }
    blurPlaneWithRadius(mask.data, mask.cols, mask.rows, feather);
}

// The photo's copy in a shared bitmap becomes the composite and then the
// result image without another copy; the mask is only ever read by its red
// byte, so only that plane is made; the bokeh reads the photo's copy and
// writes into the work image's buffer.
UIImagePtr ProcessPreset(const UIImagePtr& source, const UIImagePtr& mask, const std::shared_ptr<ModelParams>& model) {
    NSLog("ProcessPreset>>>");
    EngineJobCheck oneAtATime("ProcessPreset");
    if (!source) return nullptr;
    if (!model || !model->preset) return source;
    if (!model->loadPreset()) {
        NSLog("cannot load a preset!!!! %@", model->preset);
        return source;
    }
    applySharpnessAndSize(*model);
    if (!renderMayContinue()) return nullptr;

    const EffectParams& p = *currentEffectParams;
    cv::Mat work = matFromUIImage(source);
    planeWidth = work.cols;
    planeHeight = work.rows;
    workImagePixels = work.data;
    workImageBytesPerPixel = work.dims > 0 ? static_cast<int32_t>(work.elemSize()) : 0;

    runEffectPass(0);
    // Made after the pass, whose planes and kernel copies are the render's peak.
    SharedBitmap photo = sharedBitmapFromUIImage(source);

    cv::Mat maskPlane = redPlaneFromUIImage(mask);
    const bool bokeh = p.bokehType >= BOKEHTYPE_GPU && p.bokehType <= BOKEHTYPE_AMP;
    // The bokeh takes the mask as it came, unfeathered.
    cv::Mat bokehMask = bokeh ? maskPlane.clone() : cv::Mat();
    if (p.maskFeather > 0) featherRenderMask(maskPlane, p.maskFeather);

    if (bokeh) {
        // The bokeh works from the source photo; the blurred work image only
        // lends it its buffer.
        workImagePixels = nullptr;
        if (source->size().width <= 0 || source->size().height <= 0 ||
            !renderBokehInto(photo.matrix, bokehMask, p.effectSize / 5, p.bokehBlend,
                             static_cast<float>(source->size().width), work))
            work.release();
        bokehMask.release();
        workImagePixels = work.data;
        if (p.bokehType == BOKEHTYPE_SOFT && !work.empty()) blurAllPlanes(static_cast<int32_t>(p.effectSize / 3));
    }
    // Without a bokeh result there is nothing to draw the stars on.
    if (p.starType != STARTYPE_NONE && !work.empty()) renderStars();

    blendThroughMask(photo.matrix, work, maskPlane);
    work.release();
    workImagePixels = nullptr;   // no pass may reach the released matrix
    maskPlane.release();
    return uiImageFromSharedBitmap(std::move(photo));
}
