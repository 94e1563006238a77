// SPDX-License-Identifier: GPL-3.0-or-later
// The editor screen: set-up, the busy overlay, the toolbar buttons, the model
// slots and the container's reports.
#include "app/view_controller.h"

#include "acquisition/source_limit.h"
#include "app/editor_progress.h"
#include "app/toolbar_view.h"
#include "engine/effect_params.h"
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"

namespace {
// File-level state, shared by every instance and overwritten on each load.
UIColor editorBackgroundColor;
// Keeps the previous pattern when a later load finds no "toolbar" image.
UIImagePtr toolbarPatternColor;
}   // namespace

// Works only while the controller is owned by a shared_ptr.
std::shared_ptr<ViewController> ViewController::self() {
    return std::static_pointer_cast<ViewController>(shared_from_this());
}

void ViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    editorBackgroundColor = UIColor::whiteColor();
    view()->setBackgroundColor(editorBackgroundColor);
    UIViewPtr bar = toolbar();
    if (bar) bar->setClipsToBounds(true);
    if (UIImagePtr pattern = UIImage::imageNamed("toolbar")) {
        toolbarPatternColor = pattern;
        // Only a ToolbarView takes the pattern; any other toolbar class gets the clipping alone.
        if (auto* patterned = dynamic_cast<ToolbarView*>(bar.get())) patterned->setPatternImage(toolbarPatternColor);
    }

    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    // The limit is applied only when a value was stored earlier.
    if (defaults.objectForKey("SOURCELIMITATION")) {
        sourceLimitIndex = static_cast<int32_t>(defaults.integerForKey("SOURCELIMITATION"));
        applySourceLimitation();
    }
    editorController = self();
    registerEditorProgressDisplay();
    isInited_ = false;
    wasInited_ = false;
    _ProcessPreviewState = PROCESSPREVIEWSTATE_NONE;
    resetEffectParams();
    // Only the current and backup slots get the default sharpness, size and preset; the previous
    // and preview slots stay as CreateModel made them.
    model_ = ModelParams::CreateModel();
    curSharpness_ = "Normal";
    curSize_ = "Medium";
    curPreset_ = "preset01";
    setupCurModel(MODELSLOT_CURRENT);
    setupCurModel(MODELSLOT_BACKUP);

    const auto& children = childViewControllers();
    // With no children, "nil" is logged, the container stays empty, no delegate is set, and later
    // calls to setupCurModel() log an error.
    UIViewControllerPtr first = children.empty() ? nullptr : children.front();
    NSLog("[self.childViewControllers objectAtIndex:0] is %@", first ? first->className() : std::string("nil"));
    mainViewController_ = std::dynamic_pointer_cast<MainViewController>(first);
    if (auto container = mainViewController()) container->setDelegate(self());
}

void ViewController::showLockView() {
    if (auto lock = lockView()) lock->setHidden(false);
    if (auto spinner = activityProgress()) spinner->startAnimating();
}

void ViewController::hideLockView() {
    if (auto lock = lockView()) lock->setHidden(true);
    if (auto spinner = activityProgress()) spinner->stopAnimating();
}

void ViewController::setButtonsVisible(bool visible) {
    // Share and edit-mask need a photo, while source needs only visibility; e.g. visible with no
    // photo enables source alone.
    bool withPhoto = visible && sourceImage_ != nullptr;
    if (auto b = shareButton()) b->setEnabled(withPhoto);
    if (auto b = editmaskButton()) b->setEnabled(withPhoto);
    if (auto b = sourceButton()) b->setEnabled(visible);
}

void ViewController::setupCurModel(int32_t slot) {
    NSLog("setupCurModel Curview is %d", slot);
    // The unsigned cast turns a negative slot into a huge value, so -1 is rejected by the same
    // test as 4.
    if (static_cast<uint32_t>(slot) > MODELSLOT_BACKUP) {
        NSLog("ERROR! curView=%d", slot);
        return;
    }
    // Also skips a slot in range that model_ lacks or holds as null.
    if (static_cast<size_t>(slot) >= model_.size() || !model_[slot]) return;
    ModelParams& m = *model_[slot];
    m.sharpness = curSharpness_;
    m.size = curSize_;
    m.preset = curPreset_;
}

void ViewController::setupCurModel() {
    NSLog("setupCurModel");
    auto container = mainViewController();
    if (!container) {
        NSLog("ERROR mainViewcontroller = nil!");
        return;
    }
    // The container's state is used as the slot number and goes through the same range check.
    setupCurModel(container->state());
}

void ViewController::willRotateToInterfaceOrientation(UIInterfaceOrientation orientation, CFTimeInterval) {
    NSLog("View toInterfaceOrientation=%ld", static_cast<long>(orientation));
}

void ViewController::mainViewWasChanged(MainViewController*, MainViewState newState) {
    NSLog("mainViewWasChanged. New State is %d", newState);
    // Only a swipe to the left during a render cancels it, while the radio buttons are refreshed
    // on every state change.
    if (newState == STATE_LEFT && _ProcessPreviewState.load() != PROCESSPREVIEWSTATE_NONE) {
        NSLog("Swipe to left during rendering!");
        BreakRendering();
    }
    setupScrollRadioButtons();
}

// True for index 2 and above.
bool ViewController::NeedDoubleScale() const { return sourceLimitIndex > 1; }

// The hand-over to the mask editor happens in prepareForSegue.
void ViewController::pressEditMask(UIButton*) { performSegueWithIdentifier("EditMask", this); }
