// SPDX-License-Identifier: GPL-3.0-or-later
// The built LV2 and LADSPA libraries driven as a careless or hostile host drives them: damaged
// states, absurd controls, rates and block lengths, bad audio, every control moving every block,
// instances made and freed on many threads at once. Nothing may crash, leave the plug-in's output
// or meters non-finite or above full scale, report success for a state it did not restore, or
// allocate, free, lock or wait inside run().
//
// The libraries and orlisk-render are this build's, or those the environment names
// (ORLISK_LV2_BUNDLE, ORLISK_LADSPA_LIBRARY, ORLISK_RENDER).
#include "Counters.h"
#include "PluginHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <limits>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orlisk::hostile
{
namespace
{
// The block length announced at instantiation by most tests; Rig sizes its audio buffers to it.
constexpr int hostBlock = 512;
constexpr float pi = 3.14159265358979f;

// An unset variable and one set to an empty string read the same, so path() falls back to the
// built file in both cases.
std::string env (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr ? value : "";
}

// A path the environment names, else the one of this build.
std::string path (const char* name, const char* built)
{
    const auto named = env (name);
    return named.empty() ? built : named;
}

// A load failure records a non-fatal failure and returns null, which EachFormat::SetUp turns into
// a skip.
std::unique_ptr<Plugin> loadPlugin (Format format, int index = 0)
{
    const auto library = format == Format::lv2 ? path ("ORLISK_LV2_BUNDLE", ORLISK_BUILT_LV2_BUNDLE)
                                               : path ("ORLISK_LADSPA_LIBRARY", ORLISK_BUILT_LADSPA_LIBRARY);
    std::string error;
    auto plugin = Plugin::load (format, library, index, error);
    if (plugin == nullptr)
        ADD_FAILURE() << error;
    return plugin;
}

const char* nameOf (Format f) { return f == Format::lv2 ? "LV2" : "LADSPA"; }

// A voice-like test signal: a few harmonics of a gliding pitch under a syllable envelope.
float voiceSample (long n, double rate)
{
    // The envelope swings 0 to 1 at 3 Hz and is squared; f0 glides between 120 and 160 Hz at 0.7
    // Hz. Harmonic h has amplitude 1/h, and 1 + 1/2 + ... + 1/6 = 2.45, so the peak stays at or
    // below 0.12 × 2.45 ≈ 0.294, about -10.6 dBFS. The sixth harmonic reaches 960 Hz, under the 4
    // kHz Nyquist limit of the lowest rate tested.
    const double t = (double) n / rate;
    const double envelope = 0.5 + 0.5 * std::sin (2.0 * pi * 3.0 * t);
    const double f0 = 140.0 + 20.0 * std::sin (2.0 * pi * 0.7 * t);
    double x = 0.0;
    for (int h = 1; h <= 6; ++h)
        x += std::sin (2.0 * pi * f0 * h * t) / h;
    return (float) (0.12 * envelope * envelope * x);
}

// One instance with every port connected to buffers of its own, the controls at their defaults.
struct Rig
{
    // Every buffer is at least one sample long, so a block length of 0 still connects a real
    // address. controls and audio are indexed by port number and sized before any connect;
    // resizing either vector afterwards would move memory the instance still points at.
    Rig (Plugin& p, std::unique_ptr<Plugin::Instance> i, int block) : plugin (p), instance (std::move (i)), blockLength (block)
    {
        const auto& ports = plugin.ports();
        controls.resize (ports.size());
        audio.resize (ports.size());
        for (uint32_t port = 0; port < ports.size(); ++port)
        {
            if (ports[port].audio)
            {
                audio[port].assign ((size_t) std::max (blockLength, 1), 0.0f);
                instance->connect (port, audio[port].data());
            }
            else
            {
                controls[port] = ports[port].defaultValue;
                instance->connect (port, &controls[port]);
            }
        }
    }

    // assign() may move a buffer's storage, so each audio port is connected again; the controls
    // are left untouched.
    void resize (int samples)
    {
        for (uint32_t port = 0; port < audio.size(); ++port)
            if (plugin.ports()[port].audio)
            {
                audio[port].assign ((size_t) std::max (samples, 1), 0.0f);
                instance->connect (port, audio[port].data());
            }
    }

    // A fresh linear scan on each call; callers in run loops pay for it every block.
    std::vector<uint32_t> portsWhere (bool wantAudio, bool wantOutput) const
    {
        std::vector<uint32_t> found;
        for (uint32_t port = 0; port < plugin.ports().size(); ++port)
            if (plugin.ports()[port].audio == wantAudio && plugin.ports()[port].output == wantOutput)
                found.push_back (port);
        return found;
    }

    // A missing symbol records a failure and yields port 0, so the caller then reads port 0's slot
    // instead of crashing.
    uint32_t portNamed (const std::string& symbol) const
    {
        for (uint32_t port = 0; port < plugin.ports().size(); ++port)
            if (plugin.ports()[port].symbol == symbol)
                return port;
        ADD_FAILURE() << "no port " << symbol;
        return 0;
    }

    // Bypass as the format has it: LV2's enable port (inverted), LADSPA's bypass control.
    void setBypassed (bool bypassed)
    {
        // Both checks run for every port, so the same call works for either format: an LV2 enabled
        // port is set to 0 for bypassed, a LADSPA bypass control to 1.
        for (uint32_t port = 0; port < plugin.ports().size(); ++port)
        {
            const auto& p = plugin.ports()[port];
            if (p.enabled)
                controls[port] = bypassed ? 0.0f : 1.0f;
            else if (p.symbol == "bypass")
                controls[port] = bypassed ? 1.0f : 0.0f;
        }
    }

    // Fills the inputs with `source (n)` and runs; n counts on across calls.
    template <typename Source> void run (int samples, Source&& source)
    {
        // Buffers only grow, when a run is longer than the first audio input; a shorter run leaves
        // the tail of each buffer from earlier runs in place.
        if (samples > (int) audio[portsWhere (true, false).front()].size())
            resize (samples);
        // Every audio input gets the same signal, and position continues across calls, so the
        // signal has no jump at block edges.
        for (auto port : portsWhere (true, false))
            for (int i = 0; i < samples; ++i)
                audio[port][(size_t) i] = source (position + i);
        instance->run ((uint32_t) samples);
        position += samples;
    }

    // Every audio output and output port finite, the audio under full scale.
    void expectSane (const std::string& what) const
    {
        // The negated test also catches NaN, for which every comparison is false; the first bad
        // sample ends the check with one failure. Output controls are only required to be finite.
        for (auto port : portsWhere (true, true))
            for (float x : audio[port])
                if (! (std::abs (x) <= 1.0f))
                {
                    ADD_FAILURE() << what << ": output sample " << x << " on " << plugin.ports()[port].symbol;
                    return;
                }
        for (auto port : portsWhere (false, true))
            EXPECT_TRUE (std::isfinite (controls[port])) << what << ": " << plugin.ports()[port].symbol << " = " << controls[port];
    }

    Plugin& plugin;
    std::unique_ptr<Plugin::Instance> instance;
    int blockLength;
    std::vector<float> controls;
    std::vector<std::vector<float>> audio;
    long position = 0;
};

// Null when the plug-in refuses the rate or block; otherwise the rig is activated with all ports
// already connected.
std::unique_ptr<Rig> makeRig (Plugin& plugin, double rate = 48000.0, int block = hostBlock)
{
    auto instance = plugin.instantiate (rate, block);
    if (instance == nullptr)
        return nullptr;
    auto rig = std::make_unique<Rig> (plugin, std::move (instance), block);
    rig->instance->activate();
    return rig;
}

class EachFormat : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        plugin = loadPlugin (GetParam());
        if (plugin == nullptr)
            GTEST_SKIP() << nameOf (GetParam()) << " library not given";
    }
    std::unique_ptr<Plugin> plugin;
};

std::string formatName (const ::testing::TestParamInfo<Format>& info) { return nameOf (info.param); }

INSTANTIATE_TEST_SUITE_P (Formats, EachFormat, ::testing::Values (Format::lv2, Format::ladspa), formatName);

// --- Rates ---------------------------------------------------------------------------------------
TEST_P (EachFormat, RatesOutsideTheChainsRangeAreRefusedAndTheRestRunSane)
{
    struct Case
    {
        double rate;
        bool runs;
    };
    // 8 kHz to 192 kHz must run; 3 kHz, 1 GHz, zero, negative and NaN rates must be refused at
    // instantiation.
    const Case cases[] {
        { 1.0, false },     { 3000.0, false },  { 8000.0, true },          { 44100.0, true }, { 192000.0, true },
        { 1.0e9, false },   { 0.0, false },     { -48000.0, false },       { std::nan (""), false },
    };
    for (const auto& c : cases)
    {
        if (GetParam() == Format::ladspa && (std::isnan (c.rate) || c.rate < 0.0))
            continue; // LADSPA's rate is unsigned: a host cannot say these
        auto rig = makeRig (*plugin, c.rate);
        EXPECT_EQ (rig != nullptr, c.runs) << "rate " << c.rate;
        if (rig == nullptr)
            continue;
        // 40 blocks of 512 are 20480 samples, enough for the latency port to have been written
        // before it is read.
        for (int b = 0; b < 40; ++b)
            rig->run (hostBlock, [&] (long n) { return voiceSample (n, c.rate); });
        rig->expectSane ("rate " + std::to_string (c.rate));
        const auto latency = rig->controls[rig->portNamed ("latency")];
        EXPECT_GT (latency, 0.0f);
        EXPECT_LE (latency, 8192.0f);
    }
}

// --- Audio, bypass and meters ----------------------------------------------------------------------
TEST_P (EachFormat, BadAudioLeavesOutputAndMetersFiniteBypassedOrNot)
{
    struct Case
    {
        const char* name;
        float (*sample) (long);
    };
    // "-Inf" alternates with 0.1 on even samples; "1e30" flips sign every third sample. 1e-41 lies
    // below float's smallest normal value, so "denormals" feeds only subnormals.
    const Case cases[] {
        { "NaN", [] (long) { return std::numeric_limits<float>::quiet_NaN(); } },
        { "+Inf", [] (long) { return std::numeric_limits<float>::infinity(); } },
        { "-Inf", [] (long n) { return n % 2 ? -std::numeric_limits<float>::infinity() : 0.1f; } },
        { "1e30", [] (long n) { return n % 3 ? 1.0e30f : -1.0e30f; } },
        { "denormals", [] (long n) { return (n % 2 ? 1.0f : -1.0f) * 1.0e-41f; } },
        { "DC", [] (long) { return 0.5f; } },
    };
    // A new rig for each case and bypass setting, so no damage carries from one case to the next.
    for (bool bypassed : { true, false })
        for (const auto& c : cases)
        {
            auto rig = makeRig (*plugin);
            ASSERT_NE (rig, nullptr);
            const auto what = std::string (c.name) + (bypassed ? " bypassed" : " processed");
            rig->setBypassed (bypassed);
            for (int b = 0; b < 50; ++b)
            {
                rig->run (hostBlock, c.sample);
                rig->expectSane (what);
            }
            // Then speech, processed: the loudness meters show it again.
            rig->setBypassed (false);
            // 400 blocks of 512 are 204800 samples, about 4.3 s at 48 kHz; each loudness meter
            // must rise above -60 again.
            for (int b = 0; b < 400; ++b)
                rig->run (hostBlock, [] (long n) { return voiceSample (n, 48000.0); });
            rig->expectSane (what + ", then speech");
            for (const char* meter : { "loudness_momentary", "loudness_short_term", "loudness_integrated" })
                EXPECT_GT (rig->controls[rig->portNamed (meter)], -60.0f) << what << ": " << meter;
            // Deactivated and activated again, the meters start from what follows.
            rig->instance->deactivate();
            rig->instance->activate();
            for (int b = 0; b < 50; ++b)
                rig->run (hostBlock, [] (long n) { return voiceSample (n, 48000.0); });
            // 50 blocks of speech peaking near 0.294 (about -10.6 dBFS) follow the reactivation,
            // so a reading at or above 0 could only come from the bad audio before it.
            EXPECT_LT (rig->controls[rig->portNamed ("true_peak")], 0.0f) << what;
        }
}

// --- Controls ----------------------------------------------------------------------------------------
TEST_P (EachFormat, AbsurdControlValuesLeaveOutputFinite)
{
    // Each value is written to every control input at once, oversampling included, and then held
    // for 20 blocks.
    const float values[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(), 1.0e30f, -1.0e30f, 1.0e6f, -1.0e6f };
    auto rig = makeRig (*plugin);
    ASSERT_NE (rig, nullptr);
    for (float value : values)
    {
        for (auto port : rig->portsWhere (false, false))
            rig->controls[port] = value;
        for (int b = 0; b < 20; ++b)
            rig->run (hostBlock, [] (long n) { return voiceSample (n, 48000.0); });
        rig->expectSane ("every control at " + std::to_string (value));
    }
}

TEST_P (EachFormat, AnyRunLengthIsProcessed)
{
    // 256 is announced, and the runs then include 0 samples, a run shorter than that and 5000,
    // which makes Rig grow its buffers; a run of 0 produces nothing to check.
    auto rig = makeRig (*plugin, 48000.0, 256);
    ASSERT_NE (rig, nullptr);
    for (int samples : { 0, 1, 37, 255, 256, 5000, 1 })
    {
        rig->run (samples, [] (long n) { return voiceSample (n, 48000.0); });
        if (samples > 0)
            rig->expectSane ("a run of " + std::to_string (samples));
    }
}

// --- The real-time rule ------------------------------------------------------------------------------
TEST_P (EachFormat, RunNeitherAllocatesNorLocksWithEveryControlMovingEveryBlock)
{
    // Without the interposers every count would read zero, so this test would prove nothing.
    if (! countersAvailable())
        GTEST_SKIP() << "a sanitizer owns the heap and the locks in this build";
    {
        // The counters see what the plug-in's library asks for: making an instance allocates.
        clearCounts();
        // Armed around an instantiation, the counters must see heap and lock calls; this shows the
        // interposers are in effect before zeros are taken as a pass. The temporary instance is
        // freed while still armed.
        const ScopedCounters armed;
        EXPECT_NE (plugin->instantiate (48000.0, hostBlock), nullptr);
        EXPECT_GT (counted().heap, 0);
        EXPECT_GT (counted().locks, 0);
    }
    auto rig = makeRig (*plugin);
    ASSERT_NE (rig, nullptr);
    // A fixed seed makes every run of the test move the controls in the same sequence.
    std::mt19937 random (2812);
    const auto inputs = rig->portsWhere (false, false);
    Counts total;
    for (int block = 0; block < 1000; ++block)
    {
        for (auto port : inputs)
        {
            const auto& p = plugin->ports()[port];
            // Per the PortBridge tests, the oversampling port is only read on activation, so
            // moving it between runs would exercise nothing.
            if (p.symbol == "oversampling")
                continue;
            std::uniform_real_distribution<float> within (p.minimum, p.maximum);
            // Toggles get 0 or 1; every other control gets a uniform value in [minimum, maximum),
            // so integer and choice ports also see fractional values.
            rig->controls[port] = p.toggled ? (float) (random() % 2) : within (random);
        }
        // Blocks with block % 7 in 0..2 are bypassed and 3..6 processed, so bypass switches twice
        // in every 7 blocks.
        rig->setBypassed (block % 7 < 3);
        // Inputs are filled before arming, so only what instance->run() asks for is counted.
        for (auto port : rig->portsWhere (true, false))
            for (int i = 0; i < hostBlock; ++i)
                rig->audio[port][(size_t) i] = voiceSample (rig->position + i, 48000.0);
        // Cleared before each block and read after the armed scope closes; the per-block counts
        // are summed into total.
        clearCounts();
        {
            const ScopedCounters armed;
            rig->instance->run (hostBlock);
        }
        total.heap += counted().heap;
        total.locks += counted().locks;
        rig->position += hostBlock;
    }
    rig->expectSane ("after 1000 blocks of moving controls");
    EXPECT_EQ (total.heap, 0) << "heap calls inside run()";
    EXPECT_EQ (total.locks, 0) << "lock or wait calls inside run()";
}

// An instance without a UI needs no thread of its own: a host that forks or exits right after
// instantiating finds none running.
TEST_P (EachFormat, AnInstanceWithoutUiStartsNoThread)
{
    // Linux keeps one entry per thread of the process in /proc/self/task; the names starting with
    // '.' are skipped.
    auto countThreads = [] {
        int n = 0;
        if (DIR* dir = opendir ("/proc/self/task"))
        {
            while (const auto* entry = readdir (dir))
                n += entry->d_name[0] != '.';
            closedir (dir);
        }
        return n;
    };
    // Taken after SetUp has loaded the library, so any thread started by loading it is already
    // counted.
    const int before = countThreads();
    auto rig = makeRig (*plugin);
    ASSERT_NE (rig, nullptr);
    for (int b = 0; b < 20; ++b)
        rig->run (hostBlock, [] (long n) { return voiceSample (n, 48000.0); });
    EXPECT_EQ (countThreads(), before);
}

// --- State (LV2) -----------------------------------------------------------------------------------
class Lv2State : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plugin = loadPlugin (Format::lv2);
        if (plugin == nullptr)
            GTEST_SKIP() << "LV2 bundle not given";
        rig = makeRig (*plugin);
        ASSERT_NE (rig, nullptr);
        // The freshly made instance's state is the reference every case compares against, both as
        // text and decoded bytes.
        const auto saved = rig->instance->save();
        ASSERT_TRUE (saved.has_value());
        valid = *saved;
        auto bytes = decodeStateText (valid);
        ASSERT_TRUE (bytes.has_value());
        validBytes = *bytes;
    }

    // The result is the instance's restore status code.
    int restoreText (const std::string& text, const std::string& type = LV2_STRING)
    {
        // A buffer of exactly the bytes given, without a terminator, so a read past it is one (an
        // empty value still comes at an address: a null one would mean no value at all).
        const auto exact = std::make_unique<char[]> (std::max<size_t> (text.size(), 1));
        std::memcpy (exact.get(), text.data(), text.size());
        return rig->instance->restore (type, exact.get(), text.size());
    }

    // The state's XML with one attribute value replaced.
    std::string withValue (const std::string& id, const std::string& value)
    {
        // The decoded state is read as an 8-byte header followed by XML: bytes 4 to 7 hold the
        // XML's length in this machine's byte order. The rebuilt state copies bytes 0 to 3
        // unchanged and writes the new length, so only the edited value differs. For example,
        // replacing "-0.1" with "12" shortens the XML by 2 and lowers the length by 2.
        std::string xml (validBytes.begin() + 8, validBytes.end());
        const auto at = xml.find ("id=\"" + id + "\"");
        EXPECT_NE (at, std::string::npos) << id;
        // The value attribute is taken as the first one after the id; 7 is the length of value=".
        const auto valueAt = xml.find ("value=\"", at) + 7;
        xml.replace (valueAt, xml.find ('"', valueAt) - valueAt, value);
        std::vector<uint8_t> bytes (8 + xml.size());
        std::memcpy (bytes.data(), validBytes.data(), 4);
        const auto length = (uint32_t) xml.size();
        std::memcpy (bytes.data() + 4, &length, 4);
        std::memcpy (bytes.data() + 8, xml.data(), xml.size());
        return encodeStateText (bytes);
    }

    static constexpr const char* LV2_STRING = "http://lv2plug.in/ns/ext/atom#String";

    std::unique_ptr<Plugin> plugin;
    std::unique_ptr<Rig> rig;
    std::string valid;
    std::vector<uint8_t> validBytes;
};

TEST_F (Lv2State, DamagedStatesAreRefusedWholeAndChangeNothing)
{
    std::mt19937 random (77);
    // Each character is drawn uniformly from the characters of from.
    auto randomText = [&] (size_t n, const char* from) {
        std::string s (n, ' ');
        const auto length = std::strlen (from);
        for (auto& c : s)
            c = from[random() % length];
        return s;
    };
    auto inverted = validBytes;
    for (auto& b : inverted)
        b = (uint8_t) ~b;

    struct Case
    {
        std::string name, text;
    };
    std::vector<Case> cases {
        { "a size of -1", "-1.AAAA" },
        { "a size of 2^32-1", "4294967295.AAAA" },
        { "one lead byte", "\xF0" },
        { "empty", "" },
        { "random bytes", randomText (4000, "\x01\x7f\x80\xff abc.\xc3\xa9") },
        { "8 MB of random base64", "6000000." + randomText (8000000, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+.") },
        { "cut to 50 %", valid.substr (0, valid.size() / 2) },
        { "cut to 90 %", valid.substr (0, valid.size() * 9 / 10) },
        { "one character short", valid.substr (0, valid.size() - 1) },
        { "a character too many", valid + "A" },
        { "every bit inverted", encodeStateText (inverted) },
        { "the text inverted", [&] { auto s = valid; for (auto& c : s) c = (char) ~c; return s; }() },
        { "a foreign character", [&] { auto s = valid; s[s.size() / 2] = '/'; return s; }() },
    };
    for (const auto& c : cases)
    {
        // Each damaged text must fail with the unknown-error code and leave the saved state
        // byte-for-byte as before, so nothing may be half-restored.
        EXPECT_EQ (restoreText (c.text), stateUnknownError) << c.name;
        EXPECT_EQ (rig->instance->save(), valid) << c.name << " changed the state";
    }
    // A valid text offered under the wrong atom type must be refused by type.
    EXPECT_EQ (restoreText (valid, "http://lv2plug.in/ns/ext/atom#Int"), stateBadType);
    // Afterwards a valid state still restores.
    EXPECT_EQ (restoreText (valid), stateSuccess);
    EXPECT_EQ (rig->instance->save(), valid);
}

TEST_F (Lv2State, ValuesOutsideTheirRangesAreLimitedAndSavedAsLimited)
{
    struct Case
    {
        std::string id, value, saved;
    };
    // Each value lies outside its range and must come back as the nearest limit: ceiling 12 saves
    // as -0.1 and inputGain 1e30 as 18, the top of their ranges; gate -97.6 and autoLevelTarget -1
    // save as 0.
    const Case cases[] {
        { "gate", "-97.6", "0" },
        { "autoLevelTarget", "-1", "0" },
        { "ceiling", "12", "-0.1" },
        { "inputGain", "1e30", "18" },
    };
    for (const auto& c : cases)
    {
        ASSERT_EQ (restoreText (withValue (c.id, c.value)), stateSuccess) << c.id;
        auto saved = rig->instance->save();
        ASSERT_TRUE (saved.has_value());
        const auto bytes = decodeStateText (*saved);
        ASSERT_TRUE (bytes.has_value());
        const std::string xml (bytes->begin() + 8, bytes->end());
        const auto at = xml.find ("id=\"" + c.id + "\"");
        ASSERT_NE (at, std::string::npos);
        const auto valueAt = xml.find ("value=\"", at) + 7;
        const float savedValue = std::stof (xml.substr (valueAt, xml.find ('"', valueAt) - valueAt));
        EXPECT_FLOAT_EQ (savedValue, std::stof (c.saved)) << c.id << " " << c.value;
        // One block is then run with the limited values to show they process sanely.
        rig->run (hostBlock, [] (long n) { return voiceSample (n, 48000.0); });
        rig->expectSane (c.id + " restored as " + c.value);
    }
}

// --- Values set before the first run hold from the first sample --------------------------------------
struct WavFile
{
    int channels = 0;
    double rate = 0.0;
    std::vector<float> samples; // interleaved
};

// A 44-byte header, then the samples: format tag 3 is IEEE float, with 32 bits per sample. For 1 s
// of stereo at 48 kHz there are 96000 samples, so the data holds 384000 bytes, the RIFF size is
// 384036, the byte rate 384000 and the block align 8.
void writeWav (const std::string& path, const WavFile& wav)
{
    std::ofstream out (path, std::ios::binary);
    auto u32 = [&] (uint32_t v) { out.write (reinterpret_cast<const char*> (&v), 4); };
    auto u16 = [&] (uint16_t v) { out.write (reinterpret_cast<const char*> (&v), 2); };
    const auto dataBytes = (uint32_t) (wav.samples.size() * 4);
    out.write ("RIFF", 4);
    u32 (36 + dataBytes);
    out.write ("WAVEfmt ", 8);
    u32 (16);
    u16 (3);
    u16 ((uint16_t) wav.channels);
    u32 ((uint32_t) wav.rate);
    u32 ((uint32_t) wav.rate * (uint32_t) wav.channels * 4);
    u16 ((uint16_t) (wav.channels * 4));
    u16 (32);
    out.write ("data", 4);
    u32 (dataBytes);
    out.write (reinterpret_cast<const char*> (wav.samples.data()), dataBytes);
}

// Walks the chunks from offset 12: the fmt chunk gives channels at +10, rate at +12 and bits at
// +22 (its 8-byte header plus the field offsets). Only 32-bit data is accepted and the format tag
// is not read. Odd-sized chunks are followed by a pad byte, hence size & 1, and a data chunk is
// cut to the bytes actually present.
std::optional<WavFile> readWav (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp (bytes.data(), "RIFF", 4) != 0)
        return std::nullopt;
    WavFile wav;
    for (size_t at = 12; at + 8 <= bytes.size();)
    {
        uint32_t size = 0;
        std::memcpy (&size, bytes.data() + at + 4, 4);
        if (std::memcmp (bytes.data() + at, "fmt ", 4) == 0)
        {
            uint16_t channels = 0, bits = 0;
            uint32_t rate = 0;
            std::memcpy (&channels, bytes.data() + at + 10, 2);
            std::memcpy (&rate, bytes.data() + at + 12, 4);
            std::memcpy (&bits, bytes.data() + at + 22, 2);
            if (bits != 32)
                return std::nullopt;
            wav.channels = channels;
            wav.rate = rate;
        }
        else if (std::memcmp (bytes.data() + at, "data", 4) == 0)
        {
            wav.samples.resize (std::min<size_t> (size, bytes.size() - at - 8) / 4);
            std::memcpy (wav.samples.data(), bytes.data() + at + 8, wav.samples.size() * 4);
        }
        at += 8 + size + (size & 1);
    }
    // A file without a fmt chunk leaves channels at 0 and yields no value.
    return wav.channels > 0 ? std::optional<WavFile> (wav) : std::nullopt;
}

// Runs a program without a shell; its standard output goes to `output` when one is named.
int runRender (const std::vector<std::string>& args, const std::string& output = {})
{
    // execv does not search PATH, so args[0] must be a full path; 127 reports an exec failure. A
    // signal death returns -1. If the output file cannot be opened, the child keeps the inherited
    // standard output.
    const pid_t child = fork();
    if (child == 0)
    {
        if (! output.empty())
            if (FILE* f = std::fopen (output.c_str(), "w"))
                dup2 (fileno (f), 1);
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back (const_cast<char*> (a.c_str()));
        argv.push_back (nullptr);
        execv (argv[0], argv.data());
        _exit (127);
    }
    int status = 0;
    waitpid (child, &status, 0);
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

TEST_P (EachFormat, ControlsSetBeforeTheFirstRunHoldFromTheFirstSample)
{
    const auto render = path ("ORLISK_RENDER", ORLISK_BUILT_RENDER);
    // Only runs when the renderer is present and executable.
    if (access (render.c_str(), X_OK) != 0)
        GTEST_SKIP() << render << " is not built here";
    struct Setting
    {
        std::string id;
        float value;
    };
    struct Case
    {
        const char* name;
        std::vector<Setting> settings;
        float (*sample) (long);
    };
    const std::vector<Case> cases {
        { "every section off, a 12 kHz sine at -6 dBFS",
          { { "lowCutMode", 0 }, { "compressEnabled", 0 }, { "gate", 0 }, { "deEsser", 0 }, { "eqEnabled", 0 },
            { "broadcastFit", 0 }, { "spaceEnabled", 0 }, { "densityEnabled", 0 }, { "autoLevel", 0 }, { "softClip", 0 },
            { "microShift", 0 }, { "makeup", 0 } },
          [] (long n) { return 0.5f * std::sin (2.0f * pi * 12000.0f * (float) n / 48000.0f); } },
        { "a lower ceiling and more gain", { { "ceiling", -6 }, { "outputGain", 3 } },
          [] (long n) { return voiceSample (n, 48000.0); } },
        { "input trim, compression, room and glue",
          { { "inputGain", 6 }, { "compress", 80 }, { "roomMode", 2 }, { "room", 60 }, { "glue", 70 } },
          [] (long n) { return voiceSample (n, 48000.0); } },
    };

    // The process id keeps concurrent runs of the suite from sharing a directory.
    const auto dir = std::string (::testing::TempDir()) + "orlisk-first-run-" + std::to_string (getpid());
    ASSERT_EQ (runRender ({ "/bin/mkdir", "-p", dir }), 0);
    constexpr int seconds = 1;
    constexpr int frames = 48000 * seconds;
    for (const auto& c : cases)
    {
        std::vector<std::string> settingArgs;
        // std::to_string writes six decimals, so a setting is passed as, for example, --set
        // ceiling=-6.000000.
        for (const auto& s : c.settings)
            settingArgs.insert (settingArgs.end(), { "--set", s.id + "=" + std::to_string (s.value) });

        // The plug-in: every control set as orlisk-render prints them for these settings, then
        // activated and run from the first sample.
        auto printArgs = std::vector<std::string> { render, "--print-controls", "lines" };
        printArgs.insert (printArgs.end(), settingArgs.begin(), settingArgs.end());
        ASSERT_EQ (runRender (printArgs, dir + "/controls.txt"), 0);
        auto instance = plugin->instantiate (48000.0, hostBlock);
        ASSERT_NE (instance, nullptr);
        Rig rig (*plugin, std::move (instance), hostBlock);
        std::ifstream lines (dir + "/controls.txt");
        std::string symbol;
        float value = 0.0f;
        int set = 0;
        // Each line is a symbol and a value. A printed bypass is written to the LV2 enabled port
        // inverted, and every matching control input is counted.
        while (lines >> symbol >> value)
        {
            for (uint32_t port = 0; port < plugin->ports().size(); ++port)
            {
                const auto& p = plugin->ports()[port];
                if (! p.audio && ! p.output && (p.symbol == symbol || (p.enabled && symbol == "bypass")))
                {
                    rig.controls[port] = p.enabled ? 1.0f - value : value;
                    ++set;
                }
            }
        }
        // More than 20 matches shows the printed list was read and matched rather than empty.
        ASSERT_GT (set, 20) << "controls printed by orlisk-render";
        // Activation comes only after every control is set; the test's point is that the first
        // sample already uses these values.
        rig.instance->activate();
        const auto latency = (int) rig.controls[rig.portNamed ("latency")];
        const auto outputs = rig.portsWhere (true, true);
        std::vector<float> plugged;
        // Collects at least frames + latency samples in whole blocks. With a latency of 200, say,
        // the loop runs while done < 48712 and so takes 96 blocks, 49152 samples.
        for (int done = 0; done < frames + latency + hostBlock; done += hostBlock)
        {
            // Silence after the input's end, as orlisk-render flushes the latency.
            rig.run (hostBlock, [&c] (long n) { return n < frames ? c.sample (n) : 0.0f; });
            // Only the first audio output is kept, matching the first channel read from the render
            // below.
            plugged.insert (plugged.end(), rig.audio[outputs.front()].begin(), rig.audio[outputs.front()].begin() + hostBlock);
        }

        // orlisk-render with the same settings and block length, latency removed.
        WavFile input { 2, 48000.0, {} };
        // Both channels carry the same signal, as the plug-in's inputs do in Rig::run.
        for (int i = 0; i < frames; ++i)
            input.samples.insert (input.samples.end(), 2, c.sample (i));
        writeWav (dir + "/in.wav", input);
        std::vector<std::string> args { render, dir + "/in.wav", "-o", dir + "/out.wav", "--block", std::to_string (hostBlock), "--quiet" };
        args.insert (args.end(), settingArgs.begin(), settingArgs.end());
        ASSERT_EQ (runRender (args), 0) << c.name;
        const auto rendered = readWav (dir + "/out.wav");
        ASSERT_TRUE (rendered.has_value()) << c.name;

        float worst = 0.0f;
        long worstAt = -1;
        // Sample i of the render is compared with sample i + latency of the plug-in, and the worst
        // difference must stay within 1e-5.
        for (int i = 0; i < frames && (size_t) (i * rendered->channels) < rendered->samples.size(); ++i)
        {
            const float d = std::abs (plugged[(size_t) (i + latency)] - rendered->samples[(size_t) (i * rendered->channels)]);
            if (d > worst)
            {
                worst = d;
                worstAt = i;
            }
        }
        EXPECT_LE (worst, 1.0e-5f) << nameOf (GetParam()) << ", " << c.name << ": differs by " << worst << " at sample " << worstAt;
    }
    // Cleanup; its exit status is not checked.
    runRender ({ "/bin/rm", "-rf", "--", dir });
}

// --- Many threads, many instances ------------------------------------------------------------------
// Instances made, run, saved, restored and freed on several threads at once, for a while (longer in
// the sanitizer builds, through ORLISK_STRESS_SECONDS).
TEST_P (EachFormat, InstancesOnManyThreadsAtOnce)
{
    // Two seconds unless ORLISK_STRESS_SECONDS names another length, read with atof.
    const double seconds = env ("ORLISK_STRESS_SECONDS").empty() ? 2.0 : std::atof (env ("ORLISK_STRESS_SECONDS").c_str());
    std::atomic<bool> failed { false };
    std::atomic<long> made { 0 };
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back ([&, t] {
            // Each thread seeds its own generator with its index, so the threads share no
            // generator state.
            std::mt19937 random ((unsigned) t);
            while (std::chrono::steady_clock::now() < until && ! failed)
            {
                const double rate = (random() % 2) ? 44100.0 : 48000.0;
                auto instance = plugin->instantiate (rate, 256);
                if (instance == nullptr)
                {
                    failed = true;
                    return;
                }
                ++made;
                Rig rig (*plugin, std::move (instance), 256);
                rig.instance->activate();
                // Between 0 and 7 blocks; at 0 the instance is made, saved or freed without ever
                // running.
                const int blocks = (int) (random() % 8);
                for (int b = 0; b < blocks; ++b)
                    rig.run (256, [rate] (long n) { return voiceSample (n, rate); });
                if (random() % 2)
                    if (const auto saved = rig.instance->save())
                        if (rig.instance->restore ("http://lv2plug.in/ns/ext/atom#String", saved->c_str(), saved->size() + 1) != stateSuccess)
                            failed = true;
                // Checked only when a block has run, and only over the first 256 samples of each
                // output.
                for (auto port : rig.portsWhere (true, true))
                    for (int i = 0; i < 256 && blocks > 0; ++i)
                        if (! (std::abs (rig.audio[port][(size_t) i]) <= 1.0f))
                            failed = true;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE (failed);
    // More than 8 in all means at least one thread completed more than one cycle.
    EXPECT_GT (made.load(), 8);
}

// Made and freed in turn, without ever running: nothing leaks or outlives its instance (the
// AddressSanitizer build runs 500; ORLISK_CYCLES).
TEST_P (EachFormat, InstancesMadeAndFreedInTurn)
{
    // 50 cycles unless ORLISK_CYCLES names another count, read with atoi.
    const int cycles = env ("ORLISK_CYCLES").empty() ? 50 : std::atoi (env ("ORLISK_CYCLES").c_str());
    for (int i = 0; i < cycles; ++i)
    {
        auto instance = plugin->instantiate (48000.0, 512);
        ASSERT_NE (instance, nullptr);
        // Odd cycles activate first, so instances are freed both after activation and without it;
        // neither is deactivated before it is freed.
        if (i % 2)
            instance->activate();
    }
}

} // namespace
} // namespace orlisk::hostile
