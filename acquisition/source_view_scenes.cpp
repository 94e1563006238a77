// SPDX-License-Identifier: GPL-3.0-or-later
// The source sheet's layout: the four sources in a row of thumbnails, the
// cancel button under them. The titles come with the sheet's appearance.
#include "acquisition/source_view_scenes.h"

#include "acquisition/source_view_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/storyboard.h"

namespace {

constexpr CGFloat kThumbWidth = 72, kThumbHeight = 82;
constexpr CGFloat kCancelHeight = 40;
// Height of the sheet: 12 top margin + 82 thumbnails + 8 gap + 40 cancel + 12 bottom = 154 points.
constexpr CGFloat kSheetHeight = 12 + kThumbHeight + 8 + kCancelHeight + 12;
constexpr CGFloat kPadWidth = 340;

// Each thumbnail sits 12 points from the top. Its picture name also serves as its identifier, so
// "camera" names both the icon file in UI_ICONS and the control.
std::shared_ptr<ImageTitle> addThumb(UIView& root, CGFloat x, const char* picture) {
    auto thumb =
        std::make_shared<ImageTitle>(CGRectMake(x, 12, kThumbWidth, kThumbHeight), ImageTitle::FromStoryboard{});
    thumb->setTextColor(UIColor::blackColor());
    thumb->setTextSize(12);
    thumb->setDirectory("UI_ICONS");
    thumb->setImageFileName(picture);
    thumb->setIdentifier(picture);
    root.addSubview(thumb);
    return thumb;
}

void layOutSheet(SourceViewController& sheet, CGFloat width) {
    // The buttons' targets take the sheet as a shared_ptr, so the sheet must already be owned by
    // one, as both scene factories below ensure.
    auto me = std::static_pointer_cast<SourceViewController>(sheet.shared_from_this());
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, width, kSheetHeight));
    root->setBackgroundColor(UIColor(0.97, 0.97, 0.97, 1));
    // Four thumbnails spread evenly over the width.
    CGFloat gap = (width - 4 * kThumbWidth) / 5;
    // Five equal gaps surround the four 72-point thumbnails. On the 340-point pad sheet, gap =
    // (340 - 288) / 5 = 10.4, so the thumbnails start at 10.4, 92.8, 175.2 and 257.6.
    auto library = addThumb(*root, gap, "library");
    auto camera = addThumb(*root, 2 * gap + kThumbWidth, "camera");
    auto paste = addThumb(*root, 3 * gap + 2 * kThumbWidth, "paste");
    auto portrait = addThumb(*root, 4 * gap + 3 * kThumbWidth, "portrait");
    library->addTarget(me, &SourceViewController::pressLibrary, UIControlEventTouchUpInside);
    camera->addTarget(me, &SourceViewController::pressCamera, UIControlEventTouchUpInside);
    paste->addTarget(me, &SourceViewController::pressPaste, UIControlEventTouchUpInside);
    portrait->addTarget(me, &SourceViewController::pressPortrait, UIControlEventTouchUpInside);

    // Cancel spans the width less 16 points on each side, 8 points below the thumbnails. Its title
    // is set in viewWillAppear.
    auto cancel = std::make_shared<UIButton>(CGRectMake(16, 12 + kThumbHeight + 8, width - 32, kCancelHeight));
    cancel->setBackgroundColor(UIColor::whiteColor());
    cancel->layer().setCornerRadius(8);
    cancel->setTitleColor(UIColor(0.0, 0.48, 1.0, 1), UIControlStateNormal);
    cancel->addTarget(me, &SourceViewController::closeView, UIControlEventTouchUpInside);
    root->addSubview(cancel);

    // The sheet keeps only weak references to these controls; the view tree under root, handed
    // over last, keeps them alive.
    sheet.setLibraryButton(library);
    sheet.setCameraButton(camera);
    sheet.setPasteButton(paste);
    sheet.setPortraitButton(portrait);
    sheet.setCancelButton(cancel);
    sheet.setView(root);
}

}   // namespace

// Both scenes share one layout. The phone's takes the screen width when its view loads and asks
// only for a height (width 0). The pad's is fixed at 340 by 154.
void registerSourceScenes() {
    UIStoryboard::registerScene("Main", "sourceView", [] {
        auto sheet = std::make_shared<SourceViewController>();
        sheet->setViewLoader([](UIViewController& c) {
            layOutSheet(static_cast<SourceViewController&>(c), UIScreen::mainScreen().bounds().size.width);
        });
        sheet->setPreferredContentSize(CGSizeMake(0, kSheetHeight));
        return sheet;
    });
    UIStoryboard::registerScene("Main", "sourseView_iPad", [] {
        auto sheet = std::make_shared<SourceViewController>();
        sheet->setViewLoader(
            [](UIViewController& c) { layOutSheet(static_cast<SourceViewController&>(c), kPadWidth); });
        sheet->setPreferredContentSize(CGSizeMake(kPadWidth, kSheetHeight));
        return sheet;
    });
}
