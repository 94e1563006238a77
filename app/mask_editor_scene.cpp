// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/mask_editor_scene.h"

#include "app/mask_editor_view_controller.h"
#include "platform/foundation/localization.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/storyboard.h"

namespace {

constexpr const char* kMainStoryboard = "Main";

// The drawing area over the tool strip. They follow the root's size only when
// it changes, so a drawing area the device has turned keeps its turn.
class MaskEditorRootView : public UIView {
public:
    using UIView::UIView;
    std::weak_ptr<UIView> drawing, strip;

    void layoutSubviews() override {
        CGSize size = bounds().size;
        if (size == laidOut_) return;
        laidOut_ = size;
        CGFloat stripTop = std::max(0.0, size.height - kMaskToolStripHeight);
        if (auto d = drawing.lock()) d->setFrame(CGRectMake(0, 0, size.width, stripTop));
        if (auto s = strip.lock()) s->setFrame(CGRectMake(0, stripTop, size.width, size.height - stripTop));
    }

private:
    CGSize laidOut_{-1, -1};
};

void layOutMaskEditor(MaskEditorViewController& editor) {
    auto self = std::static_pointer_cast<MaskEditorViewController>(editor.shared_from_this());
    CGRect screen = UIScreen::mainScreen().bounds();
    CGFloat W = screen.size.width, H = screen.size.height - UINavigationController::kBarHeight;
    auto root = std::make_shared<MaskEditorRootView>(CGRectMake(0, 0, W, H));
    root->setBackgroundColor(UIColor(0.12, 0.12, 0.13, 1));

    auto drawing = std::make_shared<UIScrollView>(CGRectMake(0, 0, W, H - kMaskToolStripHeight));
    drawing->setBackgroundColor(UIColor(0.12, 0.12, 0.13, 1));
    drawing->setShowsHorizontalScrollIndicator(false);
    drawing->setShowsVerticalScrollIndicator(false);
    drawing->setDelegate(self);
    // Two fingers pan even at the fitted scale, where there is nothing to
    // scroll, so they never paint with the first of them.
    drawing->setAlwaysBounceHorizontal(true);
    drawing->setAlwaysBounceVertical(true);
    root->addSubview(drawing);

    auto strip = std::make_shared<UIScrollView>(CGRectMake(0, H - kMaskToolStripHeight, W, kMaskToolStripHeight));
    strip->setBackgroundColor(UIColor(0.93, 0.93, 0.93, 1));
    strip->setShowsHorizontalScrollIndicator(false);
    strip->setShowsVerticalScrollIndicator(false);
    strip->setDelegate(self);
    root->addSubview(strip);

    root->drawing = drawing;
    root->strip = strip;
    editor.setScrollView(drawing);
    editor.setScrollViewBottom(strip);
    editor.setView(root);
}

}   // namespace

void registerMaskEditorScene() {
    UIStoryboard::registerScene(kMainStoryboard, "MaskEditor", [] {
        auto editor = std::make_shared<MaskEditorViewController>();
        editor->setViewLoader([](UIViewController& c) { layOutMaskEditor(static_cast<MaskEditorViewController&>(c)); });
        // Nothing to go back to until a stroke is painted.
        auto reset = std::make_shared<UIBarButtonItem>(NSLocalizedString("Reset", ""), editor,
                                                       &MaskEditorViewController::resetPressed);
        reset->setEnabled(false);
        editor->navigationItem().setRightBarButtonItem(reset);
        editor->setResetButton(reset);
        return editor;
    });
    UIStoryboard::registerSegue(kMainStoryboard, "ViewController", "EditMask", "MaskEditor", true);
}
