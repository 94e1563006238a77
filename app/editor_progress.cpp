// SPDX-License-Identifier: GPL-3.0-or-later
// The progress display: the bar and label the editor shows over its toolbar
// while a photo is masked and an effect rendered.
#include "app/editor_progress.h"

#include "app/view_controller.h"
#include "platform/foundation/dispatch.h"
#include "platform/ui/font.h"

std::shared_ptr<ViewController> editorController;

namespace {
constexpr const char* kRendering = "Rendering...";

// The bar's track and fill are its sublayers; a running fill animation would
// otherwise carry on to its old value.
void removeBarAnimations(UIProgressView& bar) {
    bar.layer().removeAllAnimations();
    for (auto& part : bar.subviews()) part->layer().removeAllAnimations();
}

// The busy overlay would dim the toolbar under the blue progress text below a
// readable contrast; its buttons are disabled while the bar shows anyway.
void bringToolbarOverTheLockView(ViewController& editor) {
    UIViewPtr bar = editor.toolbar();
    if (bar && bar->superview() == editor.view().get()) editor.view()->bringSubviewToFront(bar.get());
}
}   // namespace

void EditorProgressDisplay::showProgress(float fraction, const std::optional<std::string>& text,
                                         const UIImagePtr& picture) {
    std::shared_ptr<ViewController> editor = editorController;
    if (!editor || !editor->progressView()) return;
    UIProgressView& bar = *editor->progressView();
    if (fraction <= 0) removeBarAnimations(bar);
    bar.setProgressAnimated(fraction, fraction > 0);
    if (text && editor->progressText()) editor->progressText()->setText(*text);
    if (picture)
        if (auto container = editor->mainViewController()) container->setImageOnly(picture, true);
}

void registerEditorProgressDisplay() { setProgressDisplay(std::make_shared<EditorProgressDisplay>()); }

void ViewController::ShowProgress() {
    if (progressView_) {
        auto me = self();
        dispatch_async(dispatch_get_main_queue(), [me] {
            UIView& root = *me->view();
            bringToolbarOverTheLockView(*me);
            me->progressView_->setHidden(false);
            root.bringSubviewToFront(me->progressView_.get());
            me->progressView_->setProgressAnimated(0, false);
            me->setButtonsVisible(false);
            me->progressText_->setHidden(false);
            root.bringSubviewToFront(me->progressText_.get());
            me->progressText_->setText(kRendering);
        });
        return;
    }
    UIView& root = *view();
    UIViewPtr bar = toolbar();
    CGRect t = bar ? bar->frame() : CGRectZero;
    CGFloat X = t.origin.x, Y = t.origin.y, W = t.size.width, H = t.size.height;
    bringToolbarOverTheLockView(*this);
    progressView_ = std::make_shared<UIProgressView>(UIProgressViewStyleDefault);
    progressView_->setFrame(CGRectMake(X + 1.25 * H, Y + 0.7 * H + 3, W - 2.5 * H, H));
    root.addSubview(progressView_);
    root.bringSubviewToFront(progressView_.get());
    progressView_->setProgressAnimated(0, false);
    setButtonsVisible(false);
    progressText_ = std::make_shared<UILabel>(CGRectMake(X + 1.25 * H, Y, W - 2.5 * H, 0.7 * H));
    root.addSubview(progressText_);
    root.bringSubviewToFront(progressText_.get());
    progressText_->setTextAlignment(NSTextAlignmentCenter);
    progressText_->setTextColor(UIColor::blueColor());
    progressText_->setBackgroundColor(UIColor::clearColor());
    progressText_->setFont(UIFont::systemFontOfSize(12));
    progressText_->setText(kRendering);
}

void ViewController::HideProgress() {
    if (!progressView_) return;
    progressView_->setHidden(true);
    if (progressText_) progressText_->setHidden(true);
}
