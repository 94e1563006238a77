// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/foundation/localization.h"
#include "platform/foundation/log.h"
#include "platform/testing/log_capture.h"
#include "support/test_support.h"

TEST(Strings, CommentsEscapesAndSpacing) {
    StringsTable t = parseStringsTable(
        "\xEF\xBB\xBF/* Source sheet */\n"
        "\"Cancel\" = \"Abbrechen\";\n"
        "// a line comment with \"quotes\" = \"x\";\n"
        "\"Popup Message\"=\"Two fingers \\\"scroll\\\"\\nOne \\\\ paints\\tok\";\n"
        "  \"Bokeh&Stars\"   =   /* inline */ \"Bokeh & Sterne\" ;\n"
        "\"Normaln\" = \"Normal\"; \"Cancel\" = \"Later wins\";\n"
        "\"\xC3\xA9t\xC3\xA9\" = \"summer\";");
    EXPECT_FALSE(t.badLine);
    EXPECT_EQ(t.entries.size(), 5u);
    EXPECT_EQ(t.entries["Cancel"], "Later wins");
    EXPECT_EQ(t.entries["Popup Message"], "Two fingers \"scroll\"\nOne \\ paints\tok");
    EXPECT_EQ(t.entries["Bokeh&Stars"], "Bokeh & Sterne");
    EXPECT_EQ(t.entries["\xC3\xA9t\xC3\xA9"], "summer");
}

TEST(Strings, MalformedFileIsReadUpToTheBadEntry) {
    struct Case {
        const char* name;
        const char* text;
        size_t good;
        size_t badLine;
    };
    const Case kCases[] = {
        {"missing semicolon", "\"a\" = \"1\";\n\"b\" = \"2\"\n\"c\" = \"3\";", 1, 2},
        {"unquoted value", "\"a\" = \"1\";\n\n\"b\" = two;", 1, 3},
        {"open string", "\"a\" = \"1\";\n\"b\" = \"2", 1, 2},
        {"open comment", "\"a\" = \"1\";\n/* never closed", 1, 2},
        {"backslash at end", "\"a\" = \"1\\", 0, 1},
        {"invalid UTF-8", "\"a\" = \"1\";\"b\" = \"\xff\";", 1, 1},
        {"stray text first", "Cancel = \"x\";", 0, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        StringsTable t = parseStringsTable(c.text);
        EXPECT_EQ(t.entries.size(), c.good);
        ASSERT_TRUE(t.badLine);
        EXPECT_EQ(*t.badLine, c.badLine);
        // Only the cases that kept an entry check its value.
        if (c.good) {
            EXPECT_EQ(t.entries["a"], "1");
        }
    }
}

TEST(Localization, LookupFallsBackToTheKeyForAnEmptyDefault) {
    TempDir bundle;
    bundle.write("en.lproj/Localizable.strings", "\"Library\" = \"Photos\";\n\"Camera\" = oops;\n\"Paste\" = \"x\";");
    bundle.write("en.lproj/Other.strings", "\"index\" = \"about\";");
    ScopedBundle scoped(bundle.path());
    LogCapture log;
    EXPECT_EQ(NSLocalizedString("Library", "source button"), "Photos");
    EXPECT_EQ(NSLocalizedString("Paste", ""), "Paste");   // after the bad entry: not read
    EXPECT_EQ(NSLocalizedString("Portrait", ""), "Portrait");
    EXPECT_EQ(log.lines().size(), 1u);   // the bad table is read and reported once
    EXPECT_TRUE(log.contains("line 2"));
    const NSBundle& main = NSBundle::mainBundle();
    // The table name selects Other.strings. A missing key gives a non-empty default as it is, and
    // an unknown table with an empty default gives the key.
    EXPECT_EQ(localizedStringForKey(main, "index", "", "Other"), "about");
    EXPECT_EQ(localizedStringForKey(main, "missing", "fallback", "Other"), "fallback");
    EXPECT_EQ(localizedStringForKey(main, "index", "", "NoSuchTable"), "index");
}
