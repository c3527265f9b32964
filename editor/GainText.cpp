/*
 * Converts between slider values of -1 .. 1 and output gain in dB, and between slider values and
 * their display texts. Below the dead zone, values map linearly from -60 dB at -1 to 0 dB at
 * -0.07; above it, from 0 dB at 0.07 to +20 dB at 1.
 */
#include "editor/GainText.h"

namespace GainText
{
double sliderValueToGainDb (double x)
{
    if (std::abs (x) <= deadZone)
        return 0.0;
    if (x < -deadZone)
        return (x + 1.0) * -floorDb / liveSpan + floorDb;
    return (x - deadZone) * ceilingDb / liveSpan;
}

double gainDbToSliderValue (double dB)
{
    if (std::abs (dB) < 1e-8)
        return 0.0;
    if (dB < 0.0)
        return (dB - floorDb) * liveSpan / -floorDb - 1.0;
    return dB * liveSpan / ceilingDb + deadZone;
}
} // namespace GainText

juce::String gainValueToText (double v)
{
    using namespace GainText;
    const auto infinity = juce::String::fromUTF8 (u8"\u221e");

    if (std::abs (v) <= deadZone)
        return infinity;
    if (v <= -0.9999)
        return "-" + infinity;
    if (v < -deadZone)
        return juce::String ((v + 1.0) / liveSpan * -floorDb + floorDb, 1) + " dB";

    const double dB = (v - deadZone) / liveSpan * ceilingDb;
    return (dB > 0.01 ? "+" : "") + juce::String (dB, 1) + " dB";
}

double gainTextToValue (const juce::String& text)
{
    using namespace GainText;
    const auto infinity = juce::String::fromUTF8 (u8"\u221e");
    const auto t = text.trim();

    if (t.isEmpty() || t == infinity)
        return 0.0;
    if (t == "-" + infinity || t.equalsIgnoreCase ("-inf"))
        return -1.0;

    // removeCharacters strips every 'd' and 'B' anywhere in the text, not only a trailing unit.
    const auto number = t.removeCharacters ("dB").trim();
    if (number.isEmpty())
        return 0.0;

    const double dB = number.getDoubleValue();
    // Typed values under 0.2 dB in magnitude snap to the centre of the dead zone.
    if (std::abs (dB) < 0.2)
        return 0.0;
    if (dB < 0.0)
        return liveSpan * (dB - floorDb) / -floorDb - 1.0;
    return liveSpan * dB / ceilingDb + deadZone;
}
