// SPDX-License-Identifier: GPL-3.0-or-later
// Taps on the strip's thumbnails: a preset, a size or a sharpness is stored in
// the current model slot and rendered; a folder thumbnail opens or closes its
// panel. And the check marks that follow the addressed slot.
#include "app/view_controller.h"

#include "engine/effect_params.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/log.h"

namespace {
// The panel's content view, where its thumbnails live. A missing panel gives null, which is passed
// on to the ImageTitle helpers unchanged.
UIView* inner(const std::shared_ptr<PanelExpand>& panel) { return panel ? panel->innerPanel().get() : nullptr; }
}   // namespace

// Copies the addressed slot's sharpness, size and preset into the cur* fields, then re-checks the
// matching thumbnail on each strip. An unset value is looked up as the empty string.
void ViewController::setupScrollRadioButtons() {
    auto container = mainViewController();
    if (!container) {
        NSLog("ERROR mainViewcontroller = nil!");
        return;
    }
    int32_t slot = container->state();
    // Casting to unsigned also rejects a negative slot: -1 becomes 4294967295, which is at least
    // 3.
    if (static_cast<uint32_t>(slot) >= 3) {
        NSLog("ERROR! curView=%d", slot);
        return;
    }
    // A slot in range can still find model_ too short or the entry empty; both give null and stop
    // here.
    std::shared_ptr<ModelParams> m = static_cast<size_t>(slot) < model_.size() ? model_[slot] : nullptr;
    if (!m) {
        NSLog("ERROR! mod=nil!!");
        return;
    }
    curSharpness_ = m->sharpness;
    curSize_ = m->size;
    curPreset_ = m->preset;
    NSLog("setupRadioButtons %@ %@ %@", curSharpness_, curSize_, curPreset_);
    for (const auto* panel : {&presetsPanel_, &presetsPanel01_, &presetsPanel02_}) {
        ImageTitle::makeAllSubviewCheckable(inner(*panel), true, false);
        ImageTitle::checkSubviewWithIdentifier(inner(*panel), true, m->preset.value_or(""));
    }
    ImageTitle::makeAllSubviewCheckable(inner(sizesPanel_), true, false);
    ImageTitle::checkSubviewWithIdentifier(inner(sizesPanel_), true, m->size.value_or(""));
    ImageTitle::checkSubviewWithIdentifier(inner(sharpnessPanel_), true, m->sharpness.value_or(""));
}

// Refuses taps while a preview render runs and taps from anything but an ImageTitle. Every handler
// treats null as a tap to ignore.
ImageTitle* ViewController::acceptedStripSender(UIControl* sender) {
    if (_ProcessPreviewState.load() == PROCESSPREVIEWSTATE_RUNNING) {
        NSLog("already in rendering process");
        return nullptr;
    }
    auto* thumb = dynamic_cast<ImageTitle*>(sender);
    if (!thumb) NSLog("press a Preset: wrong class");
    return thumb;
}

void ViewController::pressSizes(UIControl* sender) {
    ImageTitle* thumb = acceptedStripSender(sender);
    if (!thumb) return;
    const std::string& identifier = thumb->identifier();
    NSLog("Sizes button with identifier=%@", identifier);
    // A size tap counts only while the sizes panel is open, in state 1.
    if (!sizesPanel_ || sizesPanel_->state() != 1) return;
    // With no photo yet, the choice is still recorded through setupCurModel, but nothing is
    // rendered.
    if (!sourceImage_) {
        NSLog("no image was choosen yet!");
        curSize_ = identifier;
        setupCurModel();
    }
    ImageTitle::makeAllSubviewCheckable(inner(sizesPanel_), true, false);
    thumb->setIsChecked(true);
    // A render runs only with a photo and a size that differs from the current one. For example,
    // with curSize_ "M", a tap on "L" stores "L" in the current slot and renders. A second tap on
    // "L" only sets the check mark.
    if (sourceImage_ && curSize_ != identifier) {
        curSize_ = identifier;
        model_[MODELSLOT_CURRENT]->size = curSize_;
        ProcessPresetOnly();
    }
}

// Unlike sizes, a sharpness tap does not need its panel to be open.
void ViewController::pressSharpness(UIControl* sender) {
    ImageTitle* thumb = acceptedStripSender(sender);
    if (!thumb) return;
    const std::string& identifier = thumb->identifier();
    NSLog("Sharpness button with identifier=%@", identifier);
    if (!sourceImage_) {
        NSLog("no image was choosen yet!");
        curSharpness_ = identifier;
        setupCurModel();
    }
    ImageTitle::makeAllSubviewCheckable(inner(sharpnessPanel_), true, false);
    thumb->setIsChecked(true);
    if (sourceImage_ && curSharpness_ != identifier) {
        curSharpness_ = identifier;
        model_[MODELSLOT_CURRENT]->sharpness = curSharpness_;
        ProcessPresetOnly();
    }
}

// The three preset strips share one handler. Each passes its panel, the localisation key of its
// folder thumbnail and that thumbnail.
void ViewController::pressPreset(UIControl* sender) {
    pressPresetInFolder(sender, presetsPanel_, "Blurs", PresetsFolder_);
}

void ViewController::pressPreset01(UIControl* sender) {
    pressPresetInFolder(sender, presetsPanel01_, "Bokeh&Stars", PresetsFolder01_);
}

void ViewController::pressPreset02(UIControl* sender) {
    pressPresetInFolder(sender, presetsPanel02_, "Turbulences", PresetsFolder02_);
}

void ViewController::pressPresetInFolder(UIControl* sender, const std::shared_ptr<PanelExpand>& panel,
                                         const char* folderKey, const std::shared_ptr<ImageTitle>& folder) {
    ImageTitle* thumb = acceptedStripSender(sender);
    if (!thumb || !panel) return;
    // A copy: the folder's own identifier may be among what changes below.
    const std::string identifier = thumb->identifier();
    NSLog("Preset with identifier=%@", identifier);
    // The folder thumbnail is recognised by its identifier being equal to the localised folder
    // name.
    const bool isFolder = identifier == NSLocalizedString(folderKey, "");
    // A preset applies only while its panel is open and a photo is loaded. Preset, size and
    // sharpness are written into the current slot together before the render.
    if (panel->state() == 1) {
        if (!sourceImage_) NSLog("no image was choosen yet!");
        if (!isFolder && sourceImage_) {
            curPreset_ = identifier;
            ModelParams& current = *model_[MODELSLOT_CURRENT];
            current.preset = curPreset_;
            current.size = curSize_;
            current.sharpness = curSharpness_;
            ProcessPresetOnly();
            // All three preset strips are reset, not just this one, because a preset from any of
            // them replaces the single curPreset_.
            for (const auto* p : {&presetsPanel_, &presetsPanel01_, &presetsPanel02_})
                ImageTitle::makeAllSubviewCheckable(inner(*p), true, false);
            thumb->setIsChecked(true);
        }
    }
    if (isFolder) {
        NSLog("Presets folder was pressed");
        // The folder thumbnail toggles its panel: an open panel gets FolderClose and collapses,
        // and a closed one gets FolderOpen and expands.
        bool open = panel->state() == 1;
        if (folder) folder->setImageFileName(open ? "FolderClose" : "FolderOpen");
        panel->setStateAnimated(open ? 0 : 1, true);
    } else {
        NSLog("_OriginalButton should uncheck!");
        // Any tap that is not on the folder unchecks the folder thumbnail, whether or not a preset
        // was applied.
        if (folder) folder->setIsChecked(false);
    }
}
