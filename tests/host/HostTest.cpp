// SPDX-License-Identifier: GPL-3.0-or-later
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <cstdlib>
#include <cstring>
#include <random>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
// Runs the message loop for about this long, as a host's runs between its calls (JUCE's own
// runDispatchLoopUntil needs modal loops, which the Windows build's shared JUCE leaves off).
void runMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

struct Format
{
    const char* name;
    std::function<std::unique_ptr<juce::AudioPluginFormat>()> make;
    juce::String identifier; // what the format's findAllTypesForFile takes
    juce::String searchPath; // searched first (LV2 loads bundles by folder)
};

// The built bundle, or the one an environment variable names (the package check loads the
// packaged copies this way).
juce::String bundle (const char* variable, const char* built)
{
    const char* chosen = std::getenv (variable);
    return chosen != nullptr && *chosen != '\0' ? juce::String (chosen) : juce::String (built);
}

std::vector<Format> formats()
{
    return {
        { "VST3", [] { return std::make_unique<juce::VST3PluginFormat>(); },
          bundle ("ORLISK_HOST_VST3_BUNDLE", ORLISK_VST3_BUNDLE), {} },
#if JUCE_PLUGINHOST_LV2 // Linux's: the Windows build has no LV2
        { "LV2", [] { return std::make_unique<juce::LV2PluginFormat>(); }, ORLISK_EXPECTED_LV2_URI,
          juce::File (bundle ("ORLISK_HOST_LV2_BUNDLE", ORLISK_LV2_BUNDLE)).getParentDirectory().getFullPathName() },
#endif
    };
}

// JUCE's LV2 host loads the system-wide folders before the one searched, and the first bundle with
// a URI wins: an installed ORLISK.lv2 there would answer for the one under test.
juce::String installedLv2Bundle (const juce::String& underTest)
{
    for (const char* folder : { "/usr/lib/lv2", "/usr/lib64/lv2", "/usr/local/lib/lv2", "/usr/local/lib64/lv2" })
    {
        const auto installed = juce::File (folder).getChildFile ("ORLISK.lv2");
        if (installed.isDirectory() && installed != juce::File (underTest))
            return installed.getFullPathName();
    }
    return {};
}

class HostedPlugin : public testing::TestWithParam<size_t>
{
protected:
    void SetUp() override
    {
        const auto f = formats()[GetParam()];
        if (f.searchPath.isNotEmpty())
            if (const auto installed = installedLv2Bundle (juce::File (f.searchPath).getChildFile ("ORLISK.lv2").getFullPathName());
                installed.isNotEmpty())
                FAIL() << installed << " would answer for the bundle under test: remove the installed package first";
        format = f.make();
        if (f.searchPath.isNotEmpty())
            format->searchPathsForPlugins (juce::FileSearchPath (f.searchPath), false);

        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, f.identifier);
        ASSERT_EQ (found.size(), 1) << "no plug-in found at " << f.identifier;
        description = *found[0];

        juce::String error;
        instance = format->createInstanceFromDescription (description, 48000.0, 512, error);
        ASSERT_NE (instance, nullptr) << error;
    }

    juce::HostedAudioProcessorParameter* parameter (const juce::String& id)
    {
        for (auto* p : instance->getParameters())
            if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p); hosted != nullptr && hosted->getParameterID().contains (id))
                return hosted;
        return nullptr;
    }

    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};
} // namespace

TEST_P (HostedPlugin, showsItsIdentityAndParameters)
{
    EXPECT_EQ (description.name, "ORLISK");
    EXPECT_EQ (description.manufacturerName, "Halvern");
    EXPECT_EQ (instance->getName(), "ORLISK");
    if (GetParam() == 0)
    {
        EXPECT_EQ (description.version, ORLISK_EXPECTED_VERSION);
        EXPECT_EQ (description.category, "Fx|Dynamics");
    }
    EXPECT_FALSE (description.isInstrument);

    // LV2 hosts also see the lv2:enabled port that the plug-in's bypass is, as one more "Bypass",
    // and the oversampling factor, which only ports can carry there.
    const int hostBypassPorts = GetParam() == 1 ? 1 : 0;
    const int oversamplingPorts = GetParam() == 1 ? 1 : 0;
    // VST3 hosts also see the program-change parameter that the plug-in client adds for a plug-in
    // with more than one program: the way the seven factory programs reach a VST3 host, flagged
    // automatable by the client, and not one of the plug-in's own parameters.
    const juce::String programChange = GetParam() == 0 ? "Program" : "";
    int automatable = 0, programChangeParameters = 0;
    juce::StringArray names;
    for (auto* p : instance->getParameters())
    {
        if (p->getName (100) == programChange)
        {
            ++programChangeParameters;
            continue;
        }
        if (p->isAutomatable())
            ++automatable;
        names.addIfNotAlreadyThere (p->getName (100));
    }
    EXPECT_EQ (programChangeParameters, GetParam() == 0 ? 1 : 0);
    EXPECT_EQ (automatable, 32 + oversamplingPorts) << names.joinIntoString (", ");
    EXPECT_EQ (names.size(), 32 + oversamplingPorts) << names.joinIntoString (", ");
    for (const char* name :
         { "Input Gain", "Compress", "Gate", "Room Mode", "Color Type", "Safety Ceiling", "Auto Level Target" })
        EXPECT_TRUE (names.contains (name)) << name;
    EXPECT_NE (instance->getBypassParameter(), nullptr);
}

// An LV2 host lists the programs as presets in an order of its own and learns parameter values
// from messages while the plug-in runs, so programs and state are looked at through VST3.
class HostedPrograms : public HostedPlugin
{
};

TEST_P (HostedPrograms, offersTheFactoryProgramsAndRestoresItsState)
{
    ASSERT_EQ (instance->getNumPrograms(), 7);
    EXPECT_EQ (instance->getProgramName (0), "KAVO FM 96.8 - MALE BRANDVOICE");
    EXPECT_EQ (instance->getProgramName (6), "BACKING VOCALS - WIDE WALL");
    EXPECT_EQ (instance->getCurrentProgram(), 0);

    auto named = [this] (const juce::String& name) -> juce::AudioProcessorParameter* {
        for (auto* p : instance->getParameters())
            if (p->getName (100) == name)
                return p;
        return nullptr;
    };
    auto* lowCut = named ("Low Cut");
    auto* inputGain = named ("Input Gain");
    ASSERT_NE (lowCut, nullptr);
    ASSERT_NE (inputGain, nullptr);
    EXPECT_EQ (lowCut->getCurrentValueAsText(), "60 Hz"); // a new instance is on program 0

    // The client does not pass on the values of a program the host selects until the host reads
    // them again, as it does after a restore: the saved state shows what the plug-in took.
    instance->setCurrentProgram (4);
    EXPECT_EQ (instance->getCurrentProgram(), 4);
    juce::MemoryBlock saved;
    instance->getStateInformation (saved);

    inputGain->setValueNotifyingHost (0.1f);
    lowCut->setValueNotifyingHost (1.0f);
    runMessages (100);
    ASSERT_EQ (lowCut->getCurrentValueAsText(), "90 Hz");

    instance->setStateInformation (saved.getData(), (int) saved.getSize());
    runMessages (100);
    EXPECT_EQ (lowCut->getCurrentValueAsText(), "Off");
    EXPECT_NEAR (inputGain->getValue(), (5.3f + 18.0f) / 36.0f, 1.0e-5f); // program 4: 5.3 dB
    EXPECT_EQ (instance->getCurrentProgram(), 4);
}

TEST_P (HostedPlugin, reportsLatencyAndProcessesAudio)
{
    instance->setPlayConfigDetails (2, 2, 48000.0, 512);
    instance->prepareToPlay (48000.0, 512);

    std::mt19937 rng (1);
    std::uniform_real_distribution<float> dist (-0.3f, 0.3f);
    const int blocks = 60, n = 512;
    std::vector<float> input ((size_t) (blocks * n));
    for (auto& v : input)
        v = dist (rng);

    auto run = [&] (std::vector<float>& out) {
        juce::AudioBuffer<float> buffer (2, n);
        juce::MidiBuffer midi;
        out.resize (input.size());
        for (int b = 0; b < blocks; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, input.data() + b * n, n);
            instance->processBlock (buffer, midi);
            std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, out.data() + b * n);
        }
    };

    std::vector<float> processed;
    run (processed);
    double energy = 0.0;
    for (auto v : processed)
    {
        ASSERT_TRUE (std::isfinite (v));
        energy += (double) v * v;
    }
    EXPECT_GT (energy, 1.0);

    // VST3 announces a latency change through the message loop, LV2 through a port after a run.
    runMessages (200);
    const int latency = instance->getLatencySamples();
    EXPECT_GT (latency, 96); // the leveler's lookahead plus the oversampling filters
    EXPECT_LT (latency, 96 + 256);

    // Bypassed, the plug-in gives back the input delayed by exactly the latency it reports.
    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    bypass->setValueNotifyingHost (1.0f);
    std::vector<float> bypassed;
    run (bypassed);
    for (size_t i = 10 * n; i < bypassed.size(); ++i)
        ASSERT_FLOAT_EQ (bypassed[i], input[i - (size_t) latency]) << i;

    // Denoise adds its latency while it is on, and the host hears of it both ways.
    juce::AudioProcessorParameter* denoise = nullptr;
    for (auto* p : instance->getParameters())
        if (p->getName (100) == "Denoise")
            denoise = p;
    ASSERT_NE (denoise, nullptr);
    for (const float amount : { 0.5f, 0.0f })
    {
        denoise->setValueNotifyingHost (amount);
        run (bypassed);
        runMessages (200);
        const int now = instance->getLatencySamples();
        EXPECT_EQ (now, latency + (amount > 0.0f ? 480 : 0)) << "denoise " << amount;
        run (bypassed);
        for (size_t i = 10 * n; i < bypassed.size(); ++i)
            ASSERT_FLOAT_EQ (bypassed[i], input[i - (size_t) now]) << "denoise " << amount << ", sample " << i;
    }

    instance->releaseResources();
}

// A host may leave a parameter between the steps of its plain value (a switch at 0.88 reads as on).
// Restoring a saved state shows the host exactly what a new instance restored from the same state
// shows, for every parameter, and saving again gives the same state.
TEST_P (HostedPlugin, restoresEveryParameterExactly)
{
    auto settle = [] (juce::AudioPluginInstance& plugin) {
        // An LV2 host learns values from the plug-in's output after a run, and hands them on
        // through its message loop.
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        for (int i = 0; i < 5; ++i)
        {
            buffer.clear();
            plugin.processBlock (buffer, midi);
            runMessages (20);
        }
    };
    auto prepare = [&] (juce::AudioPluginInstance& plugin) {
        plugin.setPlayConfigDetails (2, 2, 48000.0, 512);
        plugin.prepareToPlay (48000.0, 512);
        settle (plugin);
    };
    // The plug-in's own parameters: not the VST3 program changer, nor the LV2 host's enable port.
    const bool hostEnablePort = GetParam() == 1;
    auto own = [hostEnablePort] (juce::AudioPluginInstance& plugin) {
        std::vector<juce::AudioProcessorParameter*> list;
        for (auto* p : plugin.getParameters())
            if (p->getName (100) != "Program" && ! (hostEnablePort && p == plugin.getBypassParameter()))
                list.push_back (p);
        return list;
    };

    prepare (*instance);
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> anywhere (0.0f, 1.0f);
    auto setAnywhere = [&] {
        for (auto* p : own (*instance))
            p->setValueNotifyingHost (anywhere (rng));
        settle (*instance);
    };

    for (int round = 0; round < 3; ++round)
    {
        setAnywhere();
        juce::MemoryBlock saved;
        instance->getStateInformation (saved);

        setAnywhere();
        instance->setStateInformation (saved.getData(), (int) saved.getSize());
        settle (*instance);

        juce::String error;
        auto fresh = format->createInstanceFromDescription (description, 48000.0, 512, error);
        ASSERT_NE (fresh, nullptr) << error;
        prepare (*fresh);
        fresh->setStateInformation (saved.getData(), (int) saved.getSize());
        settle (*fresh);

        const auto restored = own (*instance), expected = own (*fresh);
        ASSERT_EQ (restored.size(), 32u);
        ASSERT_EQ (expected.size(), 32u);
        for (size_t i = 0; i < restored.size(); ++i)
            EXPECT_EQ (restored[i]->getValue(), expected[i]->getValue())
                << restored[i]->getName (100) << " in round " << round;

        juce::MemoryBlock again;
        instance->getStateInformation (again);
        EXPECT_EQ (again, saved) << "round " << round;
        fresh->releaseResources();
    }
    instance->releaseResources();
}

// A state saved on one system opens on the other with the same values, both ways: each run restores
// the state the other system saved last (when there is one), then saves its own, in the folder
// ORLISK_HOST_STATE_EXCHANGE names (scripts/test-windows runs it on Linux, under Wine, on Linux).
// Values are kept as their bits, so that equal means equal.
TEST (StateExchange, opensTheOtherSystemsStateWithTheSameValues)
{
    const char* folderName = std::getenv ("ORLISK_HOST_STATE_EXCHANGE");
    if (folderName == nullptr || *folderName == '\0')
        GTEST_SKIP() << "ORLISK_HOST_STATE_EXCHANGE names no folder";
    const juce::File folder (folderName);
    const bool windows = (juce::SystemStats::getOperatingSystemType() & juce::SystemStats::Windows) != 0;
    const auto ownFile = [&folder] (bool onWindows, const char* extension) {
        return folder.getChildFile (juce::String (onWindows ? "windows" : "linux") + extension);
    };

    const auto f = formats()[0];
    auto format = f.make();
    juce::OwnedArray<juce::PluginDescription> found;
    format->findAllTypesForFile (found, f.identifier);
    ASSERT_EQ (found.size(), 1) << "no plug-in found at " << f.identifier;
    juce::String error;
    auto plugin = format->createInstanceFromDescription (*found[0], 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    plugin->setPlayConfigDetails (2, 2, 48000.0, 512);
    plugin->prepareToPlay (48000.0, 512);
    auto settle = [&plugin] {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        buffer.clear();
        plugin->processBlock (buffer, midi);
        runMessages (100);
    };
    settle();
    EXPECT_EQ (plugin->getLatencySamples(), 145); // the same on every system: the leveler and the x2 filters

    std::vector<juce::AudioProcessorParameter*> own;
    for (auto* p : plugin->getParameters())
        if (p->getName (100) != "Program")
            own.push_back (p);
    ASSERT_EQ (own.size(), 32u);
    auto valuesText = [&own] {
        juce::StringArray lines;
        for (auto* p : own)
        {
            const auto value = p->getValue();
            uint32_t bits = 0;
            std::memcpy (&bits, &value, sizeof (bits));
            lines.add (p->getName (100) + "=" + juce::String::toHexString ((juce::int64) bits));
        }
        return lines;
    };

    const auto otherState = ownFile (! windows, ".state"), otherValues = ownFile (! windows, ".values");
    if (otherState.existsAsFile())
    {
        juce::MemoryBlock saved;
        ASSERT_TRUE (otherState.loadFileAsData (saved));
        plugin->setStateInformation (saved.getData(), (int) saved.getSize());
        settle();
        juce::StringArray expected;
        expected.addLines (otherValues.loadFileAsString());
        expected.removeEmptyStrings();
        const auto restored = valuesText();
        ASSERT_EQ (restored.size(), expected.size());
        for (int i = 0; i < restored.size(); ++i)
            EXPECT_EQ (restored[i], expected[i]) << "restored from " << otherState.getFileName();
    }

    // A state of this system's own, from a seed of its own, for the other to restore, with the
    // values a restore of it shows here (a host's value between a parameter's steps is not one).
    std::mt19937 rng (windows ? 11u : 7u);
    std::uniform_real_distribution<float> anywhere (0.0f, 1.0f);
    for (auto* p : own)
        p->setValueNotifyingHost (anywhere (rng));
    settle();
    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);
    plugin->setStateInformation (saved.getData(), (int) saved.getSize());
    settle();
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (ownFile (windows, ".state").replaceWithData (saved.getData(), saved.getSize()));
    ASSERT_TRUE (ownFile (windows, ".values").replaceWithText (valuesText().joinIntoString ("\n") + "\n"));
    plugin->releaseResources();
}

#if JUCE_PLUGINHOST_LV2
// A project saved with the earlier LV2 build (JUCE's own client, its whole state as one property):
// the fixture is what a host saved of it, a program with four controls changed. Opened with this
// build it shows the values the same state shows in the VST3, holds exactly that state, and sounds
// by it (its ceiling of -4.5 dB).
TEST (EarlierLv2Project, opensWithTheSameValuesAndSound)
{
    const auto fixture = juce::File (ORLISK_SOURCE_DIR).getChildFile ("tests/host/fixtures/earlier-lv2-project.state");
    juce::MemoryBlock project;
    ASSERT_TRUE (fixture.loadFileAsData (project));
    const auto key = juce::String (ORLISK_EXPECTED_LV2_URI) + ":StateString> \"";
    auto innerState = [&key] (const juce::MemoryBlock& saved) {
        const auto text = saved.toString();
        juce::MemoryBlock inner;
        if (text.contains (key))
            inner.fromBase64Encoding (text.fromFirstOccurrenceOf (key, false, false).upToFirstOccurrenceOf ("\"", false, false));
        return inner;
    };
    const auto inner = innerState (project);
    ASSERT_GT (inner.getSize(), 0u);

    auto load = [] (size_t which, const juce::MemoryBlock& state) {
        const auto f = formats()[which];
        auto format = f.make();
        if (f.searchPath.isNotEmpty())
            format->searchPathsForPlugins (juce::FileSearchPath (f.searchPath), false);
        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, f.identifier);
        juce::String error;
        auto plugin = found.isEmpty() ? nullptr : format->createInstanceFromDescription (*found[0], 48000.0, 512, error);
        // As a host opens a project: the state first, then the audio starts.
        if (plugin != nullptr)
        {
            plugin->setStateInformation (state.getData(), (int) state.getSize());
            plugin->setPlayConfigDetails (2, 2, 48000.0, 512);
            plugin->prepareToPlay (48000.0, 512);
            runMessages (50);
        }
        return plugin;
    };
    auto vst3 = load (0, inner);
    auto opened = load (1, project);
    ASSERT_NE (vst3, nullptr);
    ASSERT_NE (opened, nullptr);

    int compared = 0;
    for (auto* p : vst3->getParameters())
        for (auto* q : opened->getParameters())
            if (p->getName (100) == q->getName (100) && p != vst3->getBypassParameter() && q != opened->getBypassParameter())
            {
                EXPECT_NEAR (q->getValue(), p->getValue(), 1.0e-6f) << p->getName (100);
                ++compared;
            }
    EXPECT_EQ (compared, 31); // every parameter but the bypass, which is the host's switch in LV2
    EXPECT_EQ (opened->getBypassParameter()->getValue(), 0.0f);

    std::mt19937 rng (5);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    float peak = 0.0f;
    juce::MidiBuffer midi;
    for (int block = 0; block < 40; ++block)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, dist (rng));
        opened->processBlock (buffer, midi);
        peak = std::max (peak, buffer.getMagnitude (0, 512));
    }
    EXPECT_LE (juce::Decibels::gainToDecibels (peak), -4.5f + 0.01f);
    EXPECT_GT (juce::Decibels::gainToDecibels (peak), -4.5f - 0.5f);

    // The instance holds the saved state and saves it again under the same key: every entry with
    // its value, and what that build did not have off: Auto Level's target at "Input", Denoise and
    // De-Hum.
    juce::MemoryBlock saved;
    opened->getStateInformation (saved);
    const auto resaved = innerState (saved);
    const auto before = juce::AudioProcessor::getXmlFromBinary (inner.getData(), (int) inner.getSize());
    const auto after = juce::AudioProcessor::getXmlFromBinary (resaved.getData(), (int) resaved.getSize());
    ASSERT_NE (before, nullptr);
    ASSERT_NE (after, nullptr);
    auto valueIn = [] (const juce::XmlElement& state, const juce::String& id) {
        for (auto* entry : state.getChildIterator())
            if (entry->getStringAttribute ("id") == id)
                return entry->getStringAttribute ("value");
        return juce::String ("none");
    };
    for (auto* entry : before->getChildIterator())
        EXPECT_EQ (valueIn (*after, entry->getStringAttribute ("id")), entry->getStringAttribute ("value"))
            << entry->getStringAttribute ("id");
    for (const char* added : { "autoLevelTarget", "denoise", "dehum" })
    {
        const auto value = valueIn (*after, added);
        EXPECT_TRUE (value != "none" && value.getFloatValue() == 0.0f) << added << ": " << value;
    }
    EXPECT_EQ (after->getIntAttribute ("factoryPresetIndex"), before->getIntAttribute ("factoryPresetIndex"));
}

#endif

INSTANTIATE_TEST_SUITE_P (Formats, HostedPlugin, testing::Range<size_t> (0, formats().size()),
                          [] (const testing::TestParamInfo<size_t>& info) { return std::string (formats()[info.param].name); });
INSTANTIATE_TEST_SUITE_P (Formats, HostedPrograms, testing::Values (0u),
                          [] (const testing::TestParamInfo<size_t>& info) { return std::string (formats()[info.param].name); });

// What a strict VST3 validator reads through the SDK's own interfaces, beneath JUCE's hosting: the
// program-change parameter is a list (its steps are the programs), and 64-bit processing is offered
// to hosts that run in double.
TEST (Vst3Module, offersItsProgramsAsAListAndProcessesDoubles)
{
    using namespace Steinberg;
    juce::DynamicLibrary module;
#if JUCE_WINDOWS // the module itself is what the Windows test is given; it is entered without arguments
    const auto library = juce::File (bundle ("ORLISK_HOST_VST3_BUNDLE", ORLISK_VST3_BUNDLE));
    ASSERT_TRUE (module.open (library.getFullPathName())) << library.getFullPathName();
    auto moduleEntry = reinterpret_cast<bool (PLUGIN_API*)()> (module.getFunction ("InitDll"));
    auto moduleExit = reinterpret_cast<bool (PLUGIN_API*)()> (module.getFunction ("ExitDll"));
    const auto entered = moduleEntry != nullptr && moduleEntry();
#else
    const auto library = juce::File (bundle ("ORLISK_HOST_VST3_BUNDLE", ORLISK_VST3_BUNDLE)).getChildFile ("Contents/x86_64-linux/ORLISK.so");
    ASSERT_TRUE (module.open (library.getFullPathName())) << library.getFullPathName();
    auto moduleEntry = reinterpret_cast<bool (*) (void*)> (module.getFunction ("ModuleEntry"));
    auto moduleExit = reinterpret_cast<bool (*)()> (module.getFunction ("ModuleExit"));
    const auto entered = moduleEntry != nullptr && moduleEntry (module.getNativeHandle());
#endif
    auto getFactory = reinterpret_cast<IPluginFactory* (PLUGIN_API*) ()> (module.getFunction ("GetPluginFactory"));
    ASSERT_TRUE (moduleExit != nullptr && getFactory != nullptr);
    ASSERT_TRUE (entered);
    {
        IPtr<IPluginFactory> factory (getFactory(), false);
        ASSERT_NE (factory, nullptr);
        TUID componentId {}, controllerId {};
        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo info;
            ASSERT_EQ (factory->getClassInfo (i, &info), kResultOk);
            if (std::strcmp (info.category, kVstAudioEffectClass) == 0)
                std::memcpy (componentId, info.cid, sizeof (TUID));
            else if (std::strcmp (info.category, kVstComponentControllerClass) == 0)
                std::memcpy (controllerId, info.cid, sizeof (TUID));
        }

        // As a host sets them up: the component, its controller, each told of the other.
        Vst::IComponent* component = nullptr;
        ASSERT_EQ (factory->createInstance (componentId, Vst::IComponent::iid, (void**) &component), kResultOk);
        ASSERT_EQ (component->initialize (nullptr), kResultOk);
        Vst::IEditController* controller = nullptr;
        ASSERT_EQ (factory->createInstance (controllerId, Vst::IEditController::iid, (void**) &controller), kResultOk);
        ASSERT_EQ (controller->initialize (nullptr), kResultOk);
        FUnknownPtr<Vst::IConnectionPoint> componentPoint (component), controllerPoint (controller);
        ASSERT_TRUE (componentPoint && controllerPoint);
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);

        int programChanges = 0;
        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};
            ASSERT_EQ (controller->getParameterInfo (i, info), kResultOk);
            if ((info.flags & Vst::ParameterInfo::kIsProgramChange) != 0)
            {
                ++programChanges;
                EXPECT_NE (info.flags & Vst::ParameterInfo::kIsList, 0);
                EXPECT_EQ (info.stepCount, 6); // seven programs
            }
        }
        EXPECT_EQ (programChanges, 1);
        {
            FUnknownPtr<Vst::IAudioProcessor> processor (component);
            ASSERT_TRUE (processor);
            EXPECT_EQ (processor->canProcessSampleSize (Vst::kSample64), kResultTrue);
            EXPECT_EQ (processor->canProcessSampleSize (Vst::kSample32), kResultTrue);
        }

        componentPoint->disconnect (controllerPoint);
        controllerPoint->disconnect (componentPoint);
        controller->terminate();
        controller->release();
        component->terminate();
        component->release();
    }
    moduleExit();
}

int main (int argc, char** argv)
{
    // The LV2 world also scans ~/.lv2: keep an installed copy from answering for the built one.
    const auto home = juce::File::createTempFile ("orlisk-host-home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest (&argc, argv);
    const int result = RUN_ALL_TESTS();
    home.deleteRecursively();
    return result;
}
