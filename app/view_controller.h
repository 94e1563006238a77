// SPDX-License-Identifier: GPL-3.0-or-later
// The editor screen: the panel container with the photo and the result, the
// bottom strip of effect thumbnails, the toolbar with the share, edit-mask and
// source buttons, and the busy overlay. It owns the photo, its mask and the
// four model slots, masks every new photo and renders the current choice on a
// background queue. Main thread only, except the bodies of its jobs.
#pragma once

#include "acquisition/image_title.h"
#include "acquisition/source_view_controller.h"
#include "app/main_view_controller.h"
#include "app/mask_editor_view_controller.h"
#include "app/panel_expand.h"
#include "app/strip_catalogue.h"
#include "engine/model_params.h"
#include "platform/foundation/timer.h"
#include "platform/ui/action_sheet.h"
#include "platform/ui/activity_indicator.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/progress_view.h"
#include "platform/ui/scroll_view.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Index into the editor's model slots.
enum ModelSlot : int32_t {
    MODELSLOT_PREVIOUS = 0,
    MODELSLOT_CURRENT = 1,
    MODELSLOT_PREVIEW = 2,
    MODELSLOT_BACKUP = 3,
};

class ViewController : public UIViewController,
                       public UIScrollViewDelegate,
                       public PanelExpandDelegate,
                       public MainViewDelegate,
                       public UIActionSheetDelegate,
                       public SourceViewDelegate,
                       public maskEditorDelegate {
public:
    using StripAction = void (ViewController::*)(UIControl*);

    // Set-up, overlay, buttons and model slots (view_controller.cpp).
    void viewDidLoad() override;
    void showLockView();
    void hideLockView();
    void setButtonsVisible(bool visible);
    void setupCurModel(int32_t slot);
    void setupCurModel();
    bool shouldAutomaticallyForwardAppearanceMethods() override { return true; }
    bool shouldAutomaticallyForwardRotationMethods() override { return true; }
    bool shouldAutorotate() override { return false; }
    unsigned long supportedInterfaceOrientations() override { return UIInterfaceOrientationMaskPortrait; }
    UIInterfaceOrientation preferredInterfaceOrientationForPresentation() override {
        return UIInterfaceOrientationPortrait;
    }
    void willRotateToInterfaceOrientation(UIInterfaceOrientation orientation, CFTimeInterval duration) override;
    void didReceiveMemoryWarning() override { UIViewController::didReceiveMemoryWarning(); }
    void mainViewWasChanged(MainViewController* container, MainViewState newState) override;
    bool NeedDoubleScale() const;

    // The progress display (editor_progress.cpp).
    void ShowProgress();
    void HideProgress();

    // Renders (editor_render.cpp).
    void ProcessPresetOnly();
    void ShowPreview(const std::shared_ptr<ModelParams>& model);
    void mainViewWasTap(MainViewController* container, long tap) override;
    void ProcessPresetAsync(const UIImagePtr& image, const std::shared_ptr<ModelParams>& model, float scale);
    void BreakRendering();

    // Photo intake and masking (photo_intake.cpp).
    void imageWasChosen(const UIImagePtr& image) override;
    void setSourceImage(const UIImagePtr& image);
    void Time01Proc();

    // The strips (effect_strips.cpp).
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void setupScrollArea();
    void setupPresets(UIView* parentView, const std::vector<StripEntry>* presets, StripAction action,
                      const std::optional<std::string>& directory = std::nullopt);
    void loadOneThumb(int index, UIView* parentView, const std::vector<StripEntry>* presets, StripAction action,
                      const std::optional<std::string>& directory = std::nullopt);
    std::shared_ptr<ImageTitle> addOneThumb(UIView* parentView, StripAction action, float x,
                                            const std::string& imageName, const std::string& title,
                                            const std::optional<std::string>& directory = std::nullopt);
    std::shared_ptr<ImageTitle> addOneThumbInSubview(UIView* parentView, StripAction action, float x,
                                                     const std::string& imageName, const std::string& title,
                                                     const std::optional<std::string>& directory = std::nullopt);
    void moveRightViews(PanelExpand* panel, int32_t newState, float moveWidth, float rightBound,
                        float duration) override;
    void stateWasChanged(PanelExpand* panel, int32_t newState) override;
    void willAnimateRotationToInterfaceOrientation(UIInterfaceOrientation orientation,
                                                   CFTimeInterval duration) override;

    // Strip taps (strip_taps.cpp).
    void setupScrollRadioButtons();
    void pressSizes(UIControl* sender);
    void pressSharpness(UIControl* sender);
    void pressPreset(UIControl* sender);
    void pressPreset01(UIControl* sender);
    void pressPreset02(UIControl* sender);

    // The export-size sheet (editor_export.cpp), sharing (editor_share.cpp), About (editor_about.cpp).
    void pressSettings(UIControl* sender);
    void actionSheet(UIActionSheet* sheet, NSInteger buttonIndex) override;
    void pressShare(UIButton* sender);
    void pressAbout(UIControl* sender);
    // The source sheet (editor_source.cpp) and the mask editor.
    void showSource(UIButton* sender);
    void pressEditMask(UIButton* sender);
    void scrollViewDidScroll(UIScrollView*) override {}

    // The mask editor's hand-over (editor_mask_handover.cpp).
    void prepareForSegue(UIStoryboardSegue& segue, const void* sender) override;
    void assignMask(const UIImagePtr& mask, bool wasChanged) override;

    // Properties.
    const std::shared_ptr<UIScrollView>& scrollView() const { return scrollView_; }
    void setScrollView(std::shared_ptr<UIScrollView> v) { scrollView_ = std::move(v); }
    UIViewPtr toolbar() const { return toolbar_.lock(); }
    void setToolbar(const UIViewPtr& v) { toolbar_ = v; }
    std::shared_ptr<UIButton> shareButton() const { return shareButton_.lock(); }
    void setShareButton(const std::shared_ptr<UIButton>& b) { shareButton_ = b; }
    std::shared_ptr<UIButton> sourceButton() const { return sourceButton_.lock(); }
    void setSourceButton(const std::shared_ptr<UIButton>& b) { sourceButton_ = b; }
    std::shared_ptr<UIButton> editmaskButton() const { return editmaskButton_.lock(); }
    void setEditmaskButton(const std::shared_ptr<UIButton>& b) { editmaskButton_ = b; }
    std::shared_ptr<MainViewController> mainViewController() const { return mainViewController_.lock(); }
    void setMainViewController(const std::shared_ptr<MainViewController>& c) { mainViewController_ = c; }
    const std::shared_ptr<PanelExpand>& sharpnessPanel() const { return sharpnessPanel_; }
    const std::shared_ptr<PanelExpand>& presetsPanel() const { return presetsPanel_; }
    const std::shared_ptr<PanelExpand>& presetsPanel01() const { return presetsPanel01_; }
    const std::shared_ptr<PanelExpand>& sizesPanel() const { return sizesPanel_; }
    const std::vector<std::shared_ptr<ModelParams>>& model() const { return model_; }
    const UIImagePtr& sourceImage() const { return sourceImage_; }
    const UIImagePtr& previewImage() const { return previewImage_; }
    void setPreviewImage(UIImagePtr image) { previewImage_ = std::move(image); }
    const UIImagePtr& maskImage() const { return maskImage_; }
    void setMaskImage(UIImagePtr image) { maskImage_ = std::move(image); }
    const std::shared_ptr<UIProgressView>& progressView() const { return progressView_; }
    void setProgressView(std::shared_ptr<UIProgressView> v) { progressView_ = std::move(v); }
    const std::shared_ptr<UILabel>& progressText() const { return progressText_; }
    void setProgressText(std::shared_ptr<UILabel> l) { progressText_ = std::move(l); }

    // Outlets and fields without a property, for the scene and for tests.
    UIViewPtr lockView() const { return lockView_.lock(); }
    void setLockView(const UIViewPtr& v) { lockView_ = v; }
    std::shared_ptr<UIActivityIndicatorView> activityProgress() const { return activityProgress_.lock(); }
    void setActivityProgress(const std::shared_ptr<UIActivityIndicatorView>& a) { activityProgress_ = a; }
    const NSTimerPtr& timer01() const { return timer01_; }
    int32_t thumb_width() const { return thumb_width_; }
    int32_t thumb_height() const { return thumb_height_; }
    int32_t thumb_top() const { return thumb_top_; }
    bool isInited() const { return isInited_; }
    bool wasInited() const { return wasInited_; }
    const std::shared_ptr<ImageTitle>& PresetsFolder() const { return PresetsFolder_; }
    const std::shared_ptr<ImageTitle>& PresetsFolder01() const { return PresetsFolder01_; }
    const std::shared_ptr<ImageTitle>& PresetsFolder02() const { return PresetsFolder02_; }
    const std::shared_ptr<PanelExpand>& presetsPanel02() const { return presetsPanel02_; }
    const std::optional<std::string>& curSharpness() const { return curSharpness_; }
    const std::optional<std::string>& curSize() const { return curSize_; }
    const std::optional<std::string>& curPreset() const { return curPreset_; }
    const std::optional<std::string>& curPreviewSize() const { return curPreviewSize_; }

    std::string className() const override { return "ViewController"; }

private:
    std::shared_ptr<ViewController> self();
    // The render of MODELSLOT_CURRENT that both the strip and the masking start.
    void startApplyEffect();
    void renderCompleted(const UIImagePtr& image);
    void pressPresetInFolder(UIControl* sender, const std::shared_ptr<PanelExpand>& panel, const char* folderKey,
                             const std::shared_ptr<ImageTitle>& folder);
    // The thumbnail a strip tap may act on: none while a render runs or for a sender of another class.
    ImageTitle* acceptedStripSender(UIControl* sender);
    std::shared_ptr<PanelExpand> addPanel(float x, const std::vector<StripEntry>& entries, int32_t thumbWidth,
                                          StripAction action, const std::string& directory);
    void takePhotoOnMattePath(const UIImagePtr& matte);
    void startDetection();
    void waitUntilRenderEnds(const char* pollLog, std::function<void()> then);
    // A photo in masking or rendering, or a render whose completion has not come back.
    bool isBusy();
    void reloadStoredPhotoWhenIdle();
    // A photo that arrives during a job waits (the newest only) and is taken
    // in from the completion that leaves the editor idle.
    void keepWaiting(const UIImagePtr& photo);
    void takeInWaitingPhoto();

    std::shared_ptr<UIScrollView> scrollView_;
    std::weak_ptr<UIView> toolbar_;
    std::weak_ptr<UIButton> shareButton_, sourceButton_, editmaskButton_;
    std::weak_ptr<MainViewController> mainViewController_;
    std::shared_ptr<PanelExpand> sharpnessPanel_, presetsPanel_, presetsPanel01_, sizesPanel_;
    std::vector<std::shared_ptr<ModelParams>> model_;
    UIImagePtr sourceImage_, previewImage_, maskImage_;
    std::shared_ptr<UIProgressView> progressView_;
    std::shared_ptr<UILabel> progressText_;

    NSTimerPtr timer01_;
    int32_t thumb_width_ = 0, thumb_height_ = 0, thumb_top_ = 0;
    bool isInited_ = false, wasInited_ = false;
    std::shared_ptr<ImageTitle> PresetsFolder_, PresetsFolder01_, PresetsFolder02_;
    std::shared_ptr<PanelExpand> presetsPanel02_;
    std::optional<std::string> curSharpness_, curSize_, curPreset_;
    std::optional<std::string> curPreviewSize_;
    std::weak_ptr<UIView> lockView_;
    std::weak_ptr<UIActivityIndicatorView> activityProgress_;
    // From a photo's intake (or a new mask's, a strip choice's) until its
    // render's completion: the engine's state belongs to that job.
    bool photoInWork_ = false;
    // Strip and preview renders dispatched whose completion has not come back.
    int32_t rendersInFlight_ = 0;
    // The newest arrival during a job; a null photo stands for the stored
    // photo at the size chosen meanwhile.
    std::optional<UIImagePtr> waitingPhoto_;
    // The About popover on a pad, kept while it shows.
    std::shared_ptr<UIPopoverController> aboutPopover_;
};
