// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/effect_params.h"
#include "engine/legacy_preset.h"
#include "engine/model_params.h"
#include "platform/foundation/log.h"
#include "platform/testing/log_capture.h"
#include "support/engine_state_scope.h"
#include "support/test_support.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Every field by name, so a case can say which fields differ from the defaults
// and a stray write to any other field shows by name.
std::map<std::string, float> fieldsOf(const EffectParams& p) {
// Stringizes the member name, so each map key is exactly the C++ field name, and casts every value
// to float, so integer and float fields can sit in one map and compare the same way.
#define FIELD(name) \
    { #name, static_cast < float>(p.name) }
    return {FIELD(blurType),        FIELD(useBlackAndWhite), FIELD(randomSeed),
            FIELD(effectSize),      FIELD(maskFeather),      FIELD(angle),
            FIELD(aberration),      FIELD(turbulenceSize),   FIELD(turbulenceProportion),
            FIELD(turbulenceType),  FIELD(bokehType),        FIELD(bokehDirectionX),
            FIELD(bokehDirectionY), FIELD(bokehSamples),     FIELD(bokehBlend),
            FIELD(starType),        FIELD(starMaskType),     FIELD(starMaskFade),
            FIELD(starMaskTension), FIELD(starColorR),       FIELD(starColorG),
            FIELD(starColorB),      FIELD(starAberration),   FIELD(starDensity),
            FIELD(starPlaceJitter), FIELD(starSizes),        FIELD(starAngles),
            FIELD(starValues),      FIELD(sizesJitter),      FIELD(anglesJitter),
            FIELD(valuesJitter),    FIELD(colorJitter)};
#undef FIELD
}

// The defaults with some fields changed; effectParams itself is left as it is.
std::map<std::string, float> defaultsWith(const std::map<std::string, float>& changes) {
    const EffectParams loaded = effectParams;
    resetEffectParams();
    std::map<std::string, float> expected = fieldsOf(effectParams);
    effectParams = loaded;
    for (const auto& [name, value] : changes) {
        // A misspelled name in a case fails here. Without this check, the assignment below would
        // quietly add a new key, and expectFields would compare it against a field that does not
        // exist.
        EXPECT_TRUE(expected.count(name)) << "no field " << name;
        expected[name] = value;
    }
    return expected;
}

void expectFields(const std::map<std::string, float>& expected) {
    const std::map<std::string, float> actual = fieldsOf(effectParams);
    // Only the names in expected are checked. at() throws if a name is missing from fieldsOf,
    // which the check in defaultsWith rules out beforehand.
    for (const auto& [name, value] : expected) EXPECT_FLOAT_EQ(actual.at(name), value) << name;
}

class PresetFiles : public ::testing::Test {
protected:
    // bundle_ takes dir_.path(), which works only because dir_ is declared before bundle_ and is
    // therefore built first. It is also destroyed after bundle_, because members are destroyed in
    // reverse order.
    PresetFiles() : bundle_(dir_.path()) {}

    // Writes Presets/<name>.json and loads it through a fresh model.
    bool load(const std::string& json, const std::string& name = "preset01") {
        // Every call without a name rewrites the same Presets/preset01.json, so each case replaces
        // the file the previous case wrote.
        dir_.write("Presets/" + name + ".json", json);
        // A new ModelParams for each load means nothing from an earlier model's preset or words
        // carries over. Only the global effectParams is shared between loads.
        ModelParams model;
        model.preset = name;
        return model.loadPreset();
    }

    EngineStateScope state_;
    TempDir dir_;
    ScopedBundle bundle_;
    LogCapture log_;
};

// The defaults as literals, so a changed default cannot pass by being compared
// with itself.
TEST(EffectParams, DefaultsAreTheDocumentedValues) {
    EngineStateScope state;
    effectParams.bokehBlend = -1;   // a reset must write every field
    resetEffectParams();
    const std::map<std::string, float> kDefaults = {
        {"blurType", 1},           {"useBlackAndWhite", 0}, {"randomSeed", 0},
        {"effectSize", 10},        {"maskFeather", 5},      {"angle", 0},
        {"aberration", 0},         {"turbulenceSize", 85},  {"turbulenceProportion", 0},
        {"turbulenceType", 0},     {"bokehType", 0},        {"bokehDirectionX", 0},
        {"bokehDirectionY", 1},    {"bokehSamples", 5},     {"bokehBlend", 0.8f},
        {"starType", 0},           {"starMaskType", 0},     {"starMaskFade", 0.1f},
        {"starMaskTension", 0.2f}, {"starColorR", 255},     {"starColorG", 255},
        {"starColorB", 255},       {"starAberration", 0},   {"starDensity", 50},
        {"starPlaceJitter", 20},   {"starSizes", 20},       {"starAngles", 0},
        {"starValues", 80},        {"sizesJitter", 25},     {"anglesJitter", 25},
        {"valuesJitter", 25},      {"colorJitter", 25},
    };
    const std::map<std::string, float> actual = fieldsOf(effectParams);
    // fieldsOf lists 32 fields and kDefaults lists 32 literals. A field added to one list but not
    // the other fails here, before the per-name loop could throw on at().
    ASSERT_EQ(actual.size(), kDefaults.size());
    for (const auto& [name, value] : kDefaults) EXPECT_EQ(actual.at(name), value) << name;
}

TEST(ModelParams, WordsCopyAndSwap) {
    ModelParams model;
    // A new model starts with the words "Normal" and "Medium", and with no preset and no maskBlur.
    EXPECT_EQ(model.sharpness, "Normal");
    EXPECT_EQ(model.size, "Medium");
    EXPECT_FALSE(model.preset);
    EXPECT_FALSE(model.maskBlur);

    // CreateModel gives four slots. Writing to slot 1 must leave slot 0 empty, which shows the
    // slots are not one shared object.
    auto slots = ModelParams::CreateModel();
    ASSERT_EQ(slots.size(), 4u);
    slots[1]->preset = "preset07";
    EXPECT_FALSE(slots[0]->preset) << "the slots are separate models";

    ModelParams a, b;
    a.sharpness = "Sharp";
    a.size = "Giant";
    a.preset = "preset02";
    a.maskBlur = "kept";
    b.sharpness = "Smooth";
    b.size = "Small";
    // An empty preset on b must travel to a just as a set one travels to b, so swapModels also
    // handles an empty optional.
    b.preset = std::nullopt;
    ModelParams::swapModels(a, b);
    EXPECT_EQ(a.sharpness, "Smooth");
    EXPECT_EQ(a.size, "Small");
    EXPECT_FALSE(a.preset);
    EXPECT_EQ(b.sharpness, "Sharp");
    EXPECT_EQ(b.size, "Giant");
    EXPECT_EQ(b.preset, "preset02");
    EXPECT_EQ(a.maskBlur, "kept") << "maskBlur is not one of the copied words";
    EXPECT_FALSE(b.maskBlur);
}

TEST_F(PresetFiles, KeysWordsAndNumbers) {
    struct Case {
        const char* name;
        const char* json;
        std::map<std::string, float> changes;
    };
    // Each case lists only the fields that move away from the defaults. A word that matches
    // nothing, such as "zoom", "Wavy" or "Star 6", leaves its field at the default, yet the load
    // still succeeds. Percent keys are divided by 100: a fade of 50 becomes 0.5. Star colour parts
    // are truncated: 250.9 becomes 250 and "7.8" becomes 7. A list that is too short is ignored,
    // and a longer Bokeh Direction uses only its first two values. The keys effectSize and
    // maskFeather are not read from a preset.
    const Case kCases[] = {
        {"only BlurType Zoom", R"({"BlurType":"Zoom"})", {{"blurType", 3}}},
        {"words are case-sensitive", R"({"BlurType":"zoom"})", {}},
        {"BlurType None", R"({"BlurType":"None"})", {{"blurType", 0}}},
        {"Turbulence 2", R"({"TurbulenceType":"Turbulence 2"})", {{"turbulenceType", 3}}},
        {"Smooth", R"({"TurbulenceType":"Smooth"})", {{"turbulenceType", 2}}},
        {"Radial Smooth", R"({"TurbulenceType":"Radial Smooth"})", {{"turbulenceType", 5}}},
        {"unknown turbulence", R"({"TurbulenceType":"Wavy"})", {}},
        {"Use B&W YES", R"({"Use B&W":"YES"})", {{"useBlackAndWhite", 1}}},
        {"Use B&W other word", R"({"Use B&W":"yes"})", {}},
        {"Bokeh GPU", R"({"Bokeh Type":"Bokeh GPU"})", {{"bokehType", 1}}},
        {"Bokeh AMP", R"({"Bokeh Type":"Bokeh AMP"})", {{"bokehType", 3}}},
        {"unknown bokeh", R"({"Bokeh Type":"Bokeh HEX"})", {}},
        {"Star 5", R"({"Star Type":"Star 5"})", {{"starType", 5}}},
        {"Bokeh 1 is a sprite", R"({"Star Type":"Bokeh 1"})", {{"starType", 6}}},
        {"Bokeh 6", R"({"Star Type":"Bokeh 6"})", {{"starType", 11}}},
        {"Star 6 is no type", R"({"Star Type":"Star 6"})", {}},
        {"mask Color", R"({"Star Mask Type":"Color"})", {{"starMaskType", 2}}},
        {"mask Light", R"({"Star Mask Type":"Light"})", {{"starMaskType", 1}}},
        {"fade in percent",
         R"({"Star Mask Fade":50,"Star Mask Tension":"30"})",
         {{"starMaskFade", 0.5f}, {"starMaskTension", 0.3f}}},
        {"number as string", R"({"Angle":"45"})", {{"angle", 45}}},
        {"string without number", R"({"Angle":"steep"})", {{"angle", 0}}},
        {"true counts as 1", R"({"Angle":true})", {{"angle", 1}}},
        {"star colour too short", R"({"Star Color":[255,128]})", {}},
        {"star colour truncated",
         R"({"Star Color":[250.9,0,"7.8"]})",
         {{"starColorR", 250}, {"starColorG", 0}, {"starColorB", 7}}},
        {"bokeh direction too short", R"({"Bokeh Direction":[3]})", {}},
        {"bokeh direction", R"({"Bokeh Direction":[0.5,-1,9]})", {{"bokehDirectionX", 0.5f}, {"bokehDirectionY", -1}}},
        {"the key is spelled Aberation", R"({"Star Aberation":3,"Star Aberration":9})", {{"starAberration", 3}}},
        {"every number key to its field",
         R"({"Angle":1,"Aberration":2,"Turbulence Size":3,"Turbulence Proportion":4,"Random Seed":5,
             "Bokeh Samples":6,"Bokeh Blend":7,"Star Density":8,"Star Place Jitter":9,"Star Sizes":10,
             "Star Angles":11,"Star Values":12,"Sizes Jitter":13,"Angles Jitter":14,"Values Jitter":15,
             "Color Jitter":16,"effectSize":99,"maskFeather":99})",
         {{"angle", 1},
          {"aberration", 2},
          {"turbulenceSize", 3},
          {"turbulenceProportion", 4},
          {"randomSeed", 5},
          {"bokehSamples", 6},
          {"bokehBlend", 7},
          {"starDensity", 8},
          {"starPlaceJitter", 9},
          {"starSizes", 10},
          {"starAngles", 11},
          {"starValues", 12},
          {"sizesJitter", 13},
          {"anglesJitter", 14},
          {"valuesJitter", 15},
          {"colorJitter", 16}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto expected = defaultsWith(c.changes);
        // A loaded preset must reset the earlier case's fields, otherwise the next case's expected
        // defaults would not match.
        EXPECT_TRUE(load(c.json));
        expectFields(expected);
    }
}

TEST_F(PresetFiles, SuccessfulLoadLogsInOrder) {
    EXPECT_TRUE(load(R"({"BlurType":"Radial"})", "preset07"));
    // A successful JSON load logs these four lines in this order. The path line shows the file
    // that was actually found in the bundle.
    EXPECT_EQ(log_.lines(),
              (std::vector<std::string>{"loadPreset: preset07", "will process json preset", "loadPresetJSON: preset07",
                                        "path=" + dir_.file("Presets/preset07.json")}));
    log_.clear();
    // An empty object still loads. It logs the missing BlurType, and blurType keeps its default,
    // which is 1 according to DefaultsAreTheDocumentedValues.
    EXPECT_TRUE(load("{}"));
    EXPECT_TRUE(log_.contains("BlurType is nil!!!"));
    EXPECT_EQ(effectParams.blurType, BLURTYPE_BLUR);
}

TEST_F(PresetFiles, EachLoadStartsFromTheDefaults) {
    // The first load sets starType to 3 and useBlackAndWhite to 1. The second load's file has
    // neither key, so seeing the defaults afterwards shows that loadPreset resets the fields
    // before it reads.
    ASSERT_TRUE(load(R"({"Star Type":"Star 3","Use B&W":"YES"})", "stars"));
    EXPECT_EQ(effectParams.starType, 3);
    ASSERT_TRUE(load(R"({"BlurType":"Motion"})", "plain"));
    expectFields(defaultsWith({{"blurType", 4}}));
}

TEST_F(PresetFiles, Failures) {
    struct Case {
        const char* name;
        std::string json;
        const char* logged;
    };
    // Text that does not parse into a JSON object, including a bare string and an empty file, logs
    // "jsonObject=nil!!!". Bytes that are not valid UTF-8 are caught earlier, with
    // "jsonString=nil". A top-level array, or a value of the wrong kind for a key, logs the
    // exception line instead.
    const Case kCases[] = {
        {"top-level array", "[1,2]", "cannot read preset, exception: "},
        {"bare string", R"("Zoom")", "jsonObject=nil!!!"},
        {"not JSON", R"({"BlurType":)", "jsonObject=nil!!!"},
        {"empty file", "", "jsonObject=nil!!!"},
        {"not UTF-8", "{\"BlurType\":\"Zoom\xff\"}", "jsonString=nil"},
        {"number for a word", R"({"BlurType":3})", "cannot read preset, exception: "},
        {"null for a number", R"({"Angle":null})", "cannot read preset, exception: "},
        {"list for a number", R"({"Angle":[1]})", "cannot read preset, exception: "},
        {"string for a list", R"({"Star Color":"255,0,0"})", "cannot read preset, exception: "},
        {"list in a list", R"({"Star Color":[[1],2,3]})", "cannot read preset, exception: "},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        log_.clear();
        EXPECT_FALSE(load(c.json));
        EXPECT_TRUE(log_.contains(c.logged));
    }
}

// Numbers a preset never holds would reach the kernels' conversions to
// integers (and overflow there); the preset is refused instead. Values at the
// bounds still load.
TEST_F(PresetFiles, AbsurdNumbersRefuseThePreset) {
    struct Case {
        const char* name;
        std::string json;
        bool loads;
    };
    // The numbers show where the line falls. Values of ±10000 load, while 1e30 and 2e9 are
    // refused. A turbulence size of 0 or 0.01 loads, but 1e-30 and -0.001 do not. A fade of -2e4
    // (a percent) is refused. Infinities are refused whether they arrive as a number or inside a
    // string.
    const Case kCases[] = {
        {"infinite angle from a string", R"({"Angle":"1e999"})", false},
        {"angle 1e30", R"({"Angle":1e30})", false},
        {"star aberration 2e9", R"({"Star Aberation":2e9})", false},
        {"infinity through the bokeh direction", R"({"Bokeh Direction":[1, "-1e999"]})", false},
        {"tiny turbulence size", R"({"Turbulence Size":1e-30})", false},
        {"negative tiny turbulence size", R"({"Turbulence Size":-0.001})", false},
        {"huge star colour", R"({"Star Color":[255, 1e12, 0]})", false},
        {"huge fade", R"({"Star Mask Fade":-2e4})", false},
        {"bounds", R"({"Angle":10000,"Aberration":-10000,"Turbulence Size":0.01,"Star Color":[10000,0,0]})", true},
        {"turbulence size 0", R"({"Turbulence Size":0})", true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        log_.clear();
        EXPECT_EQ(load(c.json), c.loads);
        // A refused number is reported with the same exception line as a type error, and a preset
        // that loads never logs it.
        EXPECT_EQ(log_.contains("cannot read preset, exception: "), !c.loads);
    }
}

TEST_F(PresetFiles, FailedKeyKeepsWhatWasReadBeforeIt) {
    // "Angle" comes before "Use B&W", "Star Density" after it.
    EXPECT_FALSE(load(R"({"Star Density":7,"Use B&W":true,"Angle":45,"BlurType":"Zoom"})"));
    expectFields(defaultsWith({{"blurType", 3}, {"angle", 45}}));
    // Five lines: the four from a successful load, then the exception line as the last one.
    ASSERT_EQ(log_.lines().size(), 5u);
    EXPECT_EQ(log_.lines().back().rfind("cannot read preset, exception: ", 0), 0u) << log_.lines().back();
}

TEST_F(PresetFiles, MissingFileOrNoPreset) {
    ModelParams model;
    model.preset = "preset99";
    // Calling loadPresetJSON directly for a file that is absent logs a null path and returns
    // false.
    EXPECT_FALSE(model.loadPresetJSON());
    EXPECT_EQ(log_.lines(), (std::vector<std::string>{"loadPresetJSON: preset99", "path=(null)"}));

    log_.clear();
    ModelParams empty;
    // With no preset name, all three loaders return false and log nothing.
    EXPECT_FALSE(empty.loadPreset());
    EXPECT_FALSE(empty.loadPresetJSON());
    EXPECT_FALSE(empty.loadPresetQel());
    EXPECT_TRUE(log_.lines().empty());
}

TEST_F(PresetFiles, LegacyFileReadsOnlyItsVersion) {
    dir_.write("Presets/old.qel3pst", "Qel3 preset\nVersion 1\nBlurType Zoom\n");
    // The version is set to 2 first, so the change to 1 read from the file's "Version 1" line can
    // be seen.
    legacyPresetVersion = 2;
    resetEffectParams();
    ModelParams model;
    model.preset = "old";
    testing::internal::CaptureStdout();
    EXPECT_TRUE(model.loadPresetQel());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "not read str\nafter while\nEnd readParams<<<\n");
    EXPECT_EQ(legacyPresetVersion, 1);
    expectFields(defaultsWith({}));
    EXPECT_EQ(log_.lines(),
              (std::vector<std::string>{"loadPresetQel: old", "before ReadFileParams", "after ReadFileParams"}));

    log_.clear();
    model.preset = "missing";
    EXPECT_FALSE(model.loadPresetQel());
    // A missing legacy file logs its path as null and returns false.
    EXPECT_EQ(log_.lines(), (std::vector<std::string>{"loadPresetQel: missing", "(null) not found"}));
}

// The lines readPresetLine hands on for a given file text.
std::vector<std::string> linesOf(const std::string& text) {
    // The text goes into a temporary file, and the file is rewound so readPresetLine reads it from
    // the start.
    std::FILE* file = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), file);
    std::rewind(file);
    std::vector<std::string> lines;
    char line[kPresetLineSize];
    while (readPresetLine(file, line, sizeof line)) lines.push_back(line);
    std::fclose(file);
    return lines;
}

TEST(LegacyPreset, LineReader) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
    };
    // Appended in place: GCC 12 takes the move out of a concatenated
    // temporary for a copy out of bounds.
    std::string overlong(1500, 'x');
    overlong += "\nVersion 1\n";
    // Tabs become spaces and trailing blanks are dropped. CR ends a line, so CR LF adds an empty
    // line. A last line without an end is lost. A control byte, or any byte of 128 or more, ends
    // the line but stays in it: "caf\xc3\xa9\n" gives "caf\xc3", then "\xa9", then "" for the
    // newline. An overlong line keeps its first kPresetLineSize - 1 bytes, drops the rest up to
    // the newline, and the next line is read normally.
    const Case kCases[] = {
        {"tab to space, trailing spaces go", "a\tb \t \n", {"a b"}},
        {"CR LF gives an empty line", "a\r\nb\n", {"a", "", "b"}},
        {"last line needs its end", "a\nb", {"a"}},
        {"control byte ends the line and stays",
         std::string("ab\x01"
                     "cd\n"),
         {"ab\x01", "cd"}},
        {"a byte of 128 or more ends it too", "caf\xc3\xa9\n", {"caf\xc3", "\xa9", ""}},
        {"an overlong line keeps its first part", overlong, {std::string(kPresetLineSize - 1, 'x'), "Version 1"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(linesOf(c.text), c.lines);
    }
}

TEST(LegacyPreset, VersionLine) {
    EngineStateScope state;
    struct Case {
        const char* line;
        int32_t version;
    };
    // The check is case-sensitive. "Version" needs a separator after it, and a space or a colon
    // both work. A leading space refuses the line, but "Vx " before the word does not. The
    // fraction in 1.9 is dropped and 1 is taken. In these cases only a value of 1 replaces the 2;
    // 3, -1, 12 and a number too large for int32 all leave it.
    const Case kCases[] = {
        {"Version 1", 1},           {"Version:1", 1},   {"Version    1.9", 1}, {"Vx Version 1", 1}, {"Version 3", 2},
        {"Version -1", 2},          {"Version1", 2},    {"version 1", 2},      {" Version 1", 2},   {"VVVVVersion", 2},
        {"Version 99999999999", 2}, {"Version  12", 2},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.line);
        legacyPresetVersion = 2;
        parseVersionLine(c.line);
        EXPECT_EQ(legacyPresetVersion, c.version);
    }
    // Leading spaces are skipped and the sign and digits are read up to the comma, giving -12.
    // "E5" has no leading digit and gives 0. One hundred sevens saturate at INT_MAX instead of
    // wrapping.
    EXPECT_EQ(parseLeadingNumber("  -12,5e3x"), -12);
    EXPECT_EQ(parseLeadingNumber("E5"), 0);
    EXPECT_EQ(parseLeadingNumber(std::string(100, '7').c_str()), INT_MAX);
}

}   // namespace
