// The demonstration screen.
#include "app/demo_controller.h"

#include "platform/ui/screen.h"
#include "platform/ui/storyboard.h"

namespace {

// Each entry pairs an image name with a title. The title is passed as both the second and the
// third argument of SetImageAndTitle.
struct Thumb { const char* image; const char* title; };
const Thumb kThumbs[] = {{"face", "Face"}, {"flag", "Flag"}, {"helmet", "Helmet"}, {"whole", "Whole"}};

}  // namespace

void DemoViewController::viewDidLoad() {
    registerScrolledImageScenes();
    UIView& root = *view();
    root.setBackgroundColor(UIColor::whiteColor());
    CGRect b = root.bounds();
    // shared_from_this needs the controller to be held by a shared_ptr already, as DemoAppDelegate
    // does with make_shared. Every target added below and the panel's delegate get this pointer.
    auto self = std::static_pointer_cast<DemoViewController>(shared_from_this());

    // The photo panel above the strip.
    photoPanel_ = std::static_pointer_cast<ScrolledImageController>(
        UIStoryboard::storyboardWithName("Main")->instantiateViewControllerWithIdentifier("CenterView"));
    photoPanel_->setOwner(self);
    const UIViewPtr& panelView = photoPanel_->view();
    // The panel takes the full height less the strip. On a 320×480 view it is 320×370, and the
    // strip starts at y = 370.
    panelView->setFrame(CGRectMake(0, 0, b.size.width, b.size.height - kStripHeight));
    panelView->setTag(1);
    root.addSubview(panelView);
    // Child containment: add the child first, then tell it that it moved to its parent.
    addChildViewController(photoPanel_);
    photoPanel_->didMoveToParentViewController(this);
    auto doubleTap = std::make_shared<UITapGestureRecognizer>();
    doubleTap->setNumberOfTapsRequired(2);
    doubleTap->addTarget(self, &DemoViewController::tapDoublePanel);
    panelView->addGestureRecognizer(doubleTap);

    // The strip: a folder thumbnail and its folding panel of thumbnails.
    strip_ = std::make_shared<UIScrollView>(CGRectMake(0, b.size.height - kStripHeight, b.size.width, kStripHeight));
    strip_->setBackgroundColor(UIColor(0.93, 0.93, 0.93, 1));
    root.addSubview(strip_);
    // Both sizes are cut to whole points. H = int(110 − 4) = 106, and W = int(106 × 3 × 0.25) =
    // int(79.5) = 79. The folder is 79×106, and the panel starts at x = 79.
    CGFloat H = static_cast<int>(kStripHeight - 4);
    CGFloat W = static_cast<int>(static_cast<float>(H) * 3 * 0.25f);
    folder_ = std::make_shared<ImageTitle>(CGRectMake(0, 0, W, H));
    folder_->setDirectory("demo");
    folder_->SetImageAndTitle("folder_open", "Crops", "Crops");
    folder_->addTarget(self, &DemoViewController::pressFolder, UIControlEventTouchUpInside);
    strip_->addSubview(folder_);

    size_t count = std::size(kThumbs);
    // The panel is as wide as all thumbnails side by side: 4 × 70 = 280.
    panel_ = std::make_shared<PanelExpand>(CGRectMake(W, 0, kThumbWidth * count, H));
    panel_->setDelegate(self);
    // State 1 is the open one. This matches the "folder_open" image set on the folder above and
    // the rule in stateWasChanged.
    panel_->setState(1);
    strip_->addSubview(panel_);
    for (size_t i = 0; i < count; ++i) {
        auto t = std::make_shared<ImageTitle>(CGRectMake(kThumbWidth * i, 0, kThumbWidth, H));
        t->setDirectory("demo");
        t->SetImageAndTitle(kThumbs[i].image, kThumbs[i].title, kThumbs[i].title);
        t->addTarget(self, &DemoViewController::pressThumbnail, UIControlEventTouchUpInside);
        panel_->innerPanel()->addSubview(t);
        thumbnails_.push_back(t);
    }
    // Runs once all thumbnails are in the inner panel, so every one of them is covered.
    ImageTitle::makeAllSubviewCheckable(panel_->innerPanel().get(), true, false);
    // Content width is the folder plus all thumbnails: 79 + 280 = 359.
    strip_->setContentSize({W + kThumbWidth * count, H});

    photoPanel_->setImage(photo_);
}

void DemoViewController::pressFolder(ImageTitle*) {
    // Only state 0 counts as closed. A press on 0 opens to 1, and a press on any other state
    // closes to 0.
    bool opening = panel_->state() == 0;
    panel_->setStateAnimated(opening ? 1 : 0, true);
}

void DemoViewController::pressThumbnail(ImageTitle* sender) {
    // Resets every thumbnail before ticking the one whose identifier matches the sender's.
    ImageTitle::makeAllSubviewCheckable(panel_->innerPanel().get(), true, false);
    ImageTitle::checkSubviewWithIdentifier(panel_->innerPanel().get(), true, sender->identifier());
}

void DemoViewController::tapDoublePanel(UITapGestureRecognizer*) {
    UIScrollView* scroll = photoPanel_->scrollView().get();
    // The photo panel may have no scroll view yet; then the tap does nothing.
    if (!scroll) return;
    float z = static_cast<float>(scroll->zoomScale());
    // Dropping a running zoom animation lets the new one start from the current scale.
    scroll->layer().removeAllAnimations();
    // Any zoom other than 1 goes back to 1, and a zoom of exactly 1 goes to the minimum. A scale
    // of 2.5 goes to 1; at 1 it goes to, say, 0.4 if that is the minimum.
    CGFloat target = z != 1.0f ? 1.0 : scroll->minimumZoomScale();
    UIView::animateWithDuration(0.5, 0, UIViewAnimationOptionBeginFromCurrentState,
                                [scroll, target] { scroll->setZoomScale(target); });
}

void DemoViewController::stateWasChanged(PanelExpand* panel, int32_t newState) {
    // Ignores panels other than its own.
    if (panel != panel_.get()) return;
    // Open (1) shows the open folder with black text; any other state shows the closed folder with
    // blue text.
    folder_->setImageFileName(newState == 1 ? "folder_open" : "folder_closed");
    folder_->setTextColor(newState == 1 ? UIColor::blackColor() : UIColor::blueColor());
}

// Shifts every strip subview whose left edge is at or right of rightBound by moveWidth, and
// changes the content width by the same amount. A moveWidth of −280 turns a width of 359 into 79.
// The shared_ptr copy keeps the strip alive inside the animation block.
void DemoViewController::moveRightViews(PanelExpand*, int32_t, float moveWidth, float rightBound, float duration) {
    strip_->layer().removeAllAnimations();
    auto strip = strip_;
    UIView::animateWithDuration(duration, 0, UIViewAnimationOptionBeginFromCurrentState, [strip, moveWidth, rightBound] {
        for (auto& v : strip->subviews()) {
            CGRect f = v->frame();
            if (f.origin.x >= rightBound) v->setFrame(CGRectOffset(f, moveWidth, 0));
        }
        CGSize s = strip->contentSize();
        strip->setContentSize({s.width + moveWidth, s.height});
    });
}

bool DemoAppDelegate::applicationDidFinishLaunchingWithOptions(UIApplication&, const std::map<std::string, std::string>&) {
    // The window covers the main screen, and its root controller gets the photo this delegate was
    // built with.
    window = std::make_shared<UIWindow>(UIScreen::mainScreen().bounds());
    window->setRootViewController(std::make_shared<DemoViewController>(photo_));
    window->makeKeyAndVisible();
    return true;
}
