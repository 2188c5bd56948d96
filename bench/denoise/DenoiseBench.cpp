// SPDX-License-Identifier: GPL-3.0-or-later
// The denoise bench's program (bench/denoise/run drives it):
//   mix SPEECH_DIR OUT_DIR       the mixes: each talker (talker-NAME-1.wav, -2.wav) with every noise at
//                                every SNR, a noise-only lead-in and a pause; babble from babble-*.wav
//   process PROC IN OUT          one file through ORLISK's Denoise (orlisk or orlisk:AMOUNT), the
//                                speexdsp preprocessor (speex) or WebRTC's suppressor (webrtc)
//   score DIR PROC...            scores DIR/out/PROC against DIR's clean files; prints Markdown
//   cost PROC SECONDS            stereo 48 kHz through PROC, for callgrind (costRun counted alone)
//   dehum SPEECH_DIR             De-hum's lines: hum and harmonics down, drift, Auto, distortion
//   eval DIR AMOUNT              Denoise at AMOUNT over DIR's mixes in memory: one summary line
//   fft juce|fftw                Denoise's transforms for 10 s of stereo, for callgrind
#include "dsp/DehumDSP.h"
#include "dsp/DenoiseDSP.h"
#include "support/NoiseMaterial.h"

#include <fftw3.h>
#include <speex/speex_preprocess.h>
#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace m = orlisk::test::material;

namespace
{
// Every file read or written must be at this rate; load rejects any other.
constexpr double rate = 48000.0;
constexpr double leadSeconds = 2.0; // noise alone before the voice
constexpr double pauseSeconds = 1.5; // noise alone between the two halves
constexpr double tailSeconds = 0.5;
constexpr double speechLevelDb = -30.0; // the voice's active level, dBFS
// Each talker is mixed with each noise at all four SNRs, and the tables print one column per
// entry.
const std::vector<int> snrs { 0, 5, 10, 20 };

// load throws on an unreadable or empty file, or on a rate more than 1 Hz from 48 kHz, and main's
// catch turns that into exit code 1.
std::vector<float> load (const fs::path& path)
{
    double r = 0.0;
    auto x = m::readMono (path.string(), r);
    if (x.empty())
        throw std::runtime_error ("cannot read " + path.string());
    if (std::abs (r - rate) > 1.0)
        throw std::runtime_error (path.string() + " is not at 48 kHz");
    return x;
}

void save (const fs::path& path, const std::vector<float>& x)
{
    if (! m::writeMono (path.string(), x, rate))
        throw std::runtime_error ("cannot write " + path.string());
}

// Sample positions in a clean file: the voice's first half runs from leadEnd to pauseStart, then
// comes the pause, then the second half from pauseEnd on; total is the file length.
struct Layout
{
    int leadEnd = 0, pauseStart = 0, pauseEnd = 0, total = 0;
};

// layout.txt holds one line per talker, "name leadEnd pauseStart pauseEnd total", as mix writes
// it; a repeated name keeps its last line, and std::map orders talkers by name.
std::map<std::string, Layout> readLayouts (const fs::path& dir)
{
    std::map<std::string, Layout> layouts;
    std::ifstream in (dir / "layout.txt");
    std::string name;
    Layout l;
    while (in >> name >> l.leadEnd >> l.pauseStart >> l.pauseEnd >> l.total)
        layouts[name] = l;
    if (layouts.empty())
        throw std::runtime_error ("no layout in " + dir.string());
    return layouts;
}

// mix writes one clean file and the layout line per talker, then one mix per noise and SNR; score
// and eval read these same names back.
int mix (const fs::path& speechDir, const fs::path& outDir)
{
    fs::create_directories (outDir);
    std::vector<std::string> talkers;
    {
        std::ifstream in (speechDir / "talkers.txt");
        for (std::string t; in >> t;)
            talkers.push_back (t);
    }
    std::vector<std::vector<float>> voices;
    std::vector<fs::path> babbleFiles;
    // Babble files are sorted so that makeNoise gets the voices in the same order on every file
    // system.
    for (const auto& entry : fs::directory_iterator (speechDir))
        if (entry.path().filename().string().rfind ("babble-", 0) == 0)
            babbleFiles.push_back (entry.path());
    std::sort (babbleFiles.begin(), babbleFiles.end());
    for (const auto& f : babbleFiles)
        voices.push_back (load (f));

    std::ofstream layoutFile (outDir / "layout.txt");
    // The seed rises once per talker and noise, so each noise recording differs yet the whole set
    // is reproducible.
    unsigned seed = 1;
    for (const auto& talker : talkers)
    {
        const auto a = load (speechDir / ("talker-" + talker + "-1.wav"));
        const auto b = load (speechDir / ("talker-" + talker + "-2.wav"));
        Layout l;
        // With the constants above, leadEnd = 96000, pauseStart = 96000 + |a|, pauseEnd =
        // pauseStart + 72000 and total = pauseEnd + |b| + 24000.
        l.leadEnd = (int) (leadSeconds * rate);
        l.pauseStart = l.leadEnd + (int) a.size();
        l.pauseEnd = l.pauseStart + (int) (pauseSeconds * rate);
        l.total = l.pauseEnd + (int) b.size() + (int) (tailSeconds * rate);
        std::vector<float> clean ((size_t) l.total, 0.0f);
        std::copy (a.begin(), a.end(), clean.begin() + l.leadEnd);
        std::copy (b.begin(), b.end(), clean.begin() + l.pauseEnd);
        const double level = std::sqrt (m::activeSpeechPower (clean, rate));
        // The gain brings the active speech level to −30 dBFS: 10^(−30/20) ≈ 0.0316 divided by the
        // measured RMS, so an RMS of 0.1 gives g ≈ 0.316.
        const auto g = (float) (std::pow (10.0, speechLevelDb / 20.0) / level);
        for (auto& v : clean)
            v *= g;
        save (outDir / ("clean-" + talker + ".wav"), clean);
        layoutFile << talker << ' ' << l.leadEnd << ' ' << l.pauseStart << ' ' << l.pauseEnd << ' ' << l.total << '\n';

        for (auto noise : m::allNoises)
        {
            // One raw noise per talker and noise type is scaled separately for each SNR, so the
            // four mixes of that noise differ only in level.
            const auto raw = m::makeNoise (noise, seed++, rate, l.total, voices);
            for (int snr : snrs)
            {
                const auto n = m::scaledNoise (clean, raw, snr, rate);
                std::vector<float> x (clean);
                for (size_t i = 0; i < x.size(); ++i)
                    x[i] += n[i];
                save (outDir / ("mix-" + talker + "-" + m::nameOf (noise) + "-" + std::to_string (snr) + ".wav"), x);
            }
        }
    }
    return 0;
}

// Runs a processor over mono (or stereo, for the cost) audio; output lines up with input where
// the latency is known.
struct Processor
{
    // The virtual destructor lets processorNamed's unique_ptr<Processor> destroy the concrete
    // type.
    virtual ~Processor() = default;
    // run replaces the channels' contents with the processed audio, at the same length.
    virtual void run (std::vector<std::vector<float>>& channels) = 0;
};

struct OrliskDenoise : Processor
{
    float amount;
    explicit OrliskDenoise (float a) : amount (a) {}
    void run (std::vector<std::vector<float>>& channels) override
    {
        constexpr int block = 512;
        const int numChannels = (int) channels.size();
        // Every channel must be at least as long as channel 0, whose length sets n.
        const int n = (int) channels[0].size();
        orlisk::DenoiseDSP stage;
        stage.settings.amount = amount;
        stage.prepare ({ rate, (juce::uint32) block, (juce::uint32) numChannels });
        // The run continues latency samples past n, feeding zeros, so the delayed tail comes out;
        // each output sample is then written at pos + i − latency.
        const int latency = orlisk::DenoiseDSP::latencySamples (rate);
        juce::ScopedNoDenormals noDenormals;
        std::vector<std::vector<float>> out (channels.size(), std::vector<float> ((size_t) n, 0.0f));
        juce::AudioBuffer<float> buffer (numChannels, block);
        for (int pos = 0; pos < n + latency; pos += block)
        {
            // Every block is a full 512 samples, and input past n is zero-padded in the copy
            // below.
            const int len = block;
            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < len; ++i)
                    buffer.setSample (ch, i, pos + i < n ? channels[(size_t) ch][(size_t) (pos + i)] : 0.0f);
            stage.process (buffer, numChannels, len);
            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < len; ++i)
                {
                    // For example, with latency L, output sample i of the block at pos belongs at
                    // input position pos + i − L; samples before 0 or past n are dropped.
                    const int at = pos + i - latency;
                    if (at >= 0 && at < n)
                        out[(size_t) ch][(size_t) at] = buffer.getSample (ch, i);
                }
        }
        // Positions never written stay at the zeros out was filled with.
        channels = std::move (out);
    }
};

struct OrliskDehum : Processor
{
    int mode;
    explicit OrliskDehum (int mo) : mode (mo) {}
    void run (std::vector<std::vector<float>>& channels) override
    {
        constexpr int block = 512;
        const int numChannels = (int) channels.size();
        const int n = (int) channels[0].size();
        orlisk::DehumDSP stage;
        stage.settings.mode = mode;
        stage.prepare ({ rate, (juce::uint32) block, (juce::uint32) numChannels });
        juce::ScopedNoDenormals noDenormals;
        // De-hum runs in place with no latency shift, and the last block is shortened to n − pos
        // samples.
        for (int pos = 0; pos < n; pos += block)
        {
            const int len = std::min (block, n - pos);
            // Only one or two channels are supported; the view writes straight into the vectors.
            float* ptrs[2] = { channels[0].data() + pos, numChannels > 1 ? channels[1].data() + pos : nullptr };
            juce::AudioBuffer<float> view (ptrs, numChannels, len);
            stage.process (view, numChannels, len);
        }
    }
};

// The speexdsp preprocessor: denoise on, suppression -30 dB, nothing else; 20 ms frames of 16-bit.
struct Speex : Processor
{
    void run (std::vector<std::vector<float>>& channels) override
    {
        // 960 samples is 20 ms at 48 kHz.
        constexpr int frame = 960;
        for (auto& x : channels)
        {
            // Each channel gets its own preprocessor state, so channels never share noise
            // estimates.
            SpeexPreprocessState* st = speex_preprocess_state_init (frame, (int) rate);
            int on = 1, off = 0, suppress = -30;
            speex_preprocess_ctl (st, SPEEX_PREPROCESS_SET_DENOISE, &on);
            speex_preprocess_ctl (st, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &suppress);
            speex_preprocess_ctl (st, SPEEX_PREPROCESS_SET_AGC, &off);
            speex_preprocess_ctl (st, SPEEX_PREPROCESS_SET_DEREVERB, &off);
            std::vector<spx_int16_t> pcm (frame);
            for (size_t pos = 0; pos < x.size(); pos += frame)
            {
                for (int i = 0; i < frame; ++i)
                {
                    const float v = pos + (size_t) i < x.size() ? x[pos + (size_t) i] : 0.0f;
                    // Samples are clamped to ±1 and rounded to 16-bit, so for example 0.5 becomes
                    // 16384 (16383.5 rounded away from zero); any level above full scale is lost.
                    pcm[(size_t) i] = (spx_int16_t) std::lround (std::clamp (v, -1.0f, 1.0f) * 32767.0f);
                }
                speex_preprocess_run (st, pcm.data());
                // Zero padding past the end is processed but never copied back, so the channel
                // keeps its length.
                for (int i = 0; i < frame && pos + (size_t) i < x.size(); ++i)
                    x[pos + (size_t) i] = pcm[(size_t) i] / 32767.0f;
            }
            speex_preprocess_state_destroy (st);
        }
    }
};

// WebRTC's noise suppression at its highest level, nothing else; 10 ms frames.
struct WebRtc : Processor
{
    void run (std::vector<std::vector<float>>& channels) override
    {
        // 480 samples is 10 ms at 48 kHz, and every frame is processed as mono.
        constexpr int frame = 480;
        for (auto& x : channels)
        {
            // A new AudioProcessing per channel keeps the channels' suppressor states apart.
            std::unique_ptr<webrtc::AudioProcessing> apm (webrtc::AudioProcessing::Create());
            apm->high_pass_filter()->Enable (false);
            apm->noise_suppression()->set_level (webrtc::NoiseSuppression::kVeryHigh);
            apm->noise_suppression()->Enable (true);
            const webrtc::StreamConfig config ((int) rate, 1, false);
            std::vector<float> in (frame), out (frame);
            for (size_t pos = 0; pos < x.size(); pos += frame)
            {
                for (int i = 0; i < frame; ++i)
                    in[(size_t) i] = pos + (size_t) i < x.size() ? x[pos + (size_t) i] : 0.0f;
                const float* src[] = { in.data() };
                float* dst[] = { out.data() };
                apm->ProcessStream (src, config, config, dst);
                for (int i = 0; i < frame && pos + (size_t) i < x.size(); ++i)
                    x[pos + (size_t) i] = out[(size_t) i];
            }
        }
    }
};

std::unique_ptr<Processor> processorNamed (const std::string& name)
{
    // Plain "orlisk" means amount 100; "orlisk:40" parses the text after the colon, so stof("40")
    // gives 40, and a bad number throws into main's catch.
    if (name == "orlisk")
        return std::make_unique<OrliskDenoise> (100.0f);
    if (name.rfind ("orlisk:", 0) == 0)
        return std::make_unique<OrliskDenoise> (std::stof (name.substr (7)));
    // "dehum:N" sets De-hum's mode N, parsed with stoi.
    if (name.rfind ("dehum:", 0) == 0)
        return std::make_unique<OrliskDehum> (std::stoi (name.substr (6)));
    if (name == "speex")
        return std::make_unique<Speex>();
    if (name == "webrtc")
        return std::make_unique<WebRtc>();
    throw std::runtime_error ("unknown processor " + name);
}

// Only the first channel of the file is processed and saved, so output is always mono.
int process (const std::string& name, const fs::path& in, const fs::path& out)
{
    std::vector<std::vector<float>> channels { load (in) };
    processorNamed (name)->run (channels);
    save (out, channels[0]);
    return 0;
}

// The lag (-maxLag .. maxLag) at which `delayed` best matches `reference`, by FFT correlation.
int lagOf (const std::vector<float>& reference, const std::vector<float>& delayed, int maxLag)
{
    // The transform size is the first power of two at least 2·n, so circular wrap can't fold lags
    // into each other; n = 100000 gives 262144.
    const size_t n = std::max (reference.size(), delayed.size());
    int size = 1;
    while ((size_t) size < 2 * n)
        size *= 2;
    std::vector<float> a ((size_t) size, 0.0f), b ((size_t) size, 0.0f);
    std::copy (reference.begin(), reference.end(), a.begin());
    std::copy (delayed.begin(), delayed.end(), b.begin());
    std::vector<fftwf_complex> fa ((size_t) size / 2 + 1), fb ((size_t) size / 2 + 1);
    auto plan = fftwf_plan_dft_r2c_1d (size, a.data(), fa.data(), FFTW_ESTIMATE);
    fftwf_execute (plan);
    // The plan made for a is reused through the new-array execute, which needs b laid out the same
    // as a, as it is here.
    fftwf_execute_dft_r2c (plan, b.data(), fb.data());
    fftwf_destroy_plan (plan);
    for (size_t k = 0; k < fa.size(); ++k)
    {
        // conj(A) B: the correlation's peak sits at the delay of b.
        const float re = fa[k][0] * fb[k][0] + fa[k][1] * fb[k][1];
        const float im = fa[k][0] * fb[k][1] - fa[k][1] * fb[k][0];
        fa[k][0] = re;
        fa[k][1] = im;
    }
    auto inverse = fftwf_plan_dft_c2r_1d (size, fa.data(), a.data(), FFTW_ESTIMATE);
    // FFTW's inverse is unnormalised, so every value is scaled by size; that leaves the peak's
    // position unchanged.
    fftwf_execute (inverse);
    fftwf_destroy_plan (inverse);
    int best = 0;
    float bestValue = -1.0e30f;
    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        // Negative lags sit at the end of the circular result: lag −3 reads a[size − 3].
        const float v = a[(size_t) ((lag + size) % size)];
        if (v > bestValue)
        {
            bestValue = v;
            best = lag;
        }
    }
    return best;
}

// x moved by lag and cut or padded with zeros to n samples (SoX's noisered leaves out the last
// part of a window, so its output is shorter than its input).
std::vector<float> shifted (const std::vector<float>& x, int lag, size_t n)
{
    // With lag 2, y[0] = x[2], so a positive lag removes that much delay.
    std::vector<float> y (n, 0.0f);
    for (size_t i = 0; i < n; ++i)
    {
        const long j = (long) i + lag;
        if (j >= 0 && j < (long) x.size())
            y[i] = x[(size_t) j];
    }
    return y;
}

struct Scores
{
    // Each key collects the after-minus-before SI-SDR of every talker and noise;
    // improvementAt5ByNoise keeps only the 5 dB mixes.
    std::map<int, std::vector<double>> improvementBySnr;
    std::map<std::string, std::vector<double>> improvementAt5ByNoise;
    // residual holds, per mix, the pause's input level minus its output level in dB, so larger
    // values mean more noise removed.
    std::vector<double> residual;
    std::map<std::string, std::vector<double>> residualByNoise;
    // cleanSiSdr holds one value per talker: the clean file's own SI-SDR after processing.
    std::vector<double> cleanSiSdr;
};

double mean (const std::vector<double>& v)
{
    double s = 0.0;
    for (double x : v)
        s += x;
    // An empty list gives 0 rather than a division by zero.
    return v.empty() ? 0.0 : s / (double) v.size();
}

int score (const fs::path& dir, const std::vector<std::string>& processors)
{
    const auto layouts = readLayouts (dir);
    // cost.txt is optional: if it is missing, costs stays empty and every cost cell prints a dash.
    std::map<std::string, double> costs;
    {
        std::ifstream in (dir / "cost.txt");
        std::string name;
        double value;
        while (in >> name >> value)
            costs[name] = value;
    }
    std::map<std::string, Scores> all;
    std::map<std::string, int> lags;
    for (const auto& proc : processors)
    {
        auto& s = all[proc];
        const fs::path out = dir / "out" / proc;
        int lag = 0;
        bool lagFound = false;
        for (const auto& [talker, l] : layouts)
        {
            const auto clean = load (dir / ("clean-" + talker + ".wav"));
            auto processedClean = load (out / ("clean-" + talker + ".wav"));
            // The lag is measured once per processor, on the first talker in name order, and then
            // applied to every file of that processor.
            if (! lagFound)
            {
                // 4800 samples limits the search to ±0.1 s.
                lag = lagOf (clean, processedClean, 4800);
                lagFound = true;
                lags[proc] = lag;
            }
            processedClean = shifted (processedClean, lag, clean.size());
            // Scoring starts at leadEnd, so the noise-only lead-in never counts toward SI-SDR.
            const int n = l.total - l.leadEnd;
            s.cleanSiSdr.push_back (m::siSdr (processedClean.data() + l.leadEnd, clean.data() + l.leadEnd, n));
            for (auto noise : m::allNoises)
                for (int snr : snrs)
                {
                    const std::string name = "mix-" + talker + "-" + m::nameOf (noise) + "-" + std::to_string (snr) + ".wav";
                    const auto mixed = load (dir / name);
                    const auto processed = shifted (load (out / name), lag, clean.size());
                    // "before" scores the unprocessed mix, so the difference is what the processor
                    // added over doing nothing.
                    const double before = m::siSdr (mixed.data() + l.leadEnd, clean.data() + l.leadEnd, n);
                    const double after = m::siSdr (processed.data() + l.leadEnd, clean.data() + l.leadEnd, n);
                    s.improvementBySnr[snr].push_back (after - before);
                    if (snr == 5)
                        s.improvementAt5ByNoise[m::nameOf (noise)].push_back (after - before);
                    // The pause, from 0.2 s in (the voice's tail) to 50 ms before the voice comes back.
                    const int p0 = l.pauseStart + (int) (0.2 * rate), p1 = l.pauseEnd - (int) (0.05 * rate);
                    const double in = m::powerOf (mixed.data() + p0, p1 - p0);
                    const double left = m::powerOf (processed.data() + p0, p1 - p0);
                    s.residual.push_back (m::dbOfPower (in) - m::dbOfPower (left));
                    s.residualByNoise[m::nameOf (noise)].push_back (s.residual.back());
                }
        }
    }

    auto cell = [] (double v) {
        char text[32];
        // %+.1f always prints a sign, so 2.34 shows as "+2.3".
        std::snprintf (text, sizeof text, "%+.1f", v);
        return std::string (text);
    };
    std::ostringstream md;
    md << "| processor | 0 dB | 5 dB | 10 dB | 20 dB | residual in pauses (dB down) | clean speech SI-SDR (dB) | cost (M instr/s) |\n";
    md << "|---|---:|---:|---:|---:|---:|---:|---:|\n";
    for (const auto& proc : processors)
    {
        const auto& s = all[proc];
        md << "| " << proc;
        for (int snr : snrs)
            md << " | " << cell (mean (s.improvementBySnr.at (snr)));
        char tail[128];
        std::snprintf (tail, sizeof tail, " | %.1f | %.1f | ", mean (s.residual), mean (s.cleanSiSdr));
        md << tail;
        if (costs.count (proc) != 0)
        {
            char c[32];
            // Costs are instruction counts per second and print in millions, so 2.5e8 shows as
            // 250.0.
            std::snprintf (c, sizeof c, "%.1f", costs[proc] / 1.0e6);
            md << c;
        }
        else
            md << "–";
        md << " |\n";
    }
    md << "\nSI-SDR improvement at 5 dB SNR by noise (dB):\n\n| processor |";
    for (auto noise : m::allNoises)
        md << ' ' << m::nameOf (noise) << " |";
    md << "\n|---|";
    for (size_t i = 0; i < m::allNoises.size(); ++i)
        md << "---:|";
    md << '\n';
    for (const auto& proc : processors)
    {
        md << "| " << proc << " |";
        for (auto noise : m::allNoises)
            md << ' ' << cell (mean (all[proc].improvementAt5ByNoise.at (m::nameOf (noise)))) << " |";
        md << '\n';
    }
    md << "\nResidual noise in the pause by noise, all SNRs (dB below the input's):\n\n| processor |";
    for (auto noise : m::allNoises)
        md << ' ' << m::nameOf (noise) << " |";
    md << "\n|---|";
    for (size_t i = 0; i < m::allNoises.size(); ++i)
        md << "---:|";
    md << '\n';
    for (const auto& proc : processors)
    {
        md << "| " << proc << " |";
        for (auto noise : m::allNoises)
        {
            char c[32];
            std::snprintf (c, sizeof c, " %.1f |", mean (all[proc].residualByNoise.at (m::nameOf (noise))));
            md << c;
        }
        md << '\n';
    }
    md << "\nLags found (samples, after each tool's own alignment):";
    // lags is a std::map, so processors print in name order, not in the order given.
    for (const auto& [proc, lag] : lags)
        md << ' ' << proc << ' ' << lag << ';';
    md << '\n';
    std::fputs (md.str().c_str(), stdout);
    return 0;
}

// ORLISK's Denoise at `amount` over every mix in memory: one line of the table, per-noise at 5 dB,
// and each talker's clean SI-SDR (for tuning).
int evaluate (const fs::path& dir, float amount)
{
    // evaluate scores like score, but runs Denoise in memory on the unprocessed files, so no lag
    // search is needed: OrliskDenoise already removes its own latency.
    const auto layouts = readLayouts (dir);
    Scores s;
    std::map<std::string, std::vector<double>> residualByNoise;
    std::vector<std::string> talkerLines;
    for (const auto& [talker, l] : layouts)
    {
        const auto clean = load (dir / ("clean-" + talker + ".wav"));
        const int n = l.total - l.leadEnd;
        std::vector<std::vector<float>> c { clean };
        // Each run builds a new DenoiseDSP, so no state carries over from one file to the next.
        OrliskDenoise (amount).run (c);
        s.cleanSiSdr.push_back (m::siSdr (c[0].data() + l.leadEnd, clean.data() + l.leadEnd, n));
        talkerLines.push_back (talker + " " + std::to_string (s.cleanSiSdr.back()));
        for (auto noise : m::allNoises)
            for (int snr : snrs)
            {
                const std::string name = "mix-" + talker + "-" + m::nameOf (noise) + "-" + std::to_string (snr) + ".wav";
                const auto mixed = load (dir / name);
                std::vector<std::vector<float>> p { mixed };
                OrliskDenoise (amount).run (p);
                const double before = m::siSdr (mixed.data() + l.leadEnd, clean.data() + l.leadEnd, n);
                const double after = m::siSdr (p[0].data() + l.leadEnd, clean.data() + l.leadEnd, n);
                s.improvementBySnr[snr].push_back (after - before);
                if (snr == 5)
                    s.improvementAt5ByNoise[m::nameOf (noise)].push_back (after - before);
                // This is the same pause window as in score, 60000 samples after the voice's tail.
                const int p0 = l.pauseStart + (int) (0.2 * rate), p1 = l.pauseEnd - (int) (0.05 * rate);
                s.residual.push_back (m::dbOfPower (m::powerOf (mixed.data() + p0, p1 - p0))
                                      - m::dbOfPower (m::powerOf (p[0].data() + p0, p1 - p0)));
                residualByNoise[m::nameOf (noise)].push_back (s.residual.back());
            }
    }
    // operator[] makes an empty entry if a key is missing, and mean of that prints 0.
    std::printf ("SNR 0/5/10/20: %+.2f %+.2f %+.2f %+.2f  residual %.1f  clean %.1f |", mean (s.improvementBySnr[0]),
                 mean (s.improvementBySnr[5]), mean (s.improvementBySnr[10]), mean (s.improvementBySnr[20]),
                 mean (s.residual), mean (s.cleanSiSdr));
    for (auto noise : m::allNoises)
        std::printf (" %s %+.1f", m::nameOf (noise), mean (s.improvementAt5ByNoise[m::nameOf (noise)]));
    std::printf (" | residual");
    for (auto noise : m::allNoises)
        std::printf (" %s %.1f", m::nameOf (noise), mean (residualByNoise[m::nameOf (noise)]));
    std::printf (" |");
    for (const auto& t : talkerLines)
        std::printf (" %s", t.c_str());
    std::printf ("\n");
    return 0;
}

// The transforms Denoise needs for 10 s of stereo 48 kHz (2000 frames of 1024 points, a forward and
// an inverse real transform per channel), through JUCE's FFT or FFTW, for callgrind to count
// (--toggle-collect=*fftRun*).
__attribute__ ((noinline)) float fftRun (bool useFftw)
{
    // 2^10 = 1024 points; 2 × 2000 iterations cover two channels of 2000 frames each.
    constexpr int order = 10, size = 1 << order, frames = 2000;
    // JUCE's real-only transform works in place on a buffer of twice the transform size, hence 2 ×
    // size here.
    std::vector<float> x (2 * size);
    std::mt19937 rng (5);
    std::normal_distribution<float> dist;
    float sum = 0.0f;
    if (useFftw)
    {
        float* time = fftwf_alloc_real (size);
        fftwf_complex* spectrum = fftwf_alloc_complex (size / 2 + 1);
        auto forward = fftwf_plan_dft_r2c_1d (size, time, spectrum, FFTW_ESTIMATE);
        auto inverse = fftwf_plan_dft_c2r_1d (size, spectrum, time, FFTW_ESTIMATE);
        for (int f = 0; f < 2 * frames; ++f)
        {
            for (int i = 0; i < size; ++i)
                time[i] = dist (rng);
            fftwf_execute_dft_r2c (forward, time, spectrum);
            fftwf_execute_dft_c2r (inverse, spectrum, time);
            // Adding one sample per frame keeps the transforms' results in use, so the optimiser
            // can't drop them.
            sum += time[f % size];
        }
        fftwf_destroy_plan (forward);
        fftwf_destroy_plan (inverse);
        fftwf_free (time);
        fftwf_free (spectrum);
    }
    else
    {
        juce::dsp::FFT fft (order);
        for (int f = 0; f < 2 * frames; ++f)
        {
            for (int i = 0; i < size; ++i)
                x[(size_t) i] = dist (rng);
            fft.performRealOnlyForwardTransform (x.data(), true);
            fft.performRealOnlyInverseTransform (x.data());
            sum += x[(size_t) (f % size)];
        }
    }
    return sum;
}

// Kept out of line so that callgrind can count it alone (--toggle-collect=costRun*).
__attribute__ ((noinline)) void costRun (Processor& p, std::vector<std::vector<float>>& channels) { p.run (channels); }

int cost (const std::string& name, double seconds)
{
    // A voice-like stereo signal: noise in phrases, as the stage benchmarks feed.
    const int n = (int) (seconds * rate);
    std::mt19937 rng (3);
    std::normal_distribution<float> dist (0.0f, 0.05f);
    std::vector<std::vector<float>> channels (2, std::vector<float> ((size_t) n));
    for (int i = 0; i < n; ++i)
    {
        // 19200 samples is 0.4 s, so every third 0.4 s stretch drops to 5 %: 0.8 s of phrase, then
        // 0.4 s of near-silence.
        const float envelope = (i / 19200) % 3 == 2 ? 0.05f : 1.0f;
        channels[0][(size_t) i] = envelope * dist (rng);
        channels[1][(size_t) i] = envelope * dist (rng);
    }
    auto p = processorNamed (name);
    costRun (*p, channels);
    // Printing one output sample keeps the processed result in use.
    std::printf ("%s %g\n", name.c_str(), (double) channels[0][(size_t) n / 2]);
    return 0;
}

// The worst drop (dB) of the first eleven components of `hum` (the mains and ten harmonics) in
// `left` (what is left of it) over samples [start, end), by a DFT at each.
double worstDrop (const std::vector<float>& hum, const std::vector<float>& left, double mains, int start, int end)
{
    double worst = 1.0e9;
    for (int h = 1; h <= 11; ++h)
    {
        double inRe = 0, inIm = 0, outRe = 0, outIm = 0;
        for (int i = start; i < end; ++i)
        {
            // Each harmonic h is measured by a single-bin DFT at mains × h Hz; for 50 Hz, h = 11
            // is 550 Hz.
            const double ph = juce::MathConstants<double>::twoPi * mains * h * i / rate;
            inRe += hum[(size_t) i] * std::cos (ph);
            inIm += hum[(size_t) i] * std::sin (ph);
            outRe += left[(size_t) i] * std::cos (ph);
            outIm += left[(size_t) i] * std::sin (ph);
        }
        // The output power is floored at 1e-30 so a perfect cancel gives a large finite drop
        // instead of dividing by zero; the minimum over the eleven harmonics is returned.
        worst = std::min (worst, 10.0 * std::log10 ((inRe * inRe + inIm * inIm) / std::max (outRe * outRe + outIm * outIm, 1e-30)));
    }
    return worst;
}

// De-hum's lines: hum at -46 dBFS under the first talker for 7 s, then alone for 3 s; the worst drop
// of the mains and its first ten harmonics under the voice (4-7 s) and after it (8-10 s), on the
// nominal frequency and 0.5 % off, in the fixed mode and in Auto (with what Auto found); then clean
// voices through the fixed modes (SI-SDR).
int dehum (const fs::path& speechDir)
{
    std::vector<std::string> talkers;
    {
        std::ifstream in (speechDir / "talkers.txt");
        for (std::string t; in >> t;)
            talkers.push_back (t);
    }
    std::printf ("| De-hum | under the voice (dB down) | after it (dB down) | Auto found |\n|---|---:|---:|---:|\n");
    // Each test signal is 10 s, that is 480000 samples.
    const int n = (int) (10.0 * rate);
    auto speech = load (speechDir / ("talker-" + talkers[0] + "-1.wav"));
    const double level = std::sqrt (m::activeSpeechPower (speech, rate));
    std::vector<float> voice ((size_t) n, 0.0f);
    // The first talker's first half is looped as needed to fill 7 s, at −30 dBFS active level; the
    // last 3 s stay silent.
    for (int i = 0; i < (int) (7.0 * rate); ++i)
        voice[(size_t) i] = (float) (speech[(size_t) i % speech.size()] * std::pow (10.0, speechLevelDb / 20.0) / level);
    // 50.25 Hz and 59.7 Hz are 0.5 % above 50 Hz and 0.5 % below 60 Hz.
    for (double mains : { 50.0, 50.25, 60.0, 59.7 })
        for (int mode : { mains < 55.0 ? 1 : 2, 3 })
        {
            std::vector<float> hum ((size_t) n, 0.0f);
            for (int h = 1; h <= 11; ++h)
                for (int i = 0; i < n; ++i)
                    hum[(size_t) i] += (float) (0.005 * std::pow (10.0, -(h - 1) / 20.0)
                                                * std::sin (juce::MathConstants<double>::twoPi * mains * h * i / rate + 0.7 * h));
            std::vector<std::vector<float>> mixed { voice };
            for (int i = 0; i < n; ++i)
                mixed[0][(size_t) i] += hum[(size_t) i];
            orlisk::DehumDSP stage;
            stage.settings.mode = mode;
            stage.prepare ({ rate, 512, 1 });
            juce::ScopedNoDenormals noDenormals;
            for (int pos = 0; pos < n; pos += 512)
            {
                float* ptrs[1] = { mixed[0].data() + pos };
                juce::AudioBuffer<float> view (ptrs, 1, std::min (512, n - pos));
                stage.process (view, 1, view.getNumSamples());
            }
            std::vector<float> left ((size_t) n);
            // Subtracting the clean voice leaves what remains of the hum, plus any change De-hum
            // made to the voice.
            for (int i = 0; i < n; ++i)
                left[(size_t) i] = mixed[0][(size_t) i] - voice[(size_t) i];
            std::printf ("| mains at %.2f Hz, %s | %.1f | %.1f | %s |\n", mains, mode == 3 ? "Auto" : (mode == 1 ? "50 Hz" : "60 Hz"),
                         worstDrop (hum, left, mains, (int) (4.0 * rate), (int) (7.0 * rate)),
                         worstDrop (hum, left, mains, (int) (8.0 * rate), n),
                         mode == 3 ? std::to_string (stage.detectedHz.load()).c_str() : "");
        }
    for (int mode : { 1, 2 })
    {
        std::vector<double> distortion;
        for (const auto& talker : talkers)
        {
            auto a = load (speechDir / ("talker-" + talker + "-1.wav"));
            const auto b = load (speechDir / ("talker-" + talker + "-2.wav"));
            // Both halves are joined with no pause and brought to −30 dBFS active level before
            // De-hum.
            a.insert (a.end(), b.begin(), b.end());
            const double l = std::sqrt (m::activeSpeechPower (a, rate));
            for (auto& v : a)
                v *= (float) (std::pow (10.0, speechLevelDb / 20.0) / l);
            std::vector<std::vector<float>> c { a };
            OrliskDehum (mode).run (c);
            // SI-SDR against the unprocessed voice measures only what De-hum changed, since no hum
            // was added.
            distortion.push_back (m::siSdr (c[0].data(), a.data(), (int) a.size()));
        }
        std::printf ("\nClean voices through De-hum at %s: SI-SDR %.1f dB (mean of %zu talkers, least %.1f dB).\n",
                     mode == 1 ? "50 Hz" : "60 Hz", mean (distortion), distortion.size(),
                     *std::min_element (distortion.begin(), distortion.end()));
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    try
    {
        // Each command is chosen by its name and an exact argument count, except score, which
        // takes one or more processors.
        const std::vector<std::string> args (argv + 1, argv + argc);
        if (args.size() == 3 && args[0] == "mix")
            return mix (args[1], args[2]);
        if (args.size() == 4 && args[0] == "process")
            return process (args[1], args[2], args[3]);
        if (args.size() >= 3 && args[0] == "score")
            return score (args[1], std::vector<std::string> (args.begin() + 2, args.end()));
        if (args.size() == 3 && args[0] == "cost")
            return cost (args[1], std::stod (args[2]));
        if (args.size() == 3 && args[0] == "eval")
            return evaluate (args[1], std::stof (args[2]));
        if (args.size() == 2 && args[0] == "fft")
            return std::printf ("%g\n", (double) fftRun (args[1] == "fftw")) > 0 ? 0 : 1;
        if (args.size() == 2 && args[0] == "dehum")
            return dehum (args[1]);
        std::fprintf (stderr, "usage: orlisk_denoise_bench mix|process|score|cost|dehum ... (see bench/denoise/run)\n");
        // Exit code 2 means bad usage, and 1 means an exception was thrown, such as an unreadable
        // file or a bad number.
        return 2;
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "orlisk_denoise_bench: %s\n", e.what());
        return 1;
    }
}
