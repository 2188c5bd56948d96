#include "DensityDSP.h"

namespace orlisk
{

void DensityDSP::prepare (double newSampleRate, int newMaxBlockSize)
{
    sampleRate = newSampleRate;
    maxBlockSize = newMaxBlockSize;
}

void DensityDSP::process (juce::AudioBuffer<float>&, int, int, const ParameterSnapshot&) noexcept {}

} // namespace orlisk
