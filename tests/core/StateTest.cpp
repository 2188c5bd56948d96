// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/FactoryPresets.h"
#include "support/ProcessorHarness.h"
#include "support/Signals.h"
#include "support/StateBytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>

using namespace orlisk;
using namespace orlisk::test;

namespace
{
// Gathers every table parameter's plain value into one array, at the slot indexOf gives it, so
// that two processors compare with a single equality. Each id becomes a juce::String from its data
// and size rather than being read up to a terminator.
std::array<float, numParameters> allValues (const HalvernOrliskAudioProcessor& processor)
{
    std::array<float, numParameters> values {};
    for (const auto& info : parameterTable)
        values[(size_t) indexOf (info.param)] =
            valueOf (processor, juce::String (info.id.data(), info.id.size()).toRawUTF8());
    return values;
}

// Returns the bytes that getStateInformation writes. The tests compare these byte for byte, so any
// change in the order or formatting of the serialised state shows up.
juce::MemoryBlock stateOf (HalvernOrliskAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// Every parameter away from its default and from the value a migration would add, so a restore
// that skips or adds one shows.
void setUnusualValues (HalvernOrliskAudioProcessor& processor)
{
    // n gives each floating parameter its own offset above its minimum: the first gets minValue +
    // 0.3 and the third minValue + 0.5. Every other kind goes to 0 when its default is 0.5 or more
    // and to 1 otherwise, so no switch or choice stays at its default.
    int n = 0;
    for (const auto& info : parameterTable)
    {
        auto* p = processor.apvts.getParameter (juce::String (info.id.data(), info.id.size()));
        const float value = info.kind == ParamKind::floating ? info.minValue + 0.1f * (float) (3 + n)
                            : info.defaultValue >= 0.5f      ? 0.0f
                                                             : 1.0f;
        // The plain value is converted to the normalised range before it is set, the way a host
        // writes it, so registered listeners are told as if a host had moved it.
        p->setValueNotifyingHost (p->convertTo0to1 (value));
        ++n;
    }
}
} // namespace

TEST (HostState, roundTripRestoresEveryParameterTheProgramAndTheQuality)
{
    // A fresh processor restored from these bytes must match on every table parameter, on the
    // program index and on the quality, and must then save the same bytes again.
    HalvernOrliskAudioProcessor saved;
    saved.setCurrentProgram (3);
    setUnusualValues (saved);
    saved.setOversamplingQuality (1);
    const auto bytes = stateOf (saved);
    // The saved root carries 706, the number the hand-built states below also pass. It is above
    // the last version of every migration step in the migration test, so no step runs on restore.
    EXPECT_TRUE (textOf (bytes).contains ("stateVersion=\"706\""));

    HalvernOrliskAudioProcessor restored;
    restore (restored, bytes);
    EXPECT_EQ (allValues (restored), allValues (saved));
    EXPECT_EQ (restored.getCurrentProgram(), 3);
    EXPECT_EQ (restored.getOversamplingQuality(), 1);

    // Save, load, save: the same bytes.
    EXPECT_EQ (stateOf (restored), bytes);
}

// A host may leave a parameter at any normalised value, also between the steps of its plain value
// (a switch at 0.88 reads as on). A restore brings back exactly the saved plain value's normalised
// value for every parameter, tells the host of each, and saving again gives the same bytes.
TEST (HostState, restoreSetsEveryParameterExactlyAndTellsTheHost)
{
    // Records the last normalised value the processor reported for each parameter index. The map
    // holds one entry per index however often it was told, so the count check below means told at
    // least once.
    struct HostView : juce::AudioProcessorListener
    {
        std::map<int, float> told;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { told[index] = value; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    };

    // A fixed seed keeps the twenty rounds the same on every run.
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> anywhere (0.0f, 1.0f);
    HalvernOrliskAudioProcessor processor;
    // Writes raw normalised values into every parameter the processor exposes, so switches and
    // choices usually land between their steps.
    auto setAnywhere = [&] {
        for (auto* p : processor.getParameters())
            p->setValueNotifyingHost (anywhere (rng));
    };

    for (int round = 0; round < 20; ++round)
    {
        setAnywhere();
        const auto bytes = stateOf (processor);
        // What a restore must bring back for each table parameter: the normalised value of the
        // plain value it reads as now, for example 1.0 for a switch left at 0.88.
        std::map<int, float> expected;
        for (const auto& info : parameterTable)
        {
            const auto id = juce::String (info.id.data(), info.id.size());
            auto* p = processor.apvts.getParameter (id);
            expected[p->getParameterIndex()] = p->convertTo0to1 (valueOf (processor, id.toRawUTF8()));
        }

        // Scrambling again before the restore makes each parameter's restored value, and its
        // notification, come from the bytes rather than being left over from before.
        setAnywhere();
        HostView host;
        // The listener is attached only around the restore, so host.told holds just what the
        // restore reported.
        processor.addListener (&host);
        restore (processor, bytes);
        processor.removeListener (&host);

        for (const auto& info : parameterTable)
        {
            auto* p = processor.apvts.getParameter (juce::String (info.id.data(), info.id.size()));
            const int index = p->getParameterIndex();
            // This is exact equality: a value that only nears the expected one, or lands a step
            // away, fails.
            EXPECT_EQ (p->getValue(), expected[index]) << info.id << " in round " << round;
            ASSERT_EQ (host.told.count (index), 1u) << info.id << " in round " << round;
            EXPECT_EQ (host.told[index], expected[index]) << info.id << " in round " << round;
        }
        // Saving again must reproduce the bytes, so a value restored from between steps settles on
        // the same plain value that was saved.
        EXPECT_EQ (stateOf (processor), bytes) << "round " << round;
    }
}

TEST (HostState, bytesThatAreNotAStateChangeNothing)
{
    // Every input below is restored into this one processor in turn, and none may change its
    // parameters, its program or its quality.
    HalvernOrliskAudioProcessor processor;
    processor.setCurrentProgram (5);
    processor.setOversamplingQuality (1);
    setParameter (processor, "compress", 12.3f);
    const auto before = allValues (processor);
    const auto bytesBefore = stateOf (processor);

    HalvernOrliskAudioProcessor other;
    other.setCurrentProgram (2);
    const auto valid = stateOf (other);

    // The first three inputs are not a state: an empty block, non-XML text, and a state text that
    // would set compress to 90 but is built with SomethingElse as its last argument, so it must be
    // rejected whole.
    std::vector<juce::MemoryBlock> inputs { {},
                                            wrapStateText ("not xml"),
                                            wrapStateText (stateText ("", { { "compress", "90" } }, "SomethingElse")) };
    // Cut anywhere, also inside the root's opening tag, where the XML parser would take what it
    // had as a whole state of the oldest version.
    for (size_t size = 0; size + 1 < valid.getSize(); ++size)
        inputs.emplace_back (valid.getData(), size);
    // Fifty random blocks of 0 to 399 bytes, from a fixed seed.
    std::mt19937 rng (7);
    for (int i = 0; i < 50; ++i)
    {
        juce::MemoryBlock random ((size_t) (rng() % 400));
        for (size_t b = 0; b < random.getSize(); ++b)
            random[b] = (char) rng();
        // Each even-numbered block that is long enough takes the first 8 bytes of a real state. It
        // is then rejected on what follows rather than on how it starts.
        if (i % 2 == 0 && random.getSize() >= 8)
            random.copyFrom (valid.getData(), 0, 8); // a believable header
        inputs.push_back (random);
    }

    for (const auto& input : inputs)
    {
        // The restores go into the same processor one after another, so one that partly applied
        // would also spoil the checks after it. ASSERT stops at the first such input, and the
        // message gives its size.
        restore (processor, input);
        ASSERT_EQ (allValues (processor), before) << input.getSize() << " bytes";
        ASSERT_EQ (processor.getCurrentProgram(), 5);
        ASSERT_EQ (processor.getOversamplingQuality(), 1);
    }
    // Rejected inputs also leave nothing behind that a later save would write.
    EXPECT_EQ (stateOf (processor), bytesBefore);
}

TEST (HostState, theProgramIndexIsOnlyRemembered)
{
    // No state here carries entries, so the parameters must keep their unusual values whatever
    // index is stored.
    HalvernOrliskAudioProcessor processor;
    setUnusualValues (processor);
    const auto before = allValues (processor);

    // A stored index is clamped into range: 9 reads as 6, -3 as 0, and 4 stays 4. Remembering the
    // index does not load that program's values.
    for (const auto& [stored, expected] : { std::pair { "9", 6 }, std::pair { "-3", 0 }, std::pair { "4", 4 } })
    {
        restore (processor, wrapStateText (stateText (
                                "factoryPresetIndex=\"" + juce::String (stored) + "\" stateVersion=\"706\"", {})));
        EXPECT_EQ (processor.getCurrentProgram(), expected) << stored;
        EXPECT_EQ (allValues (processor), before) << stored;
    }
}

TEST (HostState, aRestoredQualityRebuildsAPreparedChainOnlyWhenItChanges)
{
    HalvernOrliskAudioProcessor processor;
    // Prepared at 48 kHz with a fresh processor's quality, the chain oversamples by 2. Its latency
    // is kept to compare after the rebuild.
    processor.prepareToPlay (48000.0, 256);
    const int latencyAtTwo = processor.getLatencySamples();
    EXPECT_EQ (processor.getOversamplingFactor(), 2);

    // A stored quality of 2 comes back as quality 1 with factor 4, and the rebuilt chain reports
    // more latency than the factor-2 one.
    restore (processor, wrapStateText (stateText ("stateVersion=\"706\" oversamplingQuality=\"2\"", {})));
    EXPECT_EQ (processor.getOversamplingQuality(), 1);
    EXPECT_EQ (processor.getOversamplingFactor(), 4);
    EXPECT_GT (processor.getLatencySamples(), latencyAtTwo);

    // The same quality again leaves the running chain alone: a bypassed signal carries on through
    // the dry delay line instead of restarting from silence.
    setParameter (processor, "bypass", 1);
    // Two channels of 2048 noise samples run through the bypassed chain in 256-sample blocks
    // before the second restore.
    auto first = stereo (noise (1, 2048, 0.3f), noise (2, 2048, 0.3f));
    processInBlocks (processor, first, { 256 });
    restore (processor,
             wrapStateText (stateText ("stateVersion=\"706\" oversamplingQuality=\"1\"", { { "bypass", "1" } })));
    // One more 256-sample block, after restoring quality 1, which the processor already has.
    auto second = stereo (noise (3, 256, 0.3f), noise (4, 256, 0.3f));
    processInBlocks (processor, second, { 256 });
    EXPECT_GT (peak (second.getReadPointer (0), 256), 0.0f);
}

TEST (HostState, aQualityRestoredBeforePrepareTakesEffectAtPrepare)
{
    HalvernOrliskAudioProcessor processor;
    // The factor reads 0 before prepareToPlay even though quality 1 is already held; preparing
    // then builds the chain at factor 4.
    restore (processor, wrapStateText (stateText ("stateVersion=\"706\" oversamplingQuality=\"1\"", {})));
    EXPECT_EQ (processor.getOversamplingFactor(), 0);
    processor.prepareToPlay (44100.0, 128);
    EXPECT_EQ (processor.getOversamplingFactor(), 4);
}

TEST (HostState, entriesSetTheirParametersAndOnlyThose)
{
    HalvernOrliskAudioProcessor processor;
    // These start away from what the restored state gives them, so a value "left where it was" or
    // "not added" can be told apart from a reset.
    setParameters (processor, { { "inputGain", -7.5f }, { "compress", 20 }, { "gate", 40 } });
    // The state is at the current version and holds five entries: one unknown id, one value out of
    // range, one choice and one value that is not a number.
    restore (processor, wrapStateText (stateText ("stateVersion=\"706\" customNote=\"kept\"",
                                                  { { "compress", "66.6" },
                                                    { "loudness", "11" }, // no such parameter
                                                    { "glue", "250" },    // beyond its range
                                                    { "lowCutMode", "2" },
                                                    { "makeup", "nan" } })));

    EXPECT_FLOAT_EQ (valueOf (processor, "inputGain"), -7.5f); // no entry: left where it was
    EXPECT_FLOAT_EQ (valueOf (processor, "gate"), 40.0f);      // a current state without it: not added
    // A value in range is taken as written, within float precision.
    EXPECT_NEAR (valueOf (processor, "compress"), 66.6f, 1.0e-4f);
    // 250 is clamped to glue's top value of 100.
    EXPECT_FLOAT_EQ (valueOf (processor, "glue"), 100.0f);
    EXPECT_FLOAT_EQ (valueOf (processor, "lowCutMode"), 2.0f);
    // A makeup entry that reads as nan falls back to the value that factory preset 0 holds.
    EXPECT_FLOAT_EQ (valueOf (processor, "makeup"), factoryPresets[0].value (Param::makeup));

    // Other root attributes and unknown entries travel on with the next save.
    const auto text = textOf (stateOf (processor));
    EXPECT_TRUE (text.contains ("customNote=\"kept\"")) << text;
    EXPECT_TRUE (text.contains ("id=\"loudness\"")) << text;
}

// States written by earlier versions: every parameter an older version did not have is added at
// the value that reproduces how that version sounded, and nothing else moves.
TEST (HostState, olderStatesAreMigratedStepByStep)
{
    // Each row is one migration step: the parameter it adds and the value it gets. For example, a
    // version-399 state gets color 10, colorType 1 and glue 15, while a version-400 state keeps
    // whatever the processor had for them.
    const struct
    {
        int lastVersion; // the step runs for this version and not for the next
        const char* id;
        float migrated;
    } steps[] = {
        { 300, "spaceEnabled", 0 },        { 399, "color", 10 },
        { 399, "colorType", 1 },           { 399, "glue", 15 },
        { 499, "lowCutMode", 1 },          { 499, "compressEnabled", 1 },
        { 499, "eqEnabled", 1 },           { 499, "densityEnabled", 1 },
        { 502, "microShiftMode", 1 },      { 505, "broadcastFit", 0 },
        { 505, "broadcastFitProfile", 0 }, { 506, "roomTilt", 0 },
        { 506, "ceiling", -0.3f },         { 507, "widthTilt", 0 },
        { 605, "autoLevel", 0 },           { 703, "gate", 0 },
        { 704, "autoLevelTarget", 0 },    { 705, "denoise", 0 },
        { 705, "dehum", 0 },
    };

    // Each step is tried exactly at its last version and one above it, the boundary where it must
    // stop applying.
    for (const auto& step : steps)
        for (const int version : { step.lastVersion, step.lastVersion + 1 })
        {
            HalvernOrliskAudioProcessor processor;
            setUnusualValues (processor);
            const float before = valueOf (processor, step.id);
            // The unusual value has to differ from the migrated one, or the two outcomes could not
            // be told apart.
            ASSERT_NE (before, step.migrated) << step.id;

            // The only entry, room at 33, shows that entries still apply while a migration runs.
            restore (processor, wrapStateText (stateText ("stateVersion=\"" + juce::String (version) + "\"",
                                                          { { "room", "33" } })));
            EXPECT_FLOAT_EQ (valueOf (processor, "room"), 33.0f);
            // At lastVersion the parameter takes the migrated value; one version later it keeps
            // what it had before the restore.
            EXPECT_NEAR (valueOf (processor, step.id), version == step.lastVersion ? step.migrated : before, 1.0e-5f)
                << step.id << " from version " << version;
        }
}

TEST (HostState, theOldestStateEndsOnTheControlRoom)
{
    HalvernOrliskAudioProcessor processor;
    setUnusualValues (processor);
    const auto before = allValues (processor);
    // The state has no stateVersion attribute, so it reads as the oldest state. Its single entry
    // sets inputGain to 3.
    restore (processor, wrapStateText (stateText ("", { { "inputGain", "3" } })));

    // The oldest state also puts roomMode on 1, whose text is the Control Room choice, next to the
    // migrated spaceEnabled 0 and colorType 1.
    EXPECT_FLOAT_EQ (valueOf (processor, "roomMode"), 1.0f);
    EXPECT_EQ (processor.apvts.getParameter ("roomMode")->getCurrentValueAsText(), "B - Control Room");
    EXPECT_FLOAT_EQ (valueOf (processor, "spaceEnabled"), 0.0f);
    EXPECT_FLOAT_EQ (valueOf (processor, "colorType"), 1.0f);
    EXPECT_FLOAT_EQ (valueOf (processor, "inputGain"), 3.0f);
    // Parameters that no migration adds, and that the state has no entry for, keep the unusual
    // values they had before.
    const juce::StringArray neverAdded { "compress",   "makeup", "deEsser",    "presence", "eqMode", "spread",
                                         "microShift", "room",   "outputGain", "softClip", "bypass" };
    for (const auto& info : parameterTable)
        if (const auto id = juce::String (info.id.data(), info.id.size()); neverAdded.contains (id))
            EXPECT_EQ (valueOf (processor, id.toRawUTF8()), before[(size_t) indexOf (info.param)]) << id;
}

TEST (HostState, theLoadedPresetsNameAndWhetherItChangedTravelWithTheState)
{
    HalvernOrliskAudioProcessor saved;
    saved.setCurrentProgram (3);
    const auto program3 = factoryPresetName (3);
    // The substring ends with the opening tag's closing bracket, so these attributes come last and
    // in this order. A fresh save of program 3 writes its name and presetChanged 0.
    EXPECT_TRUE (textOf (stateOf (saved))
                     .contains ("stateVersion=\"706\" oversamplingQuality=\"0\" presetName=\"" + program3
                                + "\" presetChanged=\"0\" loudnessResetOnPlay=\"0\">"));

    struct Case
    {
        const char* what;
        std::function<void (HalvernOrliskAudioProcessor&)> prepare;
        juce::String name;
        bool changed;
    };
    // Each case starts from program 3 and then changes something. Moving a parameter or the
    // quality marks the factory program changed. A user preset name full of XML special characters
    // must come back intact after escaping.
    const Case cases[] = {
        { "a factory program", [] (auto&) {}, program3, false },
        { "a factory program, changed", [] (auto& p) { setParameter (p, "compress", 12.0f); }, program3, true },
        { "the quality changed", [] (auto& p) { p.setOversamplingQuality (1); }, program3, true },
        { "a user preset", [] (auto& p) { p.markPresetLoaded ("Night <&\"'>"); }, "Night <&\"'>", false },
        { "a user preset, changed",
          [] (auto& p)
          {
              p.markPresetLoaded ("Night");
              setParameter (p, "glue", 3.0f);
          },
          "Night", true },
    };
    for (const auto& c : cases)
    {
        HalvernOrliskAudioProcessor original;
        original.setCurrentProgram (3);
        c.prepare (original);
        const auto bytes = stateOf (original);

        HalvernOrliskAudioProcessor restored;
        restore (restored, bytes);
        // The restored processor must report the same name and changed flag, and then save the
        // same bytes again.
        EXPECT_EQ (restored.getLoadedPreset().name, c.name) << c.what;
        EXPECT_EQ (restored.getLoadedPreset().changed, c.changed) << c.what;
        EXPECT_EQ (stateOf (restored), bytes) << c.what;
        EXPECT_FALSE (restored.apvts.state.hasProperty ("presetName")) << c.what; // read, not carried
    }
}

TEST (HostState, aChangedSoundStaysChangedUntilALoadAndAnOlderStateNamesItsProgram)
{
    HalvernOrliskAudioProcessor processor;
    // The restored state is marked changed and brings no reference values with it.
    restore (processor, wrapStateText (stateText ("factoryPresetIndex=\"2\" stateVersion=\"706\" presetName=\"Night\" "
                                                  "presetChanged=\"1\"",
                                                  {})));
    setParameter (processor, "compress", 40.0f); // no reference to come back to
    EXPECT_TRUE (processor.getLoadedPreset().changed);
    // Loading a preset makes the current values the reference: moving compress to 41 marks the
    // sound changed, and moving it back to 40 clears the mark.
    processor.markPresetLoaded ("Day");
    EXPECT_FALSE (processor.getLoadedPreset().changed);
    setParameter (processor, "compress", 41.0f);
    EXPECT_TRUE (processor.getLoadedPreset().changed);
    setParameter (processor, "compress", 40.0f);
    EXPECT_FALSE (processor.getLoadedPreset().changed);

    // Written before names were kept: its program, unchanged, whatever came before.
    restore (processor, wrapStateText (stateText ("factoryPresetIndex=\"4\" stateVersion=\"706\"",
                                                  { { "compress", "55" } })));
    // A state with only factoryPresetIndex names factory program 4 as unchanged, even though the
    // sound before was marked changed. Its compress entry still applies.
    EXPECT_EQ (processor.getLoadedPreset().name, factoryPresetName (4));
    EXPECT_FALSE (processor.getLoadedPreset().changed);
    EXPECT_EQ (valueOf (processor, "compress"), 55.0f);
}
