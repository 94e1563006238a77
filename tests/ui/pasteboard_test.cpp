// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/pasteboard.h"

#include "acquisition/test_images.h"

#include <gtest/gtest.h>

namespace {

// Records everything the pasteboard hands to the host, to tell local writes apart from offers that
// come in from the clipboard.
class RecordingWriter : public PasteboardWriter {
public:
    void writeImage(const UIImagePtr& image) override { images.push_back(image); }
    void writeString(const std::string& text) override { strings.push_back(text); }
    std::vector<UIImagePtr> images;
    std::vector<std::string> strings;
};

struct Pasteboard : ::testing::Test {
    // The general pasteboard is shared, so it is reset before and after each test; its contents
    // and change count then start fresh.
    UIPasteboard& board = UIPasteboard::generalPasteboard();
    void SetUp() override { board.reset(); }
    void TearDown() override { board.reset(); }
    // Each call returns a new 4 × 3 image of a single colour, so two calls give distinct pointers.
    static UIImagePtr photo() {
        return makeImage(4, 3, [](size_t, size_t) { return Rgba{10, 20, 30, 255}; });
    }
};

}   // namespace

TEST_F(Pasteboard, HoldsOneItemAtATime) {
    EXPECT_FALSE(board.hasImages());
    EXPECT_FALSE(board.hasStrings());
    UIImagePtr image = photo();
    // Setting an image drops the string and setting a string drops the image: the board holds one
    // item.
    board.setString("caption");
    board.setImage(image);
    EXPECT_EQ(board.image(), image);
    EXPECT_FALSE(board.string());
    board.setString("caption");
    EXPECT_FALSE(board.image());
    EXPECT_EQ(board.string(), "caption");
    // Setting a null image leaves the board empty of both kinds.
    board.setImage(nullptr);
    EXPECT_FALSE(board.hasImages());
    EXPECT_FALSE(board.hasStrings());
    // Each of the four setters counts as a change, including the one that cleared the board: the
    // string, the image, the string again and the null image make 4.
    EXPECT_EQ(board.changeCount(), 4);
}

TEST_F(Pasteboard, WritesGoToTheHostAndOffersComeBack) {
    auto writer = std::make_shared<RecordingWriter>();
    board.setWriter(writer);
    UIImagePtr image = photo();
    board.setImage(image);
    board.setString("Processed with #Softlune.app");
    ASSERT_EQ(writer->images.size(), 1u);
    EXPECT_EQ(writer->images[0], image);
    ASSERT_EQ(writer->strings.size(), 1u);
    EXPECT_EQ(writer->strings[0], "Processed with #Softlune.app");

    // Another program copied a picture; the offer writes nothing back.
    UIImagePtr foreign = photo();
    // An offer replaces the board's contents like a setter does but is not written back to the
    // host. The writer's counts stay at the single image and single string written above.
    board.offerFromClipboard(foreign, std::nullopt);
    EXPECT_EQ(board.image(), foreign);
    EXPECT_FALSE(board.string());
    board.offerFromClipboard(nullptr, std::string("text"));
    EXPECT_FALSE(board.hasImages());
    EXPECT_EQ(board.string(), "text");
    EXPECT_EQ(writer->images.size(), 1u);
    EXPECT_EQ(writer->strings.size(), 1u);
}
