// SPDX-License-Identifier: GPL-3.0-or-later
// The scenes of the main storyboard: a phone-sized portrait layout with the
// panel container on top, the effect strip under it and the toolbar at the
// bottom; the busy overlay covers all three.
#include "app/main_storyboard.h"

#include "acquisition/av_cam_scene.h"
#include "acquisition/source_view_scenes.h"
#include "app/about_view_controller.h"
#include "app/main_view_controller.h"
#include "app/mask_editor_scene.h"
#include "app/toolbar_view.h"
#include "app/view_controller.h"
#include "platform/foundation/localization.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/storyboard.h"

namespace {

constexpr const char* kStoryboard = "Main";

void layOutEditor(ViewController& editor) {
    auto self = std::static_pointer_cast<ViewController>(editor.shared_from_this());
    CGRect screen = UIScreen::mainScreen().bounds();
    CGFloat W = screen.size.width, H = screen.size.height;
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, W, H));

    // The container scene, embedded: child view controller 0.
    CGRect containerFrame = CGRectMake(0, 0, W, H - kToolbarHeight - kStripHeight);
    auto container = std::dynamic_pointer_cast<MainViewController>(
        UIStoryboard::storyboardWithName(kStoryboard)->instantiateViewControllerWithIdentifier("MainViewController"));
    if (container) {
        container->setViewLoader([containerFrame](UIViewController& c) {
            auto v = std::make_shared<UIView>(containerFrame);
            v->setClipsToBounds(true);
            v->setBackgroundColor(UIColor::whiteColor());
            c.setView(v);
        });
        editor.addChildViewController(container);
        root->addSubview(container->view());
        container->didMoveToParentViewController(&editor);
    }

    auto strip = std::make_shared<UIScrollView>(CGRectMake(0, containerFrame.size.height, W, kStripHeight));
    strip->setBackgroundColor(UIColor(0.93, 0.93, 0.93, 1));
    strip->setShowsHorizontalScrollIndicator(false);
    strip->setShowsVerticalScrollIndicator(false);
    strip->setDelegate(self);
    root->addSubview(strip);
    editor.setScrollView(strip);

    auto toolbar = std::make_shared<ToolbarView>(CGRectMake(0, H - kToolbarHeight, W, kToolbarHeight));
    toolbar->setBackgroundColor(UIColor(0.97, 0.97, 0.97, 1));
    // At the ends of the bar, clear of the progress label's centred text and
    // above the progress bar along its foot.
    const CGFloat side = kToolbarHeight, high = kToolbarHeight - 6;
    auto source =
        std::make_shared<ToolbarButton>(CGRectMake(4, 0, side, high), "source", NSLocalizedString("Source", ""));
    auto editMask = std::make_shared<ToolbarButton>(CGRectMake(4 + side + 4, 0, side + 24, high), "editmask",
                                                    NSLocalizedString("Edit Mask", ""));
    auto share = std::make_shared<ToolbarButton>(CGRectMake(W - 4 - side, 0, side, high), "share",
                                                 NSLocalizedString("Share", ""));
    source->addTarget(self, &ViewController::showSource, UIControlEventTouchUpInside);
    editMask->addTarget(self, &ViewController::pressEditMask, UIControlEventTouchUpInside);
    share->addTarget(self, &ViewController::pressShare, UIControlEventTouchUpInside);
    for (const std::shared_ptr<ToolbarButton>& b : {source, editMask, share}) toolbar->addSubview(b);
    root->addSubview(toolbar);
    editor.setToolbar(toolbar);
    editor.setSourceButton(source);
    editor.setEditmaskButton(editMask);
    editor.setShareButton(share);
    // Before the first photo there is nothing to share or mask.
    share->setEnabled(false);
    editMask->setEnabled(false);

    // The busy overlay takes every touch while it shows, so nothing starts a
    // second job during masking, when the render state is not yet running.
    auto lock = std::make_shared<UIView>(root->bounds());
    lock->setBackgroundColor(UIColor(0, 0, 0, 0.35));
    lock->setHidden(true);
    auto spinner = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyleWhiteLarge);
    spinner->setCenter(CGPointMake(W / 2, containerFrame.size.height / 2));
    lock->addSubview(spinner);
    root->addSubview(lock);
    editor.setLockView(lock);
    editor.setActivityProgress(spinner);

    editor.setView(root);
}

}   // namespace

void registerMainStoryboard() {
    registerScrolledImageScenes();
    registerSourceScenes();
    registerCameraScene();
    registerAboutScene();
    registerMaskEditorScene();
    UIStoryboard::registerScene(kStoryboard, "MainViewController",
                                [] { return std::make_shared<MainViewController>(); });
    UIStoryboard::registerScene(kStoryboard, "ViewController", [] {
        auto editor = std::make_shared<ViewController>();
        editor->setViewLoader([](UIViewController& c) { layOutEditor(static_cast<ViewController&>(c)); });
        return editor;
    });
    UIStoryboard::registerScene(kStoryboard, "NavigationController", [] {
        auto editor =
            UIStoryboard::storyboardWithName(kStoryboard)->instantiateViewControllerWithIdentifier("ViewController");
        return std::make_shared<UINavigationController>(editor);
    });
    UIStoryboard::setInitialScene(kStoryboard, "NavigationController");
}
