#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <vector>

namespace qln
{
/** The input spectrum of the no-lift zone display: the newest samples of the processor's mono input ring
    become 120 logarithmically spaced band levels between 60 Hz and 8 kHz, tilted by 3 dB per octave
    (0 at 1 kHz) so that a voice reads roughly flat. The levels are smoothed for display (instant rise,
    0.35 s fall), averaged over the long term while the input is above a gate (2.5 s), and a top of scale
    follows the loudest band (16 dB above it).

    A plain record the editor owns: the editor's feed (feedSpectrumAnalyser) fills `input` and calls
    process() every second frame, the zone view reads `displayLevels`, `averageDb`, `hasAverage` and
    `topDb`. Message thread only; prepare() allocates, process() does not. */
struct SpectrumAnalyser
{
    static constexpr int bandCount = 120;
    static constexpr double lowestHz = 60.0;    // lower edge of band 0
    static constexpr double highestHz = 8000.0; // upper edge of band 119
    static constexpr double silentDb = -200.0;  // a band with nothing in it

    using Bands = std::array<double, bandCount>;

    /** Sizes and resets everything for `rate` (Hz; not positive counts as 44100): a transform of 4096
        points up to 64 kHz, 8192 up to 128 kHz, else 16384, so a bin stays about 11 Hz wide. Drops the
        display, the average and the top. Allocates. */
    void prepare (double rate);

    /** One analysis and display step; `newData` says whether `input` holds samples not analysed before,
        `dt` is the time since the previous step in seconds (negative or NaN counts as 0). Without new
        data the display falls and nothing else changes. Only on a prepared analyser; allocates nothing. */
    void process (bool newData, double dt) noexcept;

    /** The level of a band array at `frequencyHz`, interpolated between band centres; below the centre
        of band 0 it is band 0, above that of band 119 it is band 119. */
    static double levelAt (const Bands& values, double frequencyHz) noexcept;

    /** Band b spans bandLowHz (b) .. bandLowHz (b + 1); its centre is their geometric mean. */
    static double bandLowHz (int band) noexcept;
    static double bandCentreHz (int band) noexcept;

    double sampleRate = 0.0;          // what prepare() was given (after the default); 0 before
    int fftSize = 0;                  // N; 0 before prepare()
    std::uint64_t lastWriteCount = 0; // the ring's write count at the previous step (the feed keeps it)

    std::vector<float> window;                  // N: periodic Hann
    std::vector<float> input;                   // N: the samples to analyse, oldest first (filled by the feed)
    std::vector<std::complex<float>> fftBuffer; // N: transform work area
    std::vector<std::complex<float>> twiddles;  // N/2: exp (-2 pi i k / N)
    std::vector<double> power;                  // N/2 + 1: power per bin

    Bands rawLevels {};     // this step's band levels, dB
    Bands displayLevels {}; // what the display shows, dB
    Bands averageDb {};     // long-term average, dB
    Bands averagePower {};  // the same, linear power

    bool hasAverage = false; // the first frame above the gate has set the average
    bool topValid = false;   // topDb has been set from data
    double topDb = -20.0;    // top of the display scale, dB
    double windowNorm = 1.0; // 4 / (sum of the window)^2: a full-scale sine centred on a bin has power 1 there

private:
    void transform() noexcept; // in place on fftBuffer
    void measureBands() noexcept;
};
} // namespace qln
