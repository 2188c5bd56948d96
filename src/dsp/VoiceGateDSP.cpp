#include "VoiceGateDSP.h"

namespace orlisk
{

void VoiceGateDSP::prepare (double newSampleRate, int newMaxBlockSize)
{
    sampleRate = newSampleRate;
    maxBlockSize = newMaxBlockSize;
}

void VoiceGateDSP::process (juce::AudioBuffer<float>&, int, int, const ParameterSnapshot&) noexcept {}

} // namespace orlisk
