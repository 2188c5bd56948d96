#include "WidthSpaceDSP.h"

namespace orlisk
{

void WidthSpaceDSP::prepare (double newSampleRate, int newMaxBlockSize)
{
    sampleRate = newSampleRate;
    maxBlockSize = newMaxBlockSize;
}

void WidthSpaceDSP::process (juce::AudioBuffer<float>&, int, int, const ParameterSnapshot&) noexcept {}

} // namespace orlisk
