// SPDX-License-Identifier: GPL-3.0-or-later
// The graphics-processor version of one bokeh line pass, with the image and the
// mask as its two inputs. Nothing creates it (the bokeh runs on the processor);
// it keeps the values of its program's four uniforms.
#pragma once

#include "platform/graphics/geometry.h"

class GPUImageBokehFilter {
public:
    CGPoint direction() const { return direction_; }
    void setDirection(CGPoint direction) { direction_ = direction; }
    double samples() const { return samples_; }
    void setSamples(double samples) { samples_ = samples; }
    double bokeh() const { return bokeh_; }
    void setBokeh(double bokeh) { bokeh_ = bokeh; }
    double amplify() const { return amplify_; }
    void setAmplify(double amplify) { amplify_ = amplify; }

private:
    CGPoint direction_{0.00866, -0.005};
    double samples_ = 1;
    double bokeh_ = 0.8;
    double amplify_ = 1;
};
