// The screen the window shows until the editor takes its place: a photo in a
// zoomable panel (pinch, double tap) above a strip with a folder thumbnail and
// a folding panel of thumbnails that take a check mark when tapped.
#pragma once

#include "acquisition/image_title.h"
#include "app/panel_expand.h"
#include "app/scrolled_image_controller.h"
#include "platform/ui/application.h"
#include "platform/ui/gestures.h"
#include "platform/ui/scroll_view.h"

#include <memory>
#include <vector>

class DemoViewController : public UIViewController, public PanelExpandDelegate {
public:
    explicit DemoViewController(UIImagePtr photo) : photo_(std::move(photo)) {}

    void viewDidLoad() override;
    void stateWasChanged(PanelExpand* panel, int32_t newState) override;
    void moveRightViews(PanelExpand* panel, int32_t newState, float moveWidth, float rightBound, float duration) override;

    const std::shared_ptr<ScrolledImageController>& photoPanel() const { return photoPanel_; }
    const std::shared_ptr<UIScrollView>& strip() const { return strip_; }
    const std::shared_ptr<PanelExpand>& panel() const { return panel_; }
    const std::shared_ptr<ImageTitle>& folder() const { return folder_; }
    const std::vector<std::shared_ptr<ImageTitle>>& thumbnails() const { return thumbnails_; }
    std::string className() const override { return "DemoViewController"; }

    static constexpr CGFloat kStripHeight = 110;
    static constexpr CGFloat kThumbWidth = 70;

private:
    void pressFolder(ImageTitle* sender);
    void pressThumbnail(ImageTitle* sender);
    void tapDoublePanel(UITapGestureRecognizer* recognizer);

    UIImagePtr photo_;
    std::shared_ptr<ScrolledImageController> photoPanel_;
    std::shared_ptr<UIScrollView> strip_;
    std::shared_ptr<PanelExpand> panel_;
    std::shared_ptr<ImageTitle> folder_;
    std::vector<std::shared_ptr<ImageTitle>> thumbnails_;
};

// Shows the demonstration screen with the photo.
class DemoAppDelegate : public UIApplicationDelegate {
public:
    explicit DemoAppDelegate(UIImagePtr photo) : photo_(std::move(photo)) {}
    bool applicationDidFinishLaunchingWithOptions(UIApplication&, const std::map<std::string, std::string>&) override;

private:
    UIImagePtr photo_;
};
