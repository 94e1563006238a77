// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/image_title.h"
#include "platform/foundation/log.h"
#include "platform/graphics/image_context.h"
#include "platform/testing/headless_host.h"
#include "platform/testing/log_capture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// A bundle with a 60 × 60 picture "sixty" in the folder "pics".
struct Thumbnails : ::testing::Test {
    // Temporary folder that becomes the bundle's root. Each test gets its own, so the picture
    // written in SetUp is the only file in it.
    TempDir dir;
    std::unique_ptr<ScopedBundle> bundle;
    // The picture is drawn and written before the ScopedBundle is made over the folder, so the
    // bundle is created only once "pics/sixty.png" exists. The image context is opaque at scale 1,
    // so the 60 × 60 points are also 60 × 60 pixels.
    void SetUp() override {
        std::filesystem::create_directories(dir.file("pics"));
        UIGraphicsBeginImageContextWithOptions({60, 60}, true, 1);
        CGContextSetRGBFillColor(UIGraphicsGetCurrentContext(), 1, 0, 0, 1);
        CGContextFillRect(UIGraphicsGetCurrentContext(), CGRectMake(0, 0, 60, 60));
        // The image has to be taken from the context before UIGraphicsEndImageContext closes it on
        // the next line.
        ASSERT_TRUE(writeImageFile(UIGraphicsGetImageFromCurrentImageContext(), dir.file("pics/sixty.png")));
        UIGraphicsEndImageContext();
        bundle = std::make_unique<ScopedBundle>(dir.path());
    }
    // Every control made here looks up pictures in "pics". The default 90 × 116 frame is the size
    // that the placement numbers in the tests below are worked out from.
    std::shared_ptr<ImageTitle> make(CGRect frame = CGRectMake(0, 0, 90, 116)) {
        auto t = std::make_shared<ImageTitle>(frame);
        t->setDirectory("pics");
        return t;
    }
};

}   // namespace

// Each case is traced through setTextSize: 0 and 0.5 rise to 1, 45 falls to 30, and 12 and 30 stay
// as they are. A control whose size was never set reports 12 points.
TEST_F(Thumbnails, TextSizeIsClampedToOneToThirtyPoints) {
    struct Case {
        double size, points;
    };
    // Both ends of the range and values just outside them are covered: 0.5 lies below the lower
    // bound and 45 above the upper one.
    for (Case c : {Case{0, 1}, Case{45, 30}, Case{12, 12}, Case{0.5, 1}, Case{30, 30}}) {
        SCOPED_TRACE(c.size);
        auto t = make();
        t->setTextSize(c.size);
        ASSERT_TRUE(t->textFont());
        EXPECT_EQ(t->textFont()->pointSize(), c.points);
    }
    auto fresh = make();
    EXPECT_EQ(fresh->textFont()->pointSize(), 12);
    EXPECT_EQ(*fresh->textColor(), UIColor::blackColor());
    EXPECT_FALSE(fresh->isCheckable());
    EXPECT_FALSE(fresh->isChecked());
}

// The 60-wide picture is centred in the 90-wide frame, so x = (90 − 60) / 2 = 15. It sits at y 1,
// and the title starts directly under it at 1 + 60 = 61.
TEST_F(Thumbnails, PictureTitleAndCheckBarPlacement) {
    LogCapture log;
    auto t = make();
    t->SetImageAndTitle("sixty", "Flat Blur", "preset01");
    // The log lines show that SetImageAndTitle goes through setImageFileName and setTitle rather
    // than a path of its own.
    EXPECT_TRUE(log.contains("setImageFileName"));
    EXPECT_TRUE(log.contains("setTitle"));
    EXPECT_EQ(t->identifier(), "preset01");
    EXPECT_EQ(t->ImageView()->frame(), CGRectMake(15, 1, 60, 60));
    CGRect title = t->titleLabel()->frame();
    EXPECT_GT(title.size.width, 0);
    EXPECT_LE(title.size.width, 90);
    // The title is centred horizontally whatever width its text gives it, within the 90-point
    // frame.
    EXPECT_DOUBLE_EQ(title.origin.x, (90 - title.size.width) / 2);
    EXPECT_EQ(title.origin.y, 61);
    EXPECT_EQ(t->titleLabel()->textAlignment(), NSTextAlignmentCenter);
    // A numberOfLines of 0 lets the label wrap onto as many lines as its text needs.
    EXPECT_EQ(t->titleLabel()->numberOfLines(), 0);

    // Checkability comes first: CheckMarksFollowCheckability shows that setIsChecked on a control
    // that is not checkable is ignored.
    t->setIsCheckable(true);
    t->setIsChecked(true);
    ASSERT_TRUE(t->checkMark());
    // The check bar shares the title's x and width. It is 3 high at y 111, so it ends at 114,
    // inside the 116-high frame.
    EXPECT_EQ(t->checkMark()->frame(), CGRectMake(title.origin.x, 111, title.size.width, 3));
    EXPECT_FALSE(t->checkMark()->isHidden());
    EXPECT_EQ(*t->checkMark()->backgroundColor(), UIColor::grayColor());
    t->setIsChecked(false);
    EXPECT_TRUE(t->checkMark()->isHidden());
    UIViewPtr bar = t->checkMark();
    t->setIsChecked(true);
    // Comparing pointers proves the bar is reused rather than rebuilt each time the control is
    // checked.
    EXPECT_EQ(t->checkMark(), bar);   // made once, then shown and hidden
}

// With a top margin of 5, a title set alone sits at 5 + 1 = 6. When the picture arrives it takes y
// 6, and the title moves under it to 6 + 60 = 66.
TEST_F(Thumbnails, TitleBeforePictureMovesUnderIt) {
    auto t = make();
    t->setTopMargin(5);
    t->setTitle("Zoom");
    EXPECT_EQ(t->titleLabel()->frame().origin.y, 6);
    t->setImageFileName("sixty");
    EXPECT_EQ(t->ImageView()->frame().origin.y, 6);
    EXPECT_EQ(t->titleLabel()->frame().origin.y, 66);

    // Setting the picture or the title a second time only logs a warning. The subview count below
    // checks that no second image view or label is added.
    LogCapture log;
    t->setImageFileName("sixty");
    EXPECT_TRUE(log.contains("Warning! ImageView is not nil!"));
    t->setTitle("Zoom");
    EXPECT_TRUE(log.contains("Warning! titleLabel is not nil!"));
    int images = 0, labels = 0;
    // Counts subviews by their dynamic type, so any extra views of other kinds do not affect the
    // totals.
    for (auto& v : t->subviews()) {
        images += dynamic_cast<UIImageView*>(v.get()) != nullptr;
        labels += dynamic_cast<UILabel*>(v.get()) != nullptr;
    }
    EXPECT_EQ(images, 1);
    EXPECT_EQ(labels, 1);
}

// An unknown picture name still produces an image view, but an empty one of zero size. The title
// therefore sits at y 1 rather than 61.
TEST_F(Thumbnails, MissingPictureLeavesAnEmptyViewAndTheTitleOnTop) {
    auto t = make();
    t->SetImageAndTitle("nowhere", "Iris", "preset07");
    ASSERT_TRUE(t->ImageView());
    EXPECT_EQ(t->ImageView()->image(), nullptr);
    EXPECT_EQ(t->ImageView()->frame().size, CGSizeZero);
    EXPECT_EQ(t->titleLabel()->frame().origin.y, 1);
    // A name that would leave the bundle's folder is not looked for outside it.
    t->setImageFileName("../pics/sixty");
    EXPECT_EQ(t->ImageView()->image(), nullptr);
}

// Before checkability is switched on, setIsChecked(true) changes nothing and no bar is made.
TEST_F(Thumbnails, CheckMarksFollowCheckability) {
    auto t = make();
    t->setTitle("Sharp");
    t->setIsChecked(true);
    EXPECT_FALSE(t->isChecked());
    EXPECT_EQ(t->checkMark(), nullptr);

    // The parent is needed because makeAllSubviewCheckable works on a view's subviews, not on a
    // control itself.
    auto parent = std::make_shared<UIView>(CGRectMake(0, 0, 300, 116));
    parent->addSubview(t);
    // Both flags are true here, so the control becomes checkable and checked in a single call.
    ImageTitle::makeAllSubviewCheckable(parent.get(), true, true);
    EXPECT_TRUE(t->isChecked());
    // Clearing checkability leaves the shown bar and the flag: the following uncheck is ignored.
    ImageTitle::makeAllSubviewCheckable(parent.get(), false, false);
    EXPECT_TRUE(t->isChecked());
    EXPECT_FALSE(t->checkMark()->isHidden());
}

// Only a is changed and b is checked too. Each of the other three controls differs from a in
// exactly one respect: a different case in the identifier, not checkable, or nested one level down
// inside box.
TEST_F(Thumbnails, CheckByIdentifierTouchesOnlyMatchingCheckableDirectSubviews) {
    auto parent = std::make_shared<UIView>(CGRectMake(0, 0, 500, 116));
    auto a = make(), b = make(), other = make(), plain = make(), nested = make();
    a->setIdentifier("Normal");
    b->setIdentifier("Normal");
    other->setIdentifier("normal");
    plain->setIdentifier("Normal");
    nested->setIdentifier("Normal");
    auto box = std::make_shared<UIView>();
    box->addSubview(nested);
    // The nested control sits inside box, and only box is added to parent, so nested is a
    // grandchild of parent.
    for (auto& v : {a, b, other, plain}) parent->addSubview(v);
    parent->addSubview(box);
    for (auto& t : {a, b, other, nested}) t->setIsCheckable(true);

    ImageTitle::checkSubviewWithIdentifier(parent.get(), true, "Normal");
    EXPECT_TRUE(a->isChecked());
    EXPECT_TRUE(b->isChecked());
    EXPECT_FALSE(other->isChecked());    // the comparison is exact
    EXPECT_FALSE(plain->isChecked());    // not checkable
    EXPECT_FALSE(nested->isChecked());   // not a direct subview
}

// The control's frame starts at (10, 10) in the window, so the window point (50, 50) lands inside
// it.
TEST_F(Thumbnails, DisabledControlIsHalfSeenAndSendsNothing) {
    HeadlessHost host;
    auto t = make(CGRectMake(10, 10, 90, 116));
    t->SetImageAndTitle("sixty", "About", "About");
    int taps = 0;
    t->addAction([&](UIControl*) { ++taps; }, UIControlEventTouchUpInside);
    host.window()->addSubview(t);
    host.window()->makeKeyAndVisible();
    host.tap({50, 50});
    EXPECT_EQ(taps, 1);
    LogCapture log;
    // Disabling the control halves its alpha and stops taps from reaching its action. Enabling it
    // again restores an alpha of 1.
    t->setEnabled(false);
    EXPECT_TRUE(log.contains("overload setEnabled"));
    EXPECT_EQ(t->alpha(), 0.5);
    host.tap({50, 50});
    EXPECT_EQ(taps, 1);
    t->setEnabled(true);
    EXPECT_EQ(t->alpha(), 1.0);
}

// A control built with FromStoryboard has no font or colour of its own. setTitle therefore leaves
// the label's own defaults in place.
TEST_F(Thumbnails, StoryboardControlKeepsTheLabelDefaults) {
    auto t = std::make_shared<ImageTitle>(CGRectMake(0, 0, 90, 116), ImageTitle::FromStoryboard{});
    EXPECT_FALSE(t->textFont());
    EXPECT_FALSE(t->textColor());
    t->setTitle("Paint");
    EXPECT_EQ(t->titleLabel()->font(), UIFont::labelDefaultFont());
    EXPECT_EQ(t->titleLabel()->textColor(), UIColor::blackColor());
}
