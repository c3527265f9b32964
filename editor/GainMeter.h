#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <tuple>

/** The level meter's arithmetic: ballistics, the overshoot measure, its text and the bar's
    dB axis. Pure functions, so that they can be checked without an interface. */
namespace GainMeter
{
/** The bar's axis: -60 .. +12 dB, with the unity point at the fraction `unity` of the bar.
    Left of unity, -60..-24 dB takes 0.22 of that part, -24..-18 0.10, -18..-10 0.28 and
    -10..0 0.40; right of it, 0..+6 dB takes a / (a + 1) and +6..+12 the rest. */
struct MeterScale
{
    float minDb = -60.0f;
    float maxDb = 12.0f;
    float unity = 0.75f;
    float a = 1.75f, b = 0.40f, c = 0.28f, d = 0.10f;
    float k1 = -24.0f, k2 = -18.0f, k3 = -10.0f;
};

/** Everything the level meter draws, in the strip's coordinates: the painter draws from it
    and the timer compares it with what was drawn last, so that a meter at rest (silence,
    HOLD, a latched readout) is not painted again. */
struct MeterView
{
    juce::Rectangle<float> panel, bar, scaleArea, holdBox;
    float unityX = 0.0f, unityLineX = 0.0f;
    bool showsInput = false, showsPeak = true, hold = false, idle = true;
    float rmsEnd = 0.0f, peakEnd = 0.0f;   // level bar ends (not idle)
    float redStart = 0.0f, redEnd = 0.0f;  // the overshoot segment; none when equal
    juce::Colour redColour;
    juce::String levelText;                // "Peak -12.0", empty when idle
    float levelFontHeight = 0.0f;
    juce::Rectangle<float> levelTextArea;
    juce::String overText;                 // "+3 dB", empty when none shows
    juce::Rectangle<float> overTextArea;
    juce::Colour overColour;
    juce::Rectangle<int> levelReadoutRect, overReadoutRect; // click targets

    MeterScale scale() const
    {
        MeterScale s;
        s.unity = std::clamp ((unityX - bar.getX()) / std::max (bar.getWidth(), 1.0e-6f), 0.02f, 0.98f);
        return s;
    }

    auto tied() const
    {
        return std::tie (panel, bar, scaleArea, holdBox, unityX, unityLineX, showsInput, showsPeak, hold, idle, rmsEnd,
                         peakEnd, redStart, redEnd, redColour, levelText, levelFontHeight, levelTextArea, overText,
                         overTextArea, overColour, levelReadoutRect, overReadoutRect);
    }
    bool operator== (const MeterView& other) const { return tied() == other.tied(); }
    bool operator!= (const MeterView& other) const { return ! (*this == other); }
};

/** One step of attack/release ballistics over `dt` seconds. */
float smoothMeterLevel (float current, float target, double dt, float attack, float release);

/** How far the shown level lies above full scale, in dB (never below 0). With the output
    side shown and a clip stage on (mode 0 or 1), it is measured before the clipper. */
float overAmountDb (bool showsInput, bool showsPeak, int clipMode, float blockPeak, float inPeakDb, float inRmsDb,
                    float outPeakDb, float outRmsDb);

/** "+3 dB", "+2.5 dB", "+0.03 dB", or empty below 0.001 dB. */
juce::String formatOverReadout (float dB);

/** x position of a level on the bar. */
float meterDbToPosition (const MeterScale& scale, juce::Rectangle<float> bar, float dB);

/** 20 log10 of a linear level, guarded against 0. */
inline float levelToDb (float level) { return 20.0f * std::log10 (std::max (level, 1.0e-12f)); }

/** The painter's conversion: silence (below 1e-8) reads -99 dB. */
inline float levelToShownDb (float level) { return level < 1.0e-8f ? -99.0f : levelToDb (level); }

/** v limited to lo .. hi, where lo wins below it and hi above it even when hi < lo. */
template <typename T>
T limitTo (T v, T lo, T hi)
{
    if (v < lo)
        return lo;
    if (v > hi)
        return hi;
    return v;
}
} // namespace GainMeter
