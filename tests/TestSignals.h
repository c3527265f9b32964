#pragma once

// Signals that tests feed through the plug-in, the same whether it runs as the engine or in
// a host.

#include <juce_core/juce_core.h>

#include <cmath>

namespace testing_support
{
/** Several bands' worth of sound, the same on both inputs: a low tone (150 Hz), a mid tone
    (1100 Hz) and a high one (5300 Hz). Sample `n` at `rate`. */
inline float music (long long n, double rate)
{
    const double t = (double)n / rate;
    const double twoPi = juce::MathConstants<double>::twoPi;
    return (float)(0.3 * std::sin (twoPi * 150.0 * t) + 0.15 * std::sin (twoPi * 1100.0 * t) +
                   0.08 * std::sin (twoPi * 5300.0 * t));
}
} // namespace testing_support
