// The bottom strip of the editor: three preset folders with their collapsible
// panels, the sizes, the sharpnesses, Settings and About; built on the first
// appearance, two folders collapsed on the first arrival, and slid whenever a
// panel opens or closes.
#include "app/view_controller.h"

#include "platform/foundation/localization.h"
#include "platform/foundation/log.h"
#include "platform/ui/navigation_controller.h"

namespace {

struct EntryKey {
    const char* name;   // the localisation key of the title
    const char* image;
    const char* file;
};

const EntryKey kBlurs[] = {
    {"No Effect", "NoEffect", "preset00"},        {"Flat Blur", "FlatBlur", "preset01"},
    {"Radial", "RadialBlur", "preset02"},         {"Iris", "Iris", "preset07"},
    {"Zoom", "Zoom", "preset03"},                 {"Zoom Aber", "ZoomAmp", "preset08"},
    {"Motion ←", "Motion01", "preset04"},         {"Motion ↑", "Motion02", "preset05"},
    {"Motion ➚", "Motion03", "preset09"},         {"Random", "Random", "preset06"},
    {"Rainbow", "Randbow", "preset10"},           {"Bokeh True", "Bokeh", "preset_bokeh00"},
    {"Turbulence", "Turbul02", "preset_turb02"},
};

const EntryKey kBokehAndStars[] = {
    {"Bokeh Amp", "BokehAmp", "preset_bokeh01"},  {"Bokeh Soft", "BokehSoft", "preset_bokeh02"},
    {"Round", "Round", "preset_bokeh03"},         {"Pentagons", "Pentagon", "preset_bokeh04"},
    {"Stars", "Star", "preset_bokeh05"},          {"Heards", "Heard", "preset_bokeh06"},
    {"Spades", "Spade", "preset_bokeh07"},        {"Moons", "Moon", "preset_bokeh08"},
    {"Motion ←", "Motion1Bokeh", "preset_bokeh09"}, {"Motion →", "Motion2Bokeh", "preset_bokeh10"},
    {"Radial", "RadialBokeh", "preset_bokeh11"},  {"Zoom", "ZoomBokeh", "preset_bokeh12"},
    {"Star 01", "Star1", "preset_star01"},        {"Star 02", "Star2", "preset_star02"},
    {"Star 03", "Star3", "preset_star03"},        {"Star 04", "Star4", "preset_star04"},
    {"Star 05", "Star5", "preset_star05"},        {"Star 06", "Star6", "preset_star06"},
    {"Star 07", "Star7", "preset_star07"},
};

const EntryKey kTurbulences[] = {
    {"Turbul 01", "Turbul01", "preset_turb01"}, {"Turbul 03", "Turbul03", "preset_turb03"},
    {"Turbul 04", "Turbul04", "preset_turb04"}, {"Turbul 05", "Turbul05", "preset_turb05"},
    {"Turbul 06", "Turbul06", "preset_turb06"}, {"Turbul 07", "Turbul07", "preset_turb07"},
    {"Turbul 08", "Turbul08", "preset_turb08"}, {"Turbul 09", "Turbul09", "preset_turb09"},
    {"Turbul 12", "Turbul12", "preset_turb12"}, {"Turbul 13", "Turbul13", "preset_turb13"},
};

const EntryKey kSizes[] = {
    {"Small", "fx_small", "Small"}, {"Medium", "fx_med", "Medium"}, {"Large", "fx_lg", "Large"},
    {"Giant", "fx_giant", "Giant"},
};

// Entry 1 is looked up as "Normaln" and stands for "Normal".
const EntryKey kSharpness[] = {
    {"Sharp", "bright_darkest", "Sharp"}, {"Normaln", "bright_med", "Normal"}, {"Smooth", "bright_light", "Smooth"},
};

template <size_t N>
std::vector<StripEntry> entries(const EntryKey (&keys)[N]) {
    std::vector<StripEntry> out;
    for (const EntryKey& k : keys) out.push_back({NSLocalizedString(k.name, ""), k.image, k.file});
    return out;
}

constexpr int32_t kPresetThumbWidth = 70;
constexpr int32_t kSharpnessThumbWidth = 80;

// A title steps down from the thumbnail's 12 points until it fits its pitch with
// a gap either side, so neighbouring titles never meet ("Bokeh&Stars" beside
// "Bokeh Amp").
constexpr double kTitleGap = 3;
constexpr double kSmallestTitle = 9;

void fitTitleToPitch(ImageTitle& thumb) {
    const std::shared_ptr<UILabel>& label = thumb.titleLabel();
    if (!label) return;
    const double room = thumb.bounds().size.width - 2 * kTitleGap;
    for (double size = 11.5; size >= kSmallestTitle && label->frame().size.width > room; size -= 0.5)
        thumb.setTextSize(size);
}

}  // namespace

void ViewController::viewWillAppear(bool animated) {
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(true, animated);
    UIViewController::viewWillAppear(animated);
    if (!isInited_) {
        isInited_ = true;
        CGFloat stripHeight = scrollView_ ? scrollView_->frame().size.height : 0;
        thumb_height_ = static_cast<int32_t>(stripHeight - 4);
        thumb_width_ = static_cast<int32_t>(static_cast<float>(thumb_height_) * 3 * 0.25f);
        thumb_top_ = 0;
        NSLog("####### viewWillAppear #######");
        setupScrollArea();
    }
    setupScrollRadioButtons();
}

void ViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    if (wasInited_) return;
    wasInited_ = true;
    if (presetsPanel01_) presetsPanel01_->setStateAnimated(0, false);
    if (presetsPanel02_) presetsPanel02_->setStateAnimated(0, false);
}

std::shared_ptr<PanelExpand> ViewController::addPanel(float x, const std::vector<StripEntry>& list, int32_t thumbWidth,
                                                      StripAction action, const std::string& directory) {
    int32_t savedWidth = thumb_width_, savedHeight = thumb_height_, savedTop = thumb_top_;
    thumb_top_ = 0;
    thumb_width_ = thumbWidth;
    auto panel = std::make_shared<PanelExpand>(
        CGRectMake(x, 0, static_cast<CGFloat>(list.size()) * thumbWidth, thumb_height_));
    panel->setDelegate(self());
    scrollView_->addSubview(panel);
    panel->setState(1);
    setupPresets(panel->innerPanel().get(), &list, action, directory);
    thumb_width_ = savedWidth;
    thumb_height_ = savedHeight;
    thumb_top_ = savedTop;
    ImageTitle::makeAllSubviewCheckable(panel->innerPanel().get(), true, false);
    return panel;
}

void ViewController::setupScrollArea() {
    if (!scrollView_) return;
    const float W = static_cast<float>(thumb_width_);
    const float H = static_cast<float>(thumb_height_);

    PresetsFolder_ = addOneThumbInSubview(scrollView_.get(), &ViewController::pressPreset, 0, "FolderOpen",
                                          NSLocalizedString("Blurs", ""));
    PresetsFolder_->setIsCheckable(false);
    PresetsFolder_->setIsChecked(false);
    presetsPanel_ = addPanel(W, entries(kBlurs), kPresetThumbWidth, &ViewController::pressPreset, "Presets");

    PresetsFolder01_ = addOneThumbInSubview(scrollView_.get(), &ViewController::pressPreset01, W + 910, "FolderClose",
                                            NSLocalizedString("Bokeh&Stars", ""));
    PresetsFolder01_->setIsCheckable(false);
    PresetsFolder01_->setIsChecked(false);
    presetsPanel01_ = addPanel(2 * W + 910, entries(kBokehAndStars), kPresetThumbWidth, &ViewController::pressPreset01,
                               "Presets");

    PresetsFolder02_ = addOneThumbInSubview(scrollView_.get(), &ViewController::pressPreset02, 2 * W + 2240,
                                            "FolderClose", NSLocalizedString("Turbulences", ""));
    PresetsFolder02_->setIsCheckable(false);
    PresetsFolder02_->setIsChecked(false);
    presetsPanel02_ = addPanel(3 * W + 2240, entries(kTurbulences), kPresetThumbWidth, &ViewController::pressPreset02,
                               "Presets");

    sizesPanel_ = addPanel(3 * W + 2950, entries(kSizes), kPresetThumbWidth, &ViewController::pressSizes, "UI_ICONS");
    sharpnessPanel_ = addPanel(3 * W + 3240, entries(kSharpness), kSharpnessThumbWidth, &ViewController::pressSharpness,
                               "UI_ICONS");

    addOneThumb(scrollView_.get(), &ViewController::pressSettings, 3 * W + 3490, "settings",
                NSLocalizedString("Settings", ""), "UI_ICONS");
    addOneThumb(scrollView_.get(), &ViewController::pressAbout, 4 * W + 3500, "about", NSLocalizedString("About", ""),
                "UI_ICONS");
    scrollView_->setContentSize(CGSizeMake(5 * W + 3500, H));
}

void ViewController::setupPresets(UIView* parentView, const std::vector<StripEntry>* presets, StripAction action,
                                  const std::optional<std::string>& directory) {
    if (!parentView || !presets) {
        NSLog(parentView ? "Error! presets=nil!" : "Error! parentView=nil!!!");
        return;
    }
    for (int i = 0; i < static_cast<int>(presets->size()); ++i) loadOneThumb(i, parentView, presets, action, directory);
}

void ViewController::loadOneThumb(int index, UIView* parentView, const std::vector<StripEntry>* presets,
                                  StripAction action, const std::optional<std::string>& directory) {
    if (!parentView || !presets || index < 0 || index >= static_cast<int>(presets->size())) return;
    const StripEntry& entry = (*presets)[index];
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
    thumb->SetImageAndTitle(imageName, title, title);
    fitTitleToPitch(*thumb);
    thumb->addTarget(self(), action, UIControlEventTouchUpInside);
    if (parentView) parentView->addSubview(thumb);
    return thumb;
}

std::shared_ptr<ImageTitle> ViewController::addOneThumbInSubview(UIView* parentView, StripAction action, float x,
                                                                 const std::string& imageName, const std::string& title,
                                                                 const std::optional<std::string>& directory) {
    auto holder = std::make_shared<ImageTitle>(CGRectMake(x, 0, thumb_width_, thumb_height_));
    if (parentView) parentView->addSubview(holder);
    return addOneThumb(holder.get(), action, 0, imageName, title, directory);
}

void ViewController::moveRightViews(PanelExpand*, int32_t, float moveWidth, float rightBound, float duration) {
    if (!scrollView_) return;
    scrollView_->layer().removeAllAnimations();
    auto strip = scrollView_;
    UIView::animateWithDuration(duration, 0, UIViewAnimationOptionBeginFromCurrentState, [strip, moveWidth, rightBound] {
        for (auto& v : strip->subviews()) {
            CGRect f = v->frame();
            if (f.origin.x >= rightBound) v->setFrame(CGRectOffset(f, moveWidth, 0));
        }
        CGSize s = strip->contentSize();
        strip->setContentSize(CGSizeMake(s.width + moveWidth, s.height));
    });
}

void ViewController::stateWasChanged(PanelExpand* panel, int32_t newState) {
    NSLog("statusWasChanged");
    ImageTitle* folder = nullptr;
    if (panel == presetsPanel_.get()) folder = PresetsFolder_.get();
    else if (panel == presetsPanel01_.get()) folder = PresetsFolder01_.get();
    else if (panel == presetsPanel02_.get()) folder = PresetsFolder02_.get();
    if (folder) folder->setTextColor(newState == 1 ? UIColor::blackColor() : UIColor::blueColor());
}

void ViewController::willAnimateRotationToInterfaceOrientation(UIInterfaceOrientation, CFTimeInterval) {
    CGRect f = scrollView_ ? scrollView_->frame() : CGRectZero;
    NSLog("willAutorotate: w=%f, h=%f", f.size.width, f.size.height);
}
