#pragma once

#include <juce_core/juce_core.h>

/** The output gain control law and its texts, shared by the gain strip's slider and the
    Filter Settings page's output gain knob. A slider value of -1 .. 1 maps to -60 .. +20 dB
    with a dead zone of +-0.07 around 0 dB. */
namespace GainText
{
inline constexpr double deadZone = 0.07;
// The span outside the dead zone, 1 - 0.07, computed in double precision.
inline constexpr double liveSpan = 1.0 - deadZone;
inline constexpr double floorDb = -60.0;
inline constexpr double ceilingDb = 20.0;

double sliderValueToGainDb (double x);
double gainDbToSliderValue (double dB);
} // namespace GainText

/** "∞" inside the dead zone, "-∞" at the bottom, else dB with one decimal ("+6.0 dB"). */
juce::String gainValueToText (double value);
/** The inverse: "∞", "", "-∞", "-inf" and numbers with or without "dB". */
double gainTextToValue (const juce::String& text);
