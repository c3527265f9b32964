#pragma once

#include <juce_graphics/juce_graphics.h>

/** Every colour of the editor's own drawing and of its main-page buttons, named once.
    Values are ARGB; where a colour is a JUCE named colour with an alpha, the comment says so. */
namespace EditorColours
{
// Page drawing
inline const juce::Colour background{0xff000000};              // black
inline const juce::Colour text{0xffffffff};                    // title, captions, split lines, preview curves
inline const juce::Colour versionText{0xe6ffffff};             // white, alpha 0.9
inline const juce::Colour automationPanelBackdrop{0xcc555555}; // darkgrey, alpha 0.8
inline const juce::Colour grillBar{0xa6555555};                // darkgrey, alpha 0.65
inline const juce::Colour grillSlot{0xb2000000};               // black, alpha 0.7
inline const juce::Colour automationPanelCaption{0xccffffff};  // white, alpha 0.8
inline const juce::Colour graphFrame{0xff555555};              // darkgrey: split bar, overlap graph, curve previews
inline const juce::Colour bandPlotBackground{0x80000000};      // black, alpha 0.5
inline const juce::Colour bandPlotFrame{0xff696969};           // dimgrey
inline const juce::Colour curvePreviewDiagonal{0xff696969};    // dimgrey, the same as the band plot frame

// Band shapes of the overlap graph; each is filled with its own colour at bandFillAlpha.
inline const juce::Colour lowBand{0xff79c8ff};
inline const juce::Colour midBand{0xff93ffa0};
inline const juce::Colour highBand{0xffffa66e};
inline constexpr juce::uint8 bandFillAlpha = 56; // 0.22 of full

// Knob captions
inline const juce::Colour gainCaptionFullGlow{0xff7a2a32};      // "GAIN" at full clip glow
inline constexpr float powerOffCaptionAlpha = 0.38f;            // main "RESONANCE" while the filter is off
inline const juce::Colour resonanceCaptionPowerOff{0x61ffffff}; // white with alpha round (255 x 0.38) = 97

// Section power symbols and overlays
inline const juce::Colour powerSymbol{0xff3a5a9a};
inline const juce::Colour powerSymbolGlow{0xff7a2a32};       // clip glow while the gain strip shows
inline const juce::Colour powerSymbolBrightGlow{0xffff6666}; // stronger glow without the strip or with the panel open
inline const juce::Colour sectionPowerOverlay{0x94000000};   // dims a section whose power is off

// Main-page buttons
inline const juce::Colour killButton{0xff3a3a3a}; // LOW / MID / HIGH, off
inline const juce::Colour killButtonOn{0xff000000};
inline const juce::Colour switchButton{0xff000000}; // FILT and the curve link "=", off
inline const juce::Colour switchButtonOn{0xff555555};
inline const juce::Colour buttonText{0xffffffff};            // on and off
inline const juce::Colour powerButtonBackground{0x00000000}; // section power buttons draw only their symbol

// Message boxes: the icon beside the message (drawn over the box's own background)
inline const juce::Colour warningIcon{0x99ff2a00};  // the "!" triangle
inline const juce::Colour questionIcon{0x9900b0b9}; // the "i" and "?" circles
} // namespace EditorColours
