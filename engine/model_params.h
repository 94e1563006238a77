// SPDX-License-Identifier: GPL-3.0-or-later
// A preset choice (preset name, effect size, edge sharpness) and the loader of
// its preset file into effectParams. The editor keeps four of these as its
// model slots; the renderer asks its model to load the preset at every render.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

class ModelParams {
public:
    // sharpness "Normal", size "Medium", no preset.
    ModelParams();

    // Four new models, the editor's model slots in slot order.
    static std::vector<std::shared_ptr<ModelParams>> CreateModel();

    // Copies sharpness, size and preset (not maskBlur).
    void CopyFrom(const ModelParams& other);
    // Exchanges the sharpness, size and preset of two models.
    static void swapModels(ModelParams& model1, ModelParams& model2);

    // Resets effectParams and loads the JSON preset; false without a preset.
    // Writes (both loaders): effectParams.
    bool loadPreset() const;
    // Reads "Presets/<preset>.json" into effectParams; false when it cannot.
    bool loadPresetJSON() const;
    // The legacy "Presets/<preset>.qel3pst" reader; it writes nothing into
    // effectParams and nothing in the system calls it. Writes: legacyPresetVersion.
    bool loadPresetQel() const;

    std::optional<std::string> maskBlur;    // never set or read
    std::optional<std::string> sharpness;   // "Sharp", "Normal", "Smooth"
    std::optional<std::string> size;        // "Small", "Medium", "Large", "Giant"
    std::optional<std::string> preset;      // file name without extension, e.g. "preset07"
};
