#include "CoreVoiceDSP.h"

namespace orlisk
{

int CoreVoiceDSP::lookaheadSamples (double rate) noexcept { return std::max (1, juce::roundToInt (0.002 * rate)); }

void CoreVoiceDSP::prepare (double newSampleRate, int newMaxBlockSize)
{
    sampleRate = std::max (newSampleRate, 1.0);
    maxBlockSize = newMaxBlockSize;

    lookahead.setSize (2, lookaheadSamples (sampleRate) + 1);
    lookahead.clear();
    lookaheadWritePos = 0;
    levelerGainReductionDb = 0.0f;
}

void CoreVoiceDSP::process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples,
                            const ParameterSnapshot&) noexcept
{
    if (numChannels <= 0 || numSamples <= 0)
        return;

    // A line of D + 1 samples, read one ahead of the write position, delays by exactly D.
    const int length = lookahead.getNumSamples();
    const int channels = std::min (2, numChannels);
    float* x[2] = { buffer.getWritePointer (0), channels > 1 ? buffer.getWritePointer (1) : nullptr };
    float* line[2] = { lookahead.getWritePointer (0), lookahead.getWritePointer (1) };
    int pos = lookaheadWritePos;

    for (int i = 0; i < numSamples; ++i)
    {
        const int readPos = pos + 1 == length ? 0 : pos + 1;
        for (int ch = 0; ch < channels; ++ch)
        {
            line[ch][pos] = x[ch][i];
            x[ch][i] = line[ch][readPos];
        }
        pos = readPos;
    }
    lookaheadWritePos = pos;
}

} // namespace orlisk
