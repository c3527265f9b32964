// Every text of the interface fits its box: measured with the font the control is drawn with
// and at the pixel size it is drawn at (both interface scales), against the area its
// look-and-feel leaves for the text; not by reading getText().

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

using namespace editor_test;
using Editor = TarnwellAudioProcessorEditor;

namespace
{
constexpr auto standalone = juce::AudioProcessor::wrapperType_Standalone;

/** The width the glyphs of a text cover, drawn with a font at a scale. */
float drawnWidth (const juce::String& text, const juce::Font& font, float scale)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font.withHeight (font.getHeight() * scale), text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}

/** The area a label draws its text in (JUCE's look-and-feel: the bounds less the border). */
juce::Rectangle<int> labelTextArea (const juce::Label& label)
{
    return label.getBorderSize().subtractedFrom (label.getLocalBounds());
}

/** The width JUCE's look-and-feel leaves for a text button's text (LookAndFeel_V2/V4
    drawButtonText: indents from the corner size and the font height). */
int textButtonTextWidth (juce::TextButton& button)
{
    auto& lf = button.getLookAndFeel();
    const auto font = lf.getTextButtonFont (button, button.getHeight());
    const int cornerSize = juce::jmin (button.getHeight(), button.getWidth()) / 2;
    const int fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    const int leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    return button.getWidth() - leftIndent - rightIndent;
}

struct Misfit
{
    juce::String what;
    float textWidth, boxWidth;
};

/** Walks the visible controls under `root` and lists every text wider than its box. */
void collectMisfits (juce::Component& root, float scale, std::vector<Misfit>& misfits)
{
    for (auto* c : root.getChildren())
    {
        if (! c->isVisible() || c->getWidth() <= 0 || c->getHeight() <= 0)
            continue;

        // JUCE draws these texts with drawFittedText, which narrows a text down to 0.7 of its
        // width (or the label's own minimum) before it cuts it with an ellipsis: a text is
        // drawn whole when it fits at that narrowing.
        auto check = [&] (const juce::String& what, const juce::String& text, const juce::Font& font, float box,
                          float minimumScale = 0.0f)
        {
            if (text.isEmpty())
                return;
            const float narrowest = minimumScale > 0.0f ? minimumScale : juce::Font::getDefaultMinimumHorizontalScaleFactor();
            const float w = drawnWidth (text, font, scale);
            if (w * narrowest > box * scale + 0.5f)
                misfits.push_back ({ what + " \"" + text + "\"", w / scale, box });
            else if (w > box * scale + 0.5f)
                std::cout << "[ narrowed ] " << what << " \"" << text << "\": " << juce::String (w / scale, 1) << " in "
                          << juce::String (box, 1) << " at " << scale << "x\n";
        };

        if (auto* combo = dynamic_cast<juce::ComboBox*> (c))
        {
            juce::Label* label = nullptr;
            for (auto* child : combo->getChildren())
                if ((label = dynamic_cast<juce::Label*> (child)) != nullptr)
                    break;
            if (label != nullptr && dynamic_cast<StandaloneLoopLengthComboBox*> (combo) == nullptr)
            {
                // Any item may be the chosen one; the closed list shows its text.
                // The font may depend on the text shown, so each item is shown in turn.
                const int chosen = combo->getSelectedId();
                for (int i = 0; i < combo->getNumItems(); ++i)
                {
                    combo->setSelectedItemIndex (i, juce::dontSendNotification);
                    const auto font = combo->getLookAndFeel().getComboBoxFont (*combo);
                    check ("list item", combo->getItemText (i), font, (float) labelTextArea (*label).getWidth(),
                           label->getMinimumHorizontalScale());
                }
                combo->setSelectedId (chosen, juce::dontSendNotification);
            }
            continue; // the loop readout has a test of its own
        }
        if (auto* label = dynamic_cast<juce::Label*> (c))
        {
            // Values (any text with a digit) are read digit by digit: drawn at full width.
            const bool value = label->getText().containsAnyOf ("0123456789");
            check (value ? "value" : "label", label->getText(), label->getFont(),
                   (float) labelTextArea (*label).getWidth(), value ? 1.0f : label->getMinimumHorizontalScale());
            continue;
        }
        if (auto* button = dynamic_cast<juce::TextButton*> (c))
        {
            check ("button", button->getButtonText(), button->getLookAndFeel().getTextButtonFont (*button, button->getHeight()),
                   (float) textButtonTextWidth (*button));
            continue;
        }
        if (auto* toggle = dynamic_cast<juce::ToggleButton*> (c))
        {
            // LookAndFeel_V4::drawToggleButton: the tick box, then the text to the right edge.
            const float fontSize = juce::jmin (15.0f, (float) toggle->getHeight() * 0.75f);
            const float tickWidth = fontSize * 1.1f;
            check ("toggle", toggle->getButtonText(), juce::Font (fontSize),
                   (float) toggle->getWidth() - (tickWidth + 5.0f) - 2.0f);
            continue;
        }
        collectMisfits (*c, scale, misfits);
    }
}

juce::String describe (const std::vector<Misfit>& misfits)
{
    juce::String s;
    for (auto& m : misfits)
        s << m.what << ": " << juce::String (m.textWidth, 1) << " in " << juce::String (m.boxWidth, 1) << "\n";
    return s;
}

/** The loop readout's label inside the combo. */
juce::Label& loopReadoutLabel (Editor& e)
{
    for (auto* child : e.loopLengthCombo.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return *label;
    throw std::runtime_error ("no label");
}
} // namespace

TEST (EditorTextFit, EveryLoopReadoutIsDrawnWhole)
{
    struct Setting
    {
        int barsIndex;   // -1: minutes mode
        double minutes;
        const char* readout;
    };
    const Setting settings[] = {
        { 0, 0, "1b" },       { 3, 0, "8b" },        { 4, 0, "16b" },       { 7, 0, "128b" },
        { 8, 0, "256b" },     { -1, 0.01, "0.0m" },  { -1, 0.5, "0.5m" },   { -1, 2.5, "2m" },
        { -1, 30.0, "30m" },  { -1, 480.0, "480m" }, { -1, 888.0, "888m" }, { -1, 999.0, "999m" },
    };

    for (int scalePercent : { 100, 200 })
    {
        EditorFixture f (standalone);
        auto& e = *f.editor;
        e.setEditorUiScalePercent (scalePercent);
        e.toggleAutomationPanel();
        ASSERT_TRUE (e.loopLengthCombo.isVisible());
        f.engine->setLoopMaxMinutes (999.0);

        for (const auto& s : settings)
        {
            SCOPED_TRACE (juce::String (scalePercent) + " %, " + s.readout);
            if (s.barsIndex >= 0)
            {
                f.engine->setLoopBarsIndex (s.barsIndex);
            }
            else
            {
                f.engine->setLoopMinutes (s.minutes);
                f.engine->enableLoopMinutesMode();
            }
            e.syncLoopLengthCombo();
            e.timerCallback();

            auto& label = loopReadoutLabel (e);
            ASSERT_EQ (label.getText(), s.readout);
            const auto font = e.loopLengthCombo.getLookAndFeel().getComboBoxFont (e.loopLengthCombo);
            EXPECT_EQ (label.getFont().getHeight(), font.getHeight());
            const float box = (float) labelTextArea (label).getWidth();
            EXPECT_LE (drawnWidth (s.readout, font, e.uiScaleFactor), box * e.uiScaleFactor)
                << "box " << box << " at " << label.getBounds().toString();

            // The combo stays clear of the lane buttons beside it.
            EXPECT_LE (e.loopLengthCombo.getRight(), e.laneReadButtons[0].getX()) << s.readout;
        }
        if (scalePercent == 200)
            snapshot (e, "loop-readout-999m.png");
    }
}

TEST (EditorTextFit, EveryTextOfEveryViewFitsItsBox)
{
    struct View
    {
        const char* name;
        std::function<void (Editor&)> open;
    };
    const View views[] = {
        { "main page", [] (Editor&) {} },
        { "main page with gain strip and resonance",
          [] (Editor& e)
          {
              e.setShowMainFilterGainUi (true);
              e.setShowMainResonanceUi (true);
          } },
        { "automation panel", [] (Editor& e) { e.toggleAutomationPanel(); } },
        { "EQ Settings", [] (Editor& e) { e.toggleSettingsPage(); } },
        { "Filter Settings",
          [] (Editor& e)
          {
              e.toggleSettingsPage();
              e.showSettingsSubPage (Editor::filterSettingsPage);
          } },
        { "Program Settings", [] (Editor& e) { e.openProgramSettingsPage(); } },
    };

    for (int scalePercent : { 100, 200 })
        for (const auto& view : views)
        {
            SCOPED_TRACE (juce::String (view.name) + " at " + juce::String (scalePercent) + " %");
            EditorFixture f (standalone);
            auto& e = *f.editor;
            e.setEditorUiScalePercent (scalePercent);
            view.open (e);
            e.timerCallback();

            std::vector<Misfit> misfits;
            collectMisfits (e.editorContent, e.uiScaleFactor, misfits);
            EXPECT_TRUE (misfits.empty()) << describe (misfits);
            snapshot (e, juce::String ("text-fit-") + view.name + "-" + juce::String (scalePercent) + ".png");
        }
}
