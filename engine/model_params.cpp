// SPDX-License-Identifier: GPL-3.0-or-later
// The preset model and its preset file loaders.
#include "engine/model_params.h"

#include "engine/effect_params.h"
#include "engine/legacy_preset.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/exception.h"
#include "platform/foundation/file_read.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"

#include <cmath>
#include <cstdio>

namespace {

// Pairs a preset word with the value its field takes; readWord scans a table in order and stops at
// the first exact, case-sensitive match.
template <class T>
struct WordValue {
    const char* word;
    T value;
};

const WordValue<uint8_t> kBlurTypes[] = {
    {"None", BLURTYPE_NONE}, {"Blur", BLURTYPE_BLUR},     {"Radial", BLURTYPE_RADIAL},
    {"Zoom", BLURTYPE_ZOOM}, {"Motion", BLURTYPE_MOTION}, {"Random", BLURTYPE_RANDOM},
};
// These values are floats, so readWord's assignment converts them to the type of turbulenceType.
const WordValue<float> kTurbulenceTypes[] = {
    {"None", TURBULENCETYPE_NONE},
    {"Turbulence", TURBULENCETYPE_TURBULENCE},
    {"Turbulence 2", TURBULENCETYPE_TURBULENCE2},
    {"Smooth", TURBULENCETYPE_SMOOTH},
    {"Radial", TURBULENCETYPE_RADIAL},
    {"Radial Smooth", TURBULENCETYPE_RADIALSMOOTH},
    {"Swirl", TURBULENCETYPE_SWIRL},
};
// Only "YES" is listed, so "NO" or any other word leaves useBlackAndWhite as it was; after
// loadPreset, that is its reset value.
const WordValue<uint8_t> kBlackAndWhite[] = {{"YES", 1}};
const WordValue<uint8_t> kBokehTypes[] = {
    {"Bokeh GPU", BOKEHTYPE_GPU},
    {"Bokeh SOFT", BOKEHTYPE_SOFT},
    {"Bokeh AMP", BOKEHTYPE_AMP},
};
// Star and bokeh shapes share one table and one field, starType; "star 1" matches nothing because
// the case differs.
const WordValue<uint8_t> kStarTypes[] = {
    {"None", STARTYPE_NONE},      {"Star 1", STARTYPE_STAR1},   {"Star 2", STARTYPE_STAR2},
    {"Star 3", STARTYPE_STAR3},   {"Star 4", STARTYPE_STAR4},   {"Star 5", STARTYPE_STAR5},
    {"Bokeh 1", STARTYPE_BOKEH1}, {"Bokeh 2", STARTYPE_BOKEH2}, {"Bokeh 3", STARTYPE_BOKEH3},
    {"Bokeh 4", STARTYPE_BOKEH4}, {"Bokeh 5", STARTYPE_BOKEH5}, {"Bokeh 6", STARTYPE_BOKEH6},
};
const WordValue<uint8_t> kStarMaskTypes[] = {
    {"Whole", STARMASKTYPE_WHOLE},
    {"Color", STARMASKTYPE_COLOR},
    {"Light", STARMASKTYPE_LIGHT},
};

// A word the table lacks leaves the field; a value that is no word throws.
template <class Field, class T, size_t N>
void readWord(const JSONValue& json, const char* key, const WordValue<T> (&table)[N], Field& field) {
    // A missing key returns here without touching the field.
    const JSONValue* value = jsonValueForKey(json, key);
    if (value == nullptr) return;
    const std::string word = jsonWord(*value);
    for (const WordValue<T>& entry : table) {
        if (word == entry.word) {
            field = entry.value;
            return;
        }
    }
}

// Preset numbers reach the kernels' float-to-int conversions and products of
// several of them; the bundled presets stay within a few hundred, so a value
// beyond these bounds is a broken file, refused like a value of the wrong type.
constexpr float kLargestPresetNumber = 10000;
constexpr float kSmallestTurbulenceSize = 0.01f;   // 0.5 / size is the noise frequency

// The message repeats kLargestPresetNumber's bound as text, so changing the constant means
// changing this text as well.
[[noreturn]] void refuseNumber(const char* key) {
    throw NSException(NSRangeException, std::string("\"") + key + "\" is not a number between -10000 and 10000");
}

float presetNumber(const JSONValue& value, const char* key) {
    const float number = jsonNumber(value);
    if (!(std::fabs(number) <= kLargestPresetNumber)) refuseNumber(key);   // NaN fails the test too
    return number;
}

// The int is compared with the float bounds, so 10001 is refused and -10000 passes, just as in
// presetNumber.
int presetInteger(const JSONValue& value, const char* key) {
    const int number = jsonInteger(value);
    if (number < -kLargestPresetNumber || number > kLargestPresetNumber) refuseNumber(key);
    return number;
}

// An absent key keeps the field; a present value that is out of range, or is no number, throws
// before the field is written.
void readNumber(const JSONValue& json, const char* key, float& field) {
    if (const JSONValue* value = jsonValueForKey(json, key)) field = presetNumber(*value, key);
}

// The keys in the order the preset format defines; the fields written before a
// key that throws keep their new values.
void readPresetKeys(const JSONValue& json, EffectParams& p) {
    // A missing BlurType is only logged: reading goes on and blurType keeps its reset value.
    if (jsonValueForKey(json, "BlurType") == nullptr) NSLog("BlurType is nil!!!");
    readWord(json, "BlurType", kBlurTypes, p.blurType);
    readNumber(json, "Angle", p.angle);
    readNumber(json, "Aberration", p.aberration);
    readWord(json, "TurbulenceType", kTurbulenceTypes, p.turbulenceType);
    readNumber(json, "Turbulence Size", p.turbulenceSize);
    // Zero passes, while 0.005 is refused because the frequency would be 0.5 / 0.005 = 100; the
    // test uses fabs, so a negative size such as -0.02 passes.
    if (p.turbulenceSize != 0 && std::fabs(p.turbulenceSize) < kSmallestTurbulenceSize) {
        throw NSException(NSRangeException, "\"Turbulence Size\" is too small for the noise");
    }
    readNumber(json, "Turbulence Proportion", p.turbulenceProportion);
    readNumber(json, "Random Seed", p.randomSeed);
    readWord(json, "Use B&W", kBlackAndWhite, p.useBlackAndWhite);
    readWord(json, "Bokeh Type", kBokehTypes, p.bokehType);
    // A list with fewer than two entries is ignored, and entries past the second are never read; X
    // is stored before Y is checked, so a refused Y leaves the new X in place.
    if (const JSONValue* value = jsonValueForKey(json, "Bokeh Direction")) {
        const JSONValue& list = jsonList(*value);
        if (list.size() >= 2) {
            p.bokehDirectionX = presetNumber(list[0], "Bokeh Direction");
            p.bokehDirectionY = presetNumber(list[1], "Bokeh Direction");
        }
    }
    readNumber(json, "Bokeh Samples", p.bokehSamples);
    readNumber(json, "Bokeh Blend", p.bokehBlend);
    readWord(json, "Star Type", kStarTypes, p.starType);
    readWord(json, "Star Mask Type", kStarMaskTypes, p.starMaskType);
    // The file gives a percentage and the field gets a fraction: 50 becomes 0.5. The bound is
    // checked before dividing, so stored values lie in -100..100.
    if (const JSONValue* value = jsonValueForKey(json, "Star Mask Fade"))
        p.starMaskFade = presetNumber(*value, "Star Mask Fade") / 100;
    if (const JSONValue* value = jsonValueForKey(json, "Star Mask Tension")) {
        p.starMaskTension = presetNumber(*value, "Star Mask Tension") / 100;
    }
    readNumber(json, "Star Density", p.starDensity);
    readNumber(json, "Star Place Jitter", p.starPlaceJitter);
    readNumber(json, "Star Sizes", p.starSizes);
    readNumber(json, "Star Angles", p.starAngles);
    readNumber(json, "Star Values", p.starValues);
    readNumber(json, "Sizes Jitter", p.sizesJitter);
    readNumber(json, "Angles Jitter", p.anglesJitter);
    readNumber(json, "Values Jitter", p.valuesJitter);
    readNumber(json, "Color Jitter", p.colorJitter);
    // Each component must be an integer within the bounds and is stored as a float; a list shorter
    // than three leaves all three colours as they were.
    if (const JSONValue* value = jsonValueForKey(json, "Star Color")) {
        const JSONValue& list = jsonList(*value);
        if (list.size() >= 3) {
            p.starColorR = static_cast<float>(presetInteger(list[0], "Star Color"));
            p.starColorG = static_cast<float>(presetInteger(list[1], "Star Color"));
            p.starColorB = static_cast<float>(presetInteger(list[2], "Star Color"));
        }
    }
    readNumber(json, "Star Aberation", p.starAberration);
}

// The file's text, or nothing when it cannot be read, is not a plain file of
// at most a mebibyte, or is not UTF-8.
std::optional<std::string> readUtf8File(const std::string& path) {
    // 1 << 20 is 1,048,576 bytes.
    constexpr size_t kLargestPresetFile = 1 << 20;
    std::optional<std::string> text = readRegularFile(path, kLargestPresetFile);
    // A missing, oversized or non-UTF-8 file all give the same empty result, so callers cannot
    // tell these cases apart.
    if (!text || !isValidUtf8(*text)) return std::nullopt;
    return text;
}

}   // namespace

// The words are held by value, so a model never reads a word that went away.
ModelParams::ModelParams() : sharpness("Normal"), size("Medium") {}

// Each slot gets its own default model, so changing one slot never changes another.
std::vector<std::shared_ptr<ModelParams>> ModelParams::CreateModel() {
    std::vector<std::shared_ptr<ModelParams>> models;
    for (int i = 0; i < 4; ++i) models.push_back(std::make_shared<ModelParams>());
    return models;
}

void ModelParams::CopyFrom(const ModelParams& other) {
    sharpness = other.sharpness;
    size = other.size;
    preset = other.preset;
}

// This runs three CopyFrom calls through a default temporary; maskBlur is not copied, so each
// model keeps its own.
void ModelParams::swapModels(ModelParams& model1, ModelParams& model2) {
    ModelParams temporary;
    temporary.CopyFrom(model1);
    model1.CopyFrom(model2);
    model2.CopyFrom(temporary);
}

// Because of the reset, a failed load leaves default values plus any keys read before the failure,
// and nothing from the previous preset.
bool ModelParams::loadPreset() const {
    if (!preset) return false;
    NSLog("loadPreset: %@", preset);
    resetEffectParams();   // a preset never inherits a value from the one before it
    NSLog("will process json preset");
    return loadPresetJSON();
}

// This does not reset anything itself: called directly, it writes the file's keys over the current
// effectParams and keeps every field the file lacks.
bool ModelParams::loadPresetJSON() const {
    if (!preset) return false;
    NSLog("loadPresetJSON: %@", preset);
    // Only NSException is caught, which covers refuseNumber, the turbulence-size refusal and any
    // such exception from the JSON helpers; each becomes false.
    try {
        // The lookup is in the bundle's "Presets" directory and uses the .json extension.
        const std::optional<std::string> path = NSBundle::mainBundle().pathForResource(*preset, "json", "Presets");
        NSLog("path=%@", path);
        if (!path) return false;
        const std::optional<std::string> jsonString = readUtf8File(*path);
        if (!jsonString) {
            NSLog("jsonString=nil");
            return false;
        }
        const std::optional<JSONValue> jsonObject = JSONObjectWithData(*jsonString);
        if (!jsonObject) {
            NSLog("jsonObject=nil!!!");
            return false;
        }
        // This writes through currentEffectParams, the same parameters that loadPreset has just
        // reset.
        readPresetKeys(*jsonObject, *currentEffectParams);
        return true;
    } catch (const NSException& exception) {
        NSLog("cannot read preset, exception: %@", exception);
        return false;
    }
}

// This returns true whenever the file opens, even if no version line is found.
bool ModelParams::loadPresetQel() const {
    if (!preset) return false;
    NSLog("loadPresetQel: %@", preset);
    const std::optional<std::string> path = NSBundle::mainBundle().pathForResource(*preset, "qel3pst", "Presets");
    // fopen is tried only when a path was found, so a missing resource and an unopenable file take
    // the same "not found" branch.
    std::FILE* file = path ? std::fopen(path->c_str(), "r") : nullptr;
    if (file == nullptr) {
        NSLog("%@ not found", path);
        return false;
    }
    NSLog("before ReadFileParams");
    ReadFileParams(file);
    NSLog("after ReadFileParams");
    // The file is closed only after ReadFileParams has read it through to the end.
    std::fclose(file);
    return true;
}
