// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Parameters.h"
#include "editor/LoudnessReadout.h"
#include "editor/Meters.h"
#include "editor/ModeButton.h"
#include "editor/NoiseDisplay.h"
#include "editor/OrliskLookAndFeel.h"
#include "editor/Palette.h"
#include "editor/PresetBox.h"
#include "editor/PresetPanel.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

class HalvernOrliskAudioProcessor;

// The plug-in's window: a fixed 1412 × 900 layout shown at 75, 85, 100 or 125 %. It changes the
// processor only through parameter attachments, the mode buttons' parameter writes, the program
// functions and the oversampling quality; a 33 ms timer follows the meters and the host.
// Message thread only.
class HalvernOrliskAudioProcessorEditor;

// Owns an editor made by createEditorIfNeeded and closes it as a host does: the processor forgets
// it first (editorBeingDeleted), then it goes.
struct EditorCloser
{
    void operator() (juce::AudioProcessorEditor* editor) const
    {
        if (editor == nullptr)
            return;
        editor->processor.editorBeingDeleted (editor);
        delete editor;
    }
};
template <typename Editor = juce::AudioProcessorEditor>
using OwnedEditor = std::unique_ptr<Editor, EditorCloser>;

class HalvernOrliskAudioProcessorEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit HalvernOrliskAudioProcessorEditor (HalvernOrliskAudioProcessor& p);
    ~HalvernOrliskAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // One refresh: section states, tilt curves, meters, gate label and lamp, preset box, the
    // modified marker and the mode buttons. Public so that tools can step it without a message loop.
    void timerCallback() override;

    void syncChoiceButtons();

    float getUiScale() const noexcept { return uiScale; }

    // Chooses a scale as the user does in the scale box (75, 85, 100 or 125).
    void selectScale (int percent);

    // Rebuilds the preset menu from the factory programs and the user preset folder, and selects
    // the user preset of that exact name, or else the current factory program. Never loads.
    void refreshPresetMenu (const juce::String& nameToSelect);

    // Where the preset panel goes when it opens, in design coordinates.
    static inline const juce::Rectangle<int> savePanelBounds { 486, 315, 440, 184 };
    static inline const juce::Rectangle<int> deletePanelBounds { 486, 335, 440, 144 };

private:
    using ModeButton = orlisk::ui::OrliskModeButton;
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    // A knob and the parameter it drives, which gives it its name, unit, range and default.
    struct Knob
    {
        orlisk::Param param;
        juce::Slider& slider;
        juce::Colour colour;
        juce::String tooltip;
    };
    static constexpr size_t numKnobs = 16;
    std::array<Knob, numKnobs> knobs();

    void configureControls();
    void configureSlider (const Knob& knob);
    void configureChoiceButton (ModeButton& button, orlisk::Param param, int index, juce::Colour accent,
                                const juce::String& tooltip);
    void configureToggle (juce::ToggleButton& toggle, juce::Colour accent, bool powerSwitch,
                          const juce::String& tooltip);
    void configurePresetBar();
    void configureScaleBox();
    void createAttachments();

    void presetChosen();
    void loadUserPreset (int index);
    void takeLoadedState (const juce::String& loadedName);
    void showLoadedPreset();
    void stepFactoryPreset (int step);

    void showSavePresetDialog();
    void performPresetSave (const juce::String& name, bool overwriteConfirmed);
    void deleteSelectedUserPreset();
    void deleteUserPreset (const juce::String& name);
    void openPresetPanel (std::unique_ptr<orlisk::ui::OrliskPresetPanel> panel, juce::Rectangle<int> bounds);
    void closePresetPanelLater();

    void switchAB (int slot);
    void showActiveAB();

    void showAutoLevelTargetMenu();
    void updateAutoLevelTargetButton();
    // De-Hum's Auto button names the mains frequency Auto has found ("AUTO 50"), in its text and
    // its accessible description.
    void updateDehumAutoButton();

    void chooseOversampling (int quality);
    void updateOversamplingButtons();
    void applyScaleChoice();
    void applyScale();
    void updateSectionStates();

    float rawValue (orlisk::Param p) const noexcept;

    HalvernOrliskAudioProcessor& processorRef;
    orlisk::ui::OrliskLookAndFeel lookAndFeel;
    juce::Image logoImage;

    juce::Slider inputGainSlider, compressSlider, makeupSlider, gateSlider;
    juce::Label gateValueLabel;
    orlisk::ui::OrliskGateIndicator gateIndicator;
    // Denoise: a small knob with its value in a label and a lamp lit while it takes noise out,
    // the gate's mirror image; its picture sits under the input meter.
    juce::Slider denoiseSlider;
    juce::Label denoiseValueLabel;
    orlisk::ui::OrliskGateIndicator denoiseIndicator { "DENOISE" };
    orlisk::ui::OrliskNoiseDisplay noiseDisplay;
    juce::Slider deEsserSlider, presenceSlider, broadcastFitSlider, spreadSlider, roomSlider, roomTiltSlider,
        widthTiltSlider;
    orlisk::ui::OrliskTiltDisplay roomTiltDisplay { orlisk::palette::lime,
                                                    orlisk::infoFor (orlisk::Param::roomTilt).maxValue },
        widthTiltDisplay { orlisk::palette::teal, orlisk::infoFor (orlisk::Param::widthTilt).maxValue };
    juce::Slider colorSlider, glueSlider, outputGainSlider, ceilingSlider;

    orlisk::ui::OrliskPresetBox presetBox;
    juce::Label presetModifiedLabel;
    juce::TextButton previousPresetButton { "<" }, nextPresetButton { ">" }, savePresetButton { "SAVE AS" },
        deletePresetButton { "DEL" }, compareAButton { "A" }, compareBButton { "B" };
    juce::ComboBox scaleBox;
    juce::TextButton oversampling2xButton, oversampling4xButton;

    std::unique_ptr<juce::PropertiesFile> settings;
    float uiScale = 1.0f;

    juce::StringArray userPresetNames;
    std::unique_ptr<orlisk::ui::OrliskPresetPanel> presetPanel;
    std::array<juce::ValueTree, 2> abStates;
    bool abReady = false;
    int activeAB = 0;

    // The five switchable sections as last painted (compress, Magic EQ, Space, MicroShift, Density).
    struct SectionFlags
    {
        std::array<bool, 5> on { true, true, false, false, true };
        bool valid = false;
    };
    SectionFlags sectionFlagsCache;

    juce::ToggleButton compressToggle { "COMPRESS" }, eqToggle { "MAGIC EQ" }, microShiftToggle { "MICROSHIFT" },
        spaceToggle { "SPACE" }, densityToggle { "DENSITY" }, softClipToggle { "SOFT CLIP" },
        autoLevelToggle { "AUTO" }, bypassToggle { "BYPASS" };
    // Auto Level's target beside its switch: a menu of the autoLevelTarget items.
    juce::TextButton autoLevelTargetButton;

    // Button i of a group stands for item i of its choice parameter, and shows that item.
    std::array<ModeButton, 3> lowCutButtons, eqModeButtons, roomModeButtons, shiftModeButtons;
    std::array<ModeButton, 2> fitProfileButtons;
    std::array<ModeButton, 9> colorTypeButtons;
    std::array<ModeButton, 4> dehumButtons;
    int dehumAutoShownHz = -1; // what the Auto button last showed

    orlisk::ui::OrliskGlueMeter glueMeter;
    orlisk::ui::OrliskMeter inputMeter { "INPUT", orlisk::ui::OrliskMeter::MeterMode::level,
                                         juce::Colour (0xff48d6b2) };
    orlisk::ui::OrliskMeter reductionMeter { "VOICE GAIN REDUCTION", orlisk::ui::OrliskMeter::MeterMode::reduction,
                                             juce::Colour (0xffffb84d) };
    orlisk::ui::OrliskMeter outputMeter { "OUTPUT", orlisk::ui::OrliskMeter::MeterMode::level,
                                          juce::Colour (0xff76d85b) };
    orlisk::ui::OrliskLoudnessReadout loudnessReadout;

    std::array<std::unique_ptr<SliderAttachment>, numKnobs> sliderAttachments;
    std::array<std::unique_ptr<ButtonAttachment>, 8> buttonAttachments;

    // The parameters' atomic values, looked up once, for the timer's reads.
    const orlisk::CachedParameters params;

    // The controls each section switch dims.
    struct SectionGroup
    {
        orlisk::Param sectionSwitch;
        std::vector<juce::Component*> controls;
    };
    std::array<SectionGroup, 5> sectionGroups;

    juce::TooltipWindow tooltipWindow { this, 700 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalvernOrliskAudioProcessorEditor)
};
