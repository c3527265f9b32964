#pragma once

/** The resonance (filter Q) range, shared by its parameter and the stages that clamp it. */
namespace ResonanceRange
{
inline constexpr float minimum = 0.1f;
inline constexpr float maximum = 2.82f;
// 1/sqrt(2): a maximally flat corner.
inline constexpr float defaultValue = 0.707f;
} // namespace ResonanceRange
