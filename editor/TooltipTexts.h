/*
 * Holds the editor's help texts as namespace-scope juce::String constants, each built from a UTF-8
 * literal so that characters beyond ASCII survive on every compiler. Every text has the same
 * layout: a short title, a '\n', then one or more body lines. Splitting at the first '\n'
 * therefore yields the title and the body. As C++17 inline variables, each constant has one shared
 * instance across every translation unit that includes the header, created during program
 * start-up.
 */
#pragma once

#include <juce_core/juce_core.h>

/** The long tooltip texts: a title line ending in a line break, then the body. */
namespace TooltipTexts
{
// The page names in the body are plain prose, so renaming a settings page or section means editing
// this text as well.
inline const juce::String settings = juce::String::fromUTF8 (u8"Settings\nOpen the settings page from the strip, then use EQ Settings and Filter Settings to edit crossovers, overlap, and filter curves.");
inline const juce::String lowCurvePreview = juce::String::fromUTF8 (u8"Low filter curve\nSpectral shape applied below the filter crossover.\nThis is the tonal color of the low side of the split.");
inline const juce::String highCurvePreview = juce::String::fromUTF8 (u8"High filter curve\nSpectral shape applied above the filter crossover.\nThis is the tonal color of the high side of the split.");
// The "-1 -> 1" range is only text and nothing here checks it, so a change to the control's range
// must be copied into this string and into highCurveAmount.
inline const juce::String lowCurveAmount = juce::String::fromUTF8 (u8"Low filter curve amount\nStrength of the low-side curve in display units (-1 -> 1).\nMore extreme values deepen boosts or cuts on the low side.");
// This text says that the low and high amounts share one scale, so it should stay worded in
// parallel with lowCurveAmount.
inline const juce::String highCurveAmount = juce::String::fromUTF8 (u8"High filter curve amount\nStrength of the high-side curve in display units (-1 -> 1).\nUses the same scale as the low side so linked edits stay balanced.");
inline const juce::String splitBar = juce::String::fromUTF8 (u8"EQ split bar\nSpectrum strip showing low/mid and mid/high crossover positions.\nDrag the handles or use the frequency fields below.");
// The unit in parentheses (Hz) is the only place the tooltip gives the field's unit, and the same
// holds for the other crossover and ceiling texts.
inline const juce::String lowMidSplit = juce::String::fromUTF8 (u8"Low/mid crossover\nFrequency where the low band ends and the mid band begins (Hz).\nSets how low-frequency energy hands off into the body of the sound.");
inline const juce::String midHighSplit = juce::String::fromUTF8 (u8"Mid/high crossover\nFrequency where the mid band ends and the high band begins (Hz).\nSets where midrange detail gives way to air and brilliance.");
inline const juce::String highDisplayCeiling = juce::String::fromUTF8 (u8"High band display ceiling\nUpper frequency limit for the high-band readout (Hz).\nExtends or limits how far the high band is shown and edited.");
// The three floor texts differ only in the band name and should be edited together so their
// wording stays parallel.
inline const juce::String lowFloor = juce::String::fromUTF8 (u8"Low band attenuation floor\nMinimum attenuation for the low band in this layout (dB).\nCaps how far the low band can be pulled down.");
inline const juce::String midFloor = juce::String::fromUTF8 (u8"Mid band attenuation floor\nMinimum attenuation for the mid band in this layout (dB).\nCaps how far the mid band can be pulled down.");
inline const juce::String highFloor = juce::String::fromUTF8 (u8"High band attenuation floor\nMinimum attenuation for the high band in this layout (dB).\nCaps how far the high band can be pulled down.");
inline const juce::String eqOverlap = juce::String::fromUTF8 (u8"EQ overlap\nCombined low / mid / high crossover blend across the graph.\nSofter overlap makes band transitions gentler in the mix.");
// The low, mid and high overlap texts all give their width in percent. The mid text describes
// overlap on both sides, while the other two each describe one transition.
inline const juce::String lowOverlap = juce::String::fromUTF8 (u8"Low band overlap width\nWidth of the low-to-mid transition region in percent.\nHigher values soften the hand-off from bass into the mids.");
inline const juce::String midOverlap = juce::String::fromUTF8 (u8"Mid band overlap width\nWidth of the mid band overlap with low and high neighbors in percent.\nIt controls how gradually the midrange meets the bands on either side.");
inline const juce::String highOverlap = juce::String::fromUTF8 (u8"High band overlap width\nWidth of the mid-to-high transition region in percent.\nHigher values ease the shift from upper mids into treble.");
// The '\n' breaks inside sentences are hand-placed wraps that keep the tooltip narrow. Rewording
// any line means placing the breaks again by hand, because nothing here wraps the text.
inline const juce::String presets = juce::String::fromUTF8 (u8"Presets / Settings\nChoose a preset from the list\nOn the settings pages only: right-click preset or use the \nrename button to rename current preset.\nUse Save to store the current EQ/Filter settings under the \nselected name (or a new name).\n= Program Settings = > opens settings");
// The .more extension named here is user-facing text, so it must follow any change to the
// extension that import and export use.
inline const juce::String automationPanel = juce::String::fromUTF8 (u8"Automation Panel\nClick this bar to open or close the automation panel (lane read/write/power, globals).\nMotionRec is this plug-in's motion snapshot system: performances are exchanged as compact .more files via import and export in the strip when the panel is open.");
inline const juce::String motionRecFileName = juce::String::fromUTF8 (u8"MotionRec file name\nShows the .more file last imported or exported; use the arrows to pick a file.");
inline const juce::String meterSide = juce::String::fromUTF8 (u8"IN / OUT\nChoose whether the level meter shows the input or the output of Tarnwell.");
inline const juce::String meterHold = juce::String::fromUTF8 (u8"HOLD\nFreeze the peak and RMS readouts (and overshoot) for a static reference while you mix.");
// Apart from the title break, this body is wrapped by hand into short lines, which gives it a
// narrower box than the other texts.
inline const juce::String levelMeter = juce::String::fromUTF8 (u8"Level meter\nShows peak or RMS level\nfor the selected side (IN / OUT).\nDouble-click the bar to\nsnap filter output gain to 0 dB.");
inline const juce::String mainOutputGain = juce::String::fromUTF8 (u8"Main output gain\nControls the total output level (dB)");
inline const juce::String filterOutputGain = juce::String::fromUTF8 (u8"Filter output gain\nControls the total output level (dB)");
inline const juce::String filterResonance = juce::String::fromUTF8 (u8"Filter resonance\nResonance (Q) around the cutoff frequency.\nHigher values emphasize a narrow band around the cutoff.");
inline const juce::String filterCutoff = juce::String::fromUTF8 (u8"Filter cutoff\nCenter frequency of the filter (Hz).\nSets where the filter sweep pivots in the spectrum.");
inline const juce::String lowBandGain = juce::String::fromUTF8 (u8"Low band gain\nBoost or cut for the low EQ band in dB.\nAdds or removes weight and punch in the bass.");
inline const juce::String midBandGain = juce::String::fromUTF8 (u8"Mid band gain\nBoost or cut for the mid EQ band in dB.\nShapes presence and body in the midrange.");
inline const juce::String highBandGain = juce::String::fromUTF8 (u8"High band gain\nBoost or cut for the high EQ band in dB.\nAdds or tames brightness and air.");
inline const juce::String eqSectionPower = juce::String::fromUTF8 (u8"EQ section power\nBypass or enable the EQ stage.\nGlows red when that section output clips.");
inline const juce::String filterSectionPower = juce::String::fromUTF8 (u8"Filter section power\nBypass or enable the filter stage.\nGlows red when that section output clips.");
// "\n\n" after the title makes the body start with an empty line, and each further "\n\n" leaves a
// blank line between the four mode descriptions. Any new mode should keep this pattern.
inline const juce::String autoGain = juce::String::fromUTF8 (u8"Auto gain\n\nOn RMS: Matches post-EQ RMS to input; boosts or cuts to track level.\n\nOn Peak: Matches post-EQ peaks to input; boosts or cuts to track peaks.\n\nRMS input limit: Matches RMS to input; only pushes down if too loud.\n\nPeak input limit: Matches peaks to input; only pushes down if too loud.");
// This text uses the same blank-line layout as autoGain, with one paragraph per limiting mode.
inline const juce::String outputLimiting = juce::String::fromUTF8 (u8"Output limiting\n\nHard clip: Firmer, brighter limiting - good on drums and percussion.\n\nSoft clip: Warmer, smoother limiting - good on vocals or the master bus.\n\nOff (no limiting): No output-stage limiting.");
// The .vqn extension is stated in prose only, so a change to the preset file type needs this text
// updated too.
inline const juce::String refreshFromDisk = juce::String::fromUTF8 (u8"Refresh from disk\nReloads user .vqn presets from your preset folder.");
} // namespace TooltipTexts
