// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/LiveLoudness.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orlisk::ui
{

// Whether a take meets Auto Level's loudness target: the integrated loudness within 1 LU of it, and
// the highest true peak at or under the delivery's limit (-2 dBTP for the -24 LUFS delivery,
// -1 dBTP for the others and for "Input", which has no loudness to meet).
struct LoudnessVerdict
{
    float targetLufs = 0.0f;     // 0 for "Input"
    float truePeakLimit = -1.0f; // dBTP
    bool loudnessKnown = false;  // a target and an integrated loudness to hold to it
    bool loudnessMet = false;
    bool peakKnown = false;
    bool peakMet = false;
};

LoudnessVerdict judgeLoudness (const LoudnessReadout& readout, int targetChoice) noexcept;

// A figure as the readout shows it: one decimal, or a dash for nothing yet.
juce::String loudnessText (float value);

// The compact loudness readout under the output meter: momentary, short-term and integrated
// loudness, range and true peak, the target with whether the take meets it, a reset control and
// the choice to start a new take whenever the host starts playing from a stop.
class OrliskLoudnessReadout : public juce::Component
{
public:
    OrliskLoudnessReadout();

    // The editor's timer: this tick's figures, the autoLevelTarget choice and the option's state.
    void update (const LoudnessReadout& readout, int targetChoice, bool resetOnPlay);

    const LoudnessReadout& shown() const noexcept { return figures; }
    const LoudnessVerdict& verdict() const noexcept { return judged; }

    std::function<void()> onReset;
    std::function<void (bool)> onResetOnPlayChanged;

    juce::TextButton resetButton { "RESET" }, resetOnPlayButton { "RESET ON PLAY" };

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    LoudnessReadout figures;
    LoudnessVerdict judged;
    int target = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrliskLoudnessReadout)
};

} // namespace orlisk::ui
