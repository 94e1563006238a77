// SPDX-License-Identifier: GPL-3.0-or-later
// The bottom strip of the editor: three preset folders with their collapsible
// panels, the sizes, the sharpnesses, Settings and About; built on the first
// appearance, two folders collapsed on the first arrival, and slid whenever a
// panel opens or closes.
#include "app/view_controller.h"

#include "app/strip_catalogue.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/log.h"
#include "platform/ui/navigation_controller.h"

#include <string>

namespace {

// A catalogue panel with its titles localised; a panel the catalogue lacks is
// an empty one.
StripPanel localisedPanel(const StripCatalogue& catalogue, const char* panelName) {
    // A missing panel is logged only when the catalogue has panels at all, so an empty catalogue
    // stays silent; the empty panel returned becomes a zero-width strip panel.
    const StripPanel* panel = catalogue.panel(panelName);
    if (!panel) {
        if (!catalogue.panels.empty()) NSLog("strip catalogue: no panel %@", panelName);
        return {};
    }
    // Only the names are localised; the image and file names pass through unchanged.
    StripPanel out{panel->panel, panel->folder, {}};
    for (const StripEntry& e : panel->entries) out.entries.push_back({NSLocalizedString(e.name, ""), e.image, e.file});
    return out;
}

// The width of one thumb in a preset or Sizes panel, in points; each panel is this times its entry
// count wide.
constexpr int32_t kPresetThumbWidth = 70;
// Sharpness thumbs are wider, so a Sharpness panel of 3 entries is 240 points wide.
constexpr int32_t kSharpnessThumbWidth = 80;
// The folders and panels follow one another: a preset panel abuts the folder
// after it, and the Sizes, Sharpness, Settings and About each follow a gap.
constexpr float kStripGap = 10;

// A title steps down from the thumbnail's 12 points until it fits its pitch with
// a gap either side, so neighbouring titles never meet ("Bokeh&Stars" beside
// "Bokeh Amp").
constexpr double kTitleGap = 3;
// The floor of the loop below: a title still too wide at 9 points is left at 9.
constexpr double kSmallestTitle = 9;

// The room is the thumb's width less both gaps, 70 − 6 = 64 for a preset thumb; the size drops by
// half a point from 11.5, rereading the label's frame after each step, and stops at the first
// width within the room or at 9.
void fitTitleToPitch(ImageTitle& thumb) {
    const std::shared_ptr<UILabel>& label = thumb.titleLabel();
    if (!label) return;
    const double room = thumb.bounds().size.width - 2 * kTitleGap;
    for (double size = 11.5; size >= kSmallestTitle && label->frame().size.width > room; size -= 0.5)
        thumb.setTextSize(size);
}

}   // namespace

// The navigation bar is hidden and the radio buttons are set up on every appearance, but the strip
// is built only on the first, guarded by isInited_.
void ViewController::viewWillAppear(bool animated) {
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(true, animated);
    UIViewController::viewWillAppear(animated);
    if (!isInited_) {
        isInited_ = true;
        CGFloat stripHeight = scrollView_ ? scrollView_->frame().size.height : 0;
        // A strip 84 points tall gives thumbs 80 high and, by the next line, 60 wide (three
        // quarters of the height).
        thumb_height_ = static_cast<int32_t>(stripHeight - 4);
        thumb_width_ = static_cast<int32_t>(static_cast<float>(thumb_height_) * 3 * 0.25f);
        thumb_top_ = 0;
        NSLog("####### viewWillAppear #######");
        setupScrollArea();
    }
    setupScrollRadioButtons();
}

// Runs once: Bokeh&Stars and Turbulences are collapsed without animation, while Blurs stays open
// from the state 1 that addPanel gives every panel.
void ViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    if (wasInited_) return;
    wasInited_ = true;
    if (presetsPanel01_) presetsPanel01_->setStateAnimated(0, false);
    if (presetsPanel02_) presetsPanel02_->setStateAnimated(0, false);
}

// loadOneThumb reads thumb_width_ and thumb_top_, so they are overridden for this panel's thumbs
// and restored afterwards; folders and single thumbs added later keep the default width.
std::shared_ptr<PanelExpand> ViewController::addPanel(float x, const std::vector<StripEntry>& list, int32_t thumbWidth,
                                                      StripAction action, const std::string& directory) {
    int32_t savedWidth = thumb_width_, savedHeight = thumb_height_, savedTop = thumb_top_;
    thumb_top_ = 0;
    thumb_width_ = thumbWidth;
    auto panel =
        std::make_shared<PanelExpand>(CGRectMake(x, 0, static_cast<CGFloat>(list.size()) * thumbWidth, thumb_height_));
    panel->setDelegate(self());
    scrollView_->addSubview(panel);
    panel->setState(1);
    setupPresets(panel->innerPanel().get(), &list, action, directory);
    thumb_width_ = savedWidth;
    thumb_height_ = savedHeight;
    thumb_top_ = savedTop;
    // Done after the thumbs exist, so every one of them is made checkable.
    ImageTitle::makeAllSubviewCheckable(panel->innerPanel().get(), true, false);
    return panel;
}

// x is shared by reference with both lambdas, so the order of the calls below is the order on the
// strip: each folder, then its panel, then the gaps and the remaining panels and thumbs, with the
// content width set to where x ends.
void ViewController::setupScrollArea() {
    if (!scrollView_) return;
    const float W = static_cast<float>(thumb_width_);
    const float H = static_cast<float>(thumb_height_);
    const StripCatalogue catalogue = StripCatalogue::mainCatalogue();
    float x = 0;
    auto nextPanel = [&](const char* panelName, int32_t thumbWidth, StripAction action) {
        const StripPanel shown = localisedPanel(catalogue, panelName);
        auto panel = addPanel(x, shown.entries, thumbWidth, action, shown.folder);
        // The panel's width as addPanel built it, so the next item starts exactly at its right
        // edge.
        x += static_cast<float>(shown.entries.size()) * static_cast<float>(thumbWidth);
        return panel;
    };
    // A folder is a fixed-width thumb placed inside a holder view and kept out of the checkable
    // set.
    auto nextFolder = [&](StripAction action, const char* image, const char* title) {
        auto folder = addOneThumbInSubview(scrollView_.get(), action, x, image, NSLocalizedString(title, ""));
        folder->setIsCheckable(false);
        folder->setIsChecked(false);
        x += W;
        return folder;
    };

    // Blurs starts with the open folder image and the other two with the closed one, matching the
    // panels viewDidAppear collapses.
    PresetsFolder_ = nextFolder(&ViewController::pressPreset, "FolderOpen", "Blurs");
    presetsPanel_ = nextPanel("Blurs", kPresetThumbWidth, &ViewController::pressPreset);
    PresetsFolder01_ = nextFolder(&ViewController::pressPreset01, "FolderClose", "Bokeh&Stars");
    presetsPanel01_ = nextPanel("Bokeh&Stars", kPresetThumbWidth, &ViewController::pressPreset01);
    PresetsFolder02_ = nextFolder(&ViewController::pressPreset02, "FolderClose", "Turbulences");
    presetsPanel02_ = nextPanel("Turbulences", kPresetThumbWidth, &ViewController::pressPreset02);

    x += kStripGap;
    sizesPanel_ = nextPanel("Sizes", kPresetThumbWidth, &ViewController::pressSizes);
    x += kStripGap;
    sharpnessPanel_ = nextPanel("Sharpness", kSharpnessThumbWidth, &ViewController::pressSharpness);
    x += kStripGap;
    addOneThumb(scrollView_.get(), &ViewController::pressSettings, x, "settings", NSLocalizedString("Settings", ""),
                "UI_ICONS");
    // Settings takes one default thumb width, then the gap before About.
    x += W + kStripGap;
    addOneThumb(scrollView_.get(), &ViewController::pressAbout, x, "about", NSLocalizedString("About", ""), "UI_ICONS");
    x += W;
    // moveRightViews later grows or shrinks this width by each panel's move.
    scrollView_->setContentSize(CGSizeMake(x, H));
}

void ViewController::setupPresets(UIView* parentView, const std::vector<StripEntry>* presets, StripAction action,
                                  const std::optional<std::string>& directory) {
    if (!parentView || !presets) {
        // The log names which of the two pointers was null.
        NSLog(parentView ? "Error! presets=nil!" : "Error! parentView=nil!!!");
        return;
    }
    for (int i = 0; i < static_cast<int>(presets->size()); ++i) loadOneThumb(i, parentView, presets, action, directory);
}

void ViewController::loadOneThumb(int index, UIView* parentView, const std::vector<StripEntry>* presets,
                                  StripAction action, const std::optional<std::string>& directory) {
    // An index outside the list, or a null parent or list, adds nothing.
    if (!parentView || !presets || index < 0 || index >= static_cast<int>(presets->size())) return;
    const StripEntry& entry = (*presets)[index];
    // Thumbs sit side by side: index 2 at width 70 starts at x = 140.
    auto thumb = std::make_shared<ImageTitle>(
        CGRectMake(index * thumb_width_, thumb_top_, thumb_width_, thumb_height_ - thumb_top_));
    thumb->setDirectory(directory);
    thumb->SetImageAndTitle(entry.image, entry.name, entry.file);
    fitTitleToPitch(*thumb);
    thumb->addTarget(self(), action, UIControlEventTouchUpInside);
    parentView->addSubview(thumb);
}

std::shared_ptr<ImageTitle> ViewController::addOneThumb(UIView* parentView, StripAction action, float x,
                                                        const std::string& imageName, const std::string& title,
                                                        const std::optional<std::string>& directory) {
    auto thumb = std::make_shared<ImageTitle>(CGRectMake(x, 0, thumb_width_, thumb_height_));
    thumb->setDirectory(directory);
    // The title is also passed as the third argument, the one loadOneThumb fills with the entry's
    // file.
    thumb->SetImageAndTitle(imageName, title, title);
    fitTitleToPitch(*thumb);
    thumb->addTarget(self(), action, UIControlEventTouchUpInside);
    // With no parent the thumb is still built and returned, just not attached to any view.
    if (parentView) parentView->addSubview(thumb);
    return thumb;
}

std::shared_ptr<ImageTitle> ViewController::addOneThumbInSubview(UIView* parentView, StripAction action, float x,
                                                                 const std::string& imageName, const std::string& title,
                                                                 const std::optional<std::string>& directory) {
    auto holder = std::make_shared<ImageTitle>(CGRectMake(x, 0, thumb_width_, thumb_height_));
    if (parentView) parentView->addSubview(holder);
    // The returned thumb is the inner one at x 0, not the holder placed at x.
    return addOneThumb(holder.get(), action, 0, imageName, title, directory);
}

// Existing animations are removed first so a new open or close starts from the current positions;
// every direct subview at or beyond rightBound moves by moveWidth, and the content width changes
// by the same amount, so a negative moveWidth shifts them left and shrinks the strip.
void ViewController::moveRightViews(PanelExpand*, int32_t, float moveWidth, float rightBound, float duration) {
    if (!scrollView_) return;
    scrollView_->layer().removeAllAnimations();
    auto strip = scrollView_;
    UIView::animateWithDuration(duration, 0, UIViewAnimationOptionBeginFromCurrentState,
                                [strip, moveWidth, rightBound] {
                                    for (auto& v : strip->subviews()) {
                                        CGRect f = v->frame();
                                        if (f.origin.x >= rightBound) v->setFrame(CGRectOffset(f, moveWidth, 0));
                                    }
                                    CGSize s = strip->contentSize();
                                    strip->setContentSize(CGSizeMake(s.width + moveWidth, s.height));
                                });
}

// Only the three preset panels have folders; a state change on the Sizes or Sharpness panel
// changes no colour.
void ViewController::stateWasChanged(PanelExpand* panel, int32_t newState) {
    NSLog("statusWasChanged");
    ImageTitle* folder = nullptr;
    if (panel == presetsPanel_.get())
        folder = PresetsFolder_.get();
    else if (panel == presetsPanel01_.get())
        folder = PresetsFolder01_.get();
    else if (panel == presetsPanel02_.get())
        folder = PresetsFolder02_.get();
    // State 1 draws the folder's title black, and any other state draws it blue.
    if (folder) folder->setTextColor(newState == 1 ? UIColor::blackColor() : UIColor::blueColor());
}

// A rotation only logs the strip's frame; nothing is laid out again here.
void ViewController::willAnimateRotationToInterfaceOrientation(UIInterfaceOrientation, CFTimeInterval) {
    CGRect f = scrollView_ ? scrollView_->frame() : CGRectZero;
    NSLog("willAutorotate: w=%f, h=%f", f.size.width, f.size.height);
}
