// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/DenoiseDSP.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace orlisk::ui
{
// Denoise's picture under the input meter: the noise floor it estimates, per band, as a filled
// curve under the voice's spectrum, and the level it takes off now in dB. While Denoise is off it
// shows a flat line and "OFF". The editor's timer copies the processor's readout into it.
class OrliskNoiseDisplay : public juce::Component
{
public:
    static constexpr int numBands = DenoiseDSP::numBands;
    using Bands = std::array<float, numBands>;

    // The picture's level scale: band powers in dB (0 dB a full-scale sine) from floorDb at the
    // bottom to topDb at the top; anything outside is held at the edge.
    static constexpr float floorDb = -100.0f;
    static constexpr float topDb = -20.0f;

    OrliskNoiseDisplay();

    // This tick's readout, and whether Denoise is on (`denoise` above 0). Reads atomics only;
    // repaints only on a change.
    void update (const DenoiseDSP::Readout& readout, bool denoiseOn);

    bool isOn() const noexcept { return on; }
    float shownReductionDb() const noexcept { return reductionDb; }
    const Bands& shownNoiseDb() const noexcept { return noiseDb; }
    const Bands& shownInputDb() const noexcept { return inputDb; }

    // Where the picture draws a band's level: band b at an even step from left to right (the bands
    // are evenly spaced in log frequency), its level by the scale above; y grows downwards.
    static juce::Point<float> bandPoint (int band, float db, juce::Rectangle<float> area) noexcept;

    // The area the curves fill, in the component's coordinates.
    juce::Rectangle<float> spectrumArea() const noexcept;

    // The reduction as the readout shows it: "OFF", or "-12.3 dB" (a dash for nothing taken off).
    static juce::String reductionText (bool denoiseOn, float reductionDb);

    void paint (juce::Graphics& g) override;

private:
    void buildCurve (juce::Path& path, const Bands& db, juce::Rectangle<float> area, bool closeToBottom) const;

    bool on = false;
    float reductionDb = 0.0f;
    Bands noiseDb {}, inputDb {};
    // Kept between paints, so that a repaint reuses their storage.
    juce::Path noisePath, inputPath;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrliskNoiseDisplay)
};
} // namespace orlisk::ui
