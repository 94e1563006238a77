// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/image_bridge.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/exception.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/testing/log_capture.h"
#include "support/test_support.h"

#include <optional>
#include <string>
#include <vector>

// %@ takes a string, an optional or an exception. Other conversions pass through printf-style
// formatting, as %.2f and %% show.
TEST(Log, FormatsObjectsNilAndPrintfConversions) {
    std::optional<std::string> nil;
    EXPECT_EQ(stringWithFormat("loadPreset: %@", std::string("preset07")), "loadPreset: preset07");
    // An empty optional prints as (null).
    EXPECT_EQ(stringWithFormat("path=%@", nil), "path=(null)");
    EXPECT_EQ(stringWithFormat("ERROR! curView=%d", 3), "ERROR! curView=3");
    EXPECT_EQ(stringWithFormat("%.2f%% of %s", 0.5, "done"), "0.50% of done");
    // An exception printed with %@ gives its reason alone, without its name.
    EXPECT_EQ(stringWithFormat("%@", NSException(NSGenericException, "boom")), "boom");
    EXPECT_EQ(stringWithFormat("%d %@", 1), "1 (null)");   // a missing argument is nil, not a crash
}

TEST(Log, CaptureReceivesLinesInOrder) {
    LogCapture capture;
    NSLog("first %d", 1);
    NSLog("second %@", "two");
    NSLog("third\n");   // its own line end is the line's end
    // Captured lines carry no prefix and no line end, unlike the lines written to standard error
    // in the next test.
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"first 1", "second two", "third"}));
}

// Each line on standard error ends with one newline, so the bundle's misses
// and the log's lines never run into each other.
TEST(Log, EveryLineOnTheStreamIsWhole) {
    TempDir dir;
    // An empty bundle folder makes both lookups miss and print their message.
    ScopedBundle bundle(dir.path());
    // Capturing has to start before the misses; it collects everything until GetCapturedStderr.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(bundleResourcePath("MobileNetSSD_deploy", "caffemodel"));
    EXPECT_FALSE(bundleResourcePath("MobileNetSSD_deploy", "prototxt"));
    NSLog("move");
    NSLog("%@", std::string("a text with its own line end\n"));
    NSLog("last %d", 4);
    const std::string err = testing::internal::GetCapturedStderr();
    std::vector<std::string> lines;
    // The split keeps only text that ends in a newline. The ends_with check below is what catches
    // a last line left unterminated.
    for (size_t start = 0, end; (end = err.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(err.substr(start, end - start));
    // Five lines, not six, shows that a text ending in its own newline does not add a blank line.
    ASSERT_EQ(lines.size(), 5u) << err;
    EXPECT_TRUE(err.ends_with('\n'));
    // The bundle's misses are written bare, with no log prefix.
    EXPECT_EQ(lines[0], "Couldn't find 'MobileNetSSD_deploy.caffemodel' in bundle.");
    EXPECT_EQ(lines[1], "Couldn't find 'MobileNetSSD_deploy.prototxt' in bundle.");
    const char* const kEnds[] = {" move", " a text with its own line end", " last 4"};
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_TRUE(lines[k + 2].ends_with(kEnds[k])) << lines[k + 2];
        // Log lines carry a prefix containing " softlune[", so only their tails are compared.
        EXPECT_NE(lines[k + 2].find(" softlune["), std::string::npos) << lines[k + 2];
    }
}

TEST(Json, TopLevelMustBeAContainer) {
    // Only an object or an array is accepted at the top level. A bare string or number, an
    // unclosed brace, or a string holding the invalid UTF-8 byte \xff gives nothing.
    EXPECT_TRUE(JSONObjectWithData(R"({"a":1})"));
    EXPECT_TRUE(JSONObjectWithData("[1,2]"));
    EXPECT_FALSE(JSONObjectWithData(R"("bare string")"));
    EXPECT_FALSE(JSONObjectWithData("42"));
    EXPECT_FALSE(JSONObjectWithData("{"));
    EXPECT_FALSE(JSONObjectWithData("{\"a\":\"\xff\"}"));
}

TEST(Json, NestingIsBoundedBeforeParsing) {
    // nested(2) gives "[[]]", and nested(2, "x") gives "[[x]]".
    auto nested = [](int levels, const std::string& inner = "") {
        return std::string(static_cast<size_t>(levels), '[') + inner + std::string(static_cast<size_t>(levels), ']');
    };
    struct Case {
        const char* name;
        std::string json;
        bool accepted;
    };
    // The object case wraps kDeepestJSONNesting arrays in one more level, so it is refused. The
    // 100000-level case has to be refused by the depth check alone. The 1000 brackets inside the
    // string literal are not counted, and its escaped quote does not end the string early.
    const Case kCases[] = {
        {"deepest accepted", nested(kDeepestJSONNesting), true},
        {"one level more", nested(kDeepestJSONNesting + 1), false},
        {"100000 levels", nested(100000), false},
        {"objects count too", "{\"a\":" + nested(kDeepestJSONNesting) + "}", false},
        {"brackets inside strings do not", "[\"" + std::string(1000, '[') + "\\\"[{\"]", true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JSONObjectWithData(c.json).has_value(), c.accepted);
    }
    // What was accepted can be written back and read again.
    std::optional<JSONValue> deepest = JSONObjectWithData(nested(kDeepestJSONNesting));
    ASSERT_TRUE(deepest);
    // Writing the deepest accepted value back out and reading it again stays within the limit.
    EXPECT_TRUE(JSONObjectWithData(deepest->dump()));
}

TEST(Json, NumberRules) {
    struct Case {
        const char* json;
        float expected;
    };
    // Numeric strings are read by their leading number, so "  12.5deg" is 12.5 and "1e" is 1,
    // while "abc" and "" give 0. Booleans read as 1 and 0.
    const Case kCases[] = {
        {"45", 45},  {"-2.5", -2.5f}, {"\"45\"", 45}, {"\"  12.5deg\"", 12.5f}, {"\"abc\"", 0},
        {"\"\"", 0}, {"true", 1},     {"false", 0},   {"\"1e2\"", 100},         {"\"1e\"", 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.json);
        EXPECT_FLOAT_EQ(jsonNumber(JSONValue::parse(c.json)), c.expected);
    }
    // null, arrays and objects throw NSException rather than give 0.
    for (const char* bad : {"null", "[1]", "{}"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(jsonNumber(JSONValue::parse(bad)), NSException);
    }
}

TEST(Json, WordsListsAndKeys) {
    EXPECT_EQ(jsonWord(JSONValue::parse("\"Zoom\"")), "Zoom");
    EXPECT_THROW(jsonWord(JSONValue::parse("true")), NSException);
    EXPECT_THROW(jsonWord(JSONValue::parse("3")), NSException);
    EXPECT_THROW(jsonList(JSONValue::parse("\"x\"")), NSException);
    // jsonInteger truncates toward zero, so 250.9 becomes 250 and -3.7 becomes -3, and 1e30 is
    // clamped to INT_MAX.
    EXPECT_EQ(jsonInteger(JSONValue::parse("250.9")), 250);
    EXPECT_EQ(jsonInteger(JSONValue::parse("-3.7")), -3);
    EXPECT_EQ(jsonInteger(JSONValue::parse("1e30")), INT_MAX);
    JSONValue array = JSONValue::parse("[1]");
    // Looking up a key in a non-object throws. A key missing from an object gives nullptr instead.
    EXPECT_THROW(jsonValueForKey(array, "BlurType"), NSException);
    JSONValue object = JSONValue::parse(R"({"BlurType":"Zoom"})");
    EXPECT_NE(jsonValueForKey(object, "BlurType"), nullptr);
    EXPECT_EQ(jsonValueForKey(object, "Angle"), nullptr);
}

TEST(Bundle, FindsResourcesAndRefusesEscapes) {
    TempDir dir;
    dir.write("Presets/preset01.json", "{}");
    dir.write("AboutHTML/en.lproj/index.html", "<p>");
    dir.write("secret.json", "{}");
    ScopedBundle bundle(dir.path());
    NSBundle& b = NSBundle::mainBundle();
    EXPECT_EQ(b.pathForResource("preset01", "json", "Presets"), dir.file("Presets/preset01.json"));
    // The lookup also searches the en.lproj folder under the subdirectory.
    EXPECT_EQ(b.pathForResource("index", "html", "AboutHTML"), dir.file("AboutHTML/en.lproj/index.html"));
    EXPECT_FALSE(b.pathForResource("preset02", "json", "Presets"));
    // "../secret" is refused even though secret.json exists one level above Presets.
    EXPECT_FALSE(b.pathForResource("../secret", "json", "Presets"));
    EXPECT_FALSE(b.pathForResource("Presets", "", ""));   // a folder is not a resource
}
