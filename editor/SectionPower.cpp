/*
 * Draws the power symbol for the section and automation power buttons, and handles the overlay
 * that covers a switched-off section. PowerSectionToggleLookAndFeel colours the symbol from the
 * toggle state and the glow fields and strokes it as the button's background.
 * AutomationPowerToggleLookAndFeel strokes it in the button's text colour in place of the text.
 * The overlay paints its dimming fill and passes each press to onClick.
 */
#include "editor/SectionPower.h"

#include "editor/EditorColours.h"
#include "editor/PowerSymbol.h"

namespace
{
// The size the symbol path is built at; placePowerSymbol then fits it to the font's symbol size in
// the target area.
constexpr float powerSymbolPathSize = 100.0f;
}

juce::Colour PowerSectionToggleLookAndFeel::symbolColour (bool toggledOn, bool highlightedOrDown, float glowAmount,
                                                          float glowIntensity)
{
    auto strength = toggledOn ? 0.72f : 0.38f;

    if (highlightedOrDown)
        strength = juce::jmin (strength + 0.2f, 1.0f);

    // Only the raised intensity (1.65) picks the bright glow colour; the margin above 1 keeps 1.0
    // on the plain one.
    const auto bright = glowIntensity > 1.01f;
    const auto glowColour = bright ? EditorColours::powerSymbolBrightGlow : EditorColours::powerSymbolGlow;
    // An intensity below 1 counts as 1, so the blend is glowAmount times intensity, capped at 1:
    // with 1.65 and a glow of 0.5 it is 0.825, and the red is full from a glow of about 0.61.
    const auto proportion = juce::jlimit (0.0f, 1.0f, juce::jmax (glowIntensity, 1.0f) * glowAmount);

    return EditorColours::powerSymbol.interpolatedWith (glowColour, proportion)
        .withAlpha ((juce::uint8)juce::roundToInt (strength * 255.0f));
}

void PowerSectionToggleLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                          bool shouldDrawButtonAsHighlighted,
                                                          bool shouldDrawButtonAsDown)
{
    // Inset 3 px on each side, clamped to zero size for buttons narrower or lower than 6 px.
    const juce::Rectangle<float> area (3.0f, 3.0f, (float)juce::jmax (button.getWidth() - 6, 0),
                                       (float)juce::jmax (button.getHeight() - 6, 0));

    const auto colour = symbolColour (button.getToggleState(), shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown,
                                      glowAmount, glowIntensity);

    // A TextButton gets the look's button font; any other button gets 0.6 of its height, at most
    // 16.
    const auto font = [&]
    {
        if (auto* textButton = dynamic_cast<juce::TextButton*> (&button))
            return getTextButtonFont (*textButton, button.getHeight());

        return juce::Font (juce::jmin (0.6f * (float)button.getHeight(), 16.0f));
    }();

    auto symbol = EditorDrawing::makePowerSymbolPath (powerSymbolPathSize);
    EditorDrawing::placePowerSymbol (symbol, EditorDrawing::powerSymbolSize (font), area);

    g.setColour (colour);
    // The stroke scales with the font height but never falls below 0.55 px.
    g.strokePath (symbol, juce::PathStrokeType (juce::jmax (0.065f * font.getHeight(), 0.55f),
                                                juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void AutomationPowerToggleLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto colourId =
        button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId;
    // A disabled button draws its symbol at half its colour's alpha.
    const auto colour = button.findColour (colourId).withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f);
    const auto font = getTextButtonFont (button, button.getHeight());

    auto symbol = EditorDrawing::makePowerSymbolPath (powerSymbolPathSize);
    EditorDrawing::placePowerSymbol (symbol, EditorDrawing::powerSymbolSize (font),
                                     EditorDrawing::powerSymbolTextArea (button, font).toFloat());

    g.setColour (colour);
    g.strokePath (symbol, juce::PathStrokeType (juce::jmax (0.058f * font.getHeight(), 0.35f),
                                                juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void SectionPowerOverlay::mouseDown (const juce::MouseEvent&)
{
    // Nothing happens when no callback is set.
    if (onClick)
        onClick();
}

void SectionPowerOverlay::paint (juce::Graphics& g)
{
    g.fillAll (EditorColours::sectionPowerOverlay);
}
