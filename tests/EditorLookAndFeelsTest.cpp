/*
 * Tests FilterKnobLookAndFeel and LinkButtonLookAndFeel by rendering real sliders to images and
 * checking their pixels by hue and alpha, or by comparing layouts and fonts with those of
 * LookAndFeel_V4. TestKnob builds a slider inside a parent and gives its outline, fill and thumb
 * pure red, green and blue, so ring, value arc and thumb can be told apart. registerKnob stores
 * the slider in one of the look-and-feel's three knob pointers; the tests expect registered
 * sliders to get the custom drawing and any other slider to match LookAndFeel_V4 pixel for pixel.
 * Each test builds fresh knobs, so no state carries over between cases.
 */
#include "ImageTestHelpers.h"

#include "editor/EditorLookAndFeels.h"

#include <gtest/gtest.h>

namespace
{
// A knob in pure colours so that each part of the drawing can be told apart by hue.
struct TestKnob
{
    // The slider sits inside a parent so that disabling the parent alone can be tested. Its 85 x
    // 120 size is the one the ring-thickness figures assume: radius 32.5 and ring 8.
    TestKnob()
    {
        parent.addAndMakeVisible (slider);
        parent.setBounds (0, 0, 85, 120);
        slider.setBounds (0, 0, 85, 120);
        slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider.setRange (0.0, 1.0);
        slider.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (0xffff0000));
        slider.setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0xff00ff00));
        slider.setColour (juce::Slider::thumbColourId, juce::Colour (0xff0000ff));
        slider.setLookAndFeel (&lookAndFeel);
    }

    ~TestKnob()
    {
        // Detaches the look-and-feel before the members are destroyed, so the slider holds no
        // pointer to it while they go away.
        slider.setLookAndFeel (nullptr);
    }

    juce::Image render()
    {
        // Snapshots only the slider, at scale 1, so one pixel is one component unit and
        // coordinates match the layout figures.
        return slider.createComponentSnapshot (slider.getLocalBounds(), true, 1.0f);
    }

    // Declared before the slider, so it is destroyed after it.
    FilterKnobLookAndFeel lookAndFeel;
    juce::Component parent;
    juce::Slider slider;
};

// The values 0, 1 and 2 index the thickness array and number the saved image names.
enum class Registration
{
    outputGain,
    resonance,
    mainResonance
};

// Sets exactly one of the three pointers and leaves the other two as they were.
void registerKnob (FilterKnobLookAndFeel& lookAndFeel, juce::Slider& slider, Registration as)
{
    switch (as)
    {
        case Registration::outputGain:    lookAndFeel.outputGainKnob = &slider; break;
        case Registration::resonance:     lookAndFeel.resonanceKnob = &slider; break;
        case Registration::mainResonance: lookAndFeel.mainResonanceKnob = &slider; break;
    }
}

// The ring's thickness where it crosses the knob's vertical centre line at 12 o'clock.
int ringThicknessAtTop (const juce::Image& image)
{
    // Counts red pixels with alpha of at least 128 in the single centre column over the upper
    // half, which crosses the ring once at 12 o'clock.
    const auto centreX = image.getWidth() / 2;
    return ImageTest::count (image, { centreX, 0, 1, image.getHeight() / 2 },
                             [] (juce::Colour c) { return ImageTest::isReddish (c) && c.getAlpha() >= 128; });
}
}

TEST (FilterKnobLookAndFeel, RegisteredKnobShowsRingValueArcAndThumbInItsColours)
{
    for (auto as : { Registration::outputGain, Registration::resonance, Registration::mainResonance })
    {
        TestKnob knob;
        registerKnob (knob.lookAndFeel, knob.slider, as);
        knob.slider.setValue (0.6, juce::dontSendNotification);

        const auto image = knob.render();
        ImageTest::save (image, "knob-enabled-" + juce::String ((int) as));

        // In an enabled knob each part reaches full alpha somewhere, so nothing is dimmed.
        EXPECT_EQ (ImageTest::strongest (image, image.getBounds(), ImageTest::isReddish).getAlpha(), 255);
        EXPECT_EQ (ImageTest::strongest (image, image.getBounds(), ImageTest::isGreenish).getAlpha(), 255);
        EXPECT_EQ (ImageTest::strongest (image, image.getBounds(), ImageTest::isBluish).getAlpha(), 255);

        // The value arc starts at the lower left (start angle 1.2 pi) and stops before the end.
        const auto half = image.getBounds().withWidth (image.getWidth() / 2);
        // More than 50 green pixels in the left half show that the arc starts at the lower left.
        EXPECT_GT (ImageTest::count (image, half, ImageTest::isGreenish), 50);
    }
}

TEST (FilterKnobLookAndFeel, DisabledKnobIsDimmedAndHasNoValueArc)
{
    struct Case
    {
        bool disableSlider, disableParent;
    };

    // Each part of the knob is measured alone, the others made transparent, so that
    // overlapping edges do not mix: ring and thumb at 0.38 of their alpha, no value arc.
    enum Part
    {
        ring,
        valueArc,
        thumb
    };

    const juce::Colour transparent (0x00000000);

    // Slider disabled, parent disabled, or both: each case must dim the knob in the same way.
    for (auto c : { Case { true, false }, Case { false, true }, Case { true, true } })
    {
        SCOPED_TRACE (testing::Message() << "slider disabled " << c.disableSlider << ", parent disabled " << c.disableParent);

        for (auto part : { ring, valueArc, thumb })
        {
            TestKnob knob;
            registerKnob (knob.lookAndFeel, knob.slider, Registration::resonance);
            knob.slider.setValue (1.0, juce::dontSendNotification);
            knob.slider.setEnabled (! c.disableSlider);
            knob.parent.setEnabled (! c.disableParent);

            // Only the part under test keeps its colour, so its alpha is not raised by an
            // overlapping edge.
            if (part != ring)
                knob.slider.setColour (juce::Slider::rotarySliderOutlineColourId, transparent);
            if (part != valueArc)
                knob.slider.setColour (juce::Slider::rotarySliderFillColourId, transparent);
            if (part != thumb)
                knob.slider.setColour (juce::Slider::thumbColourId, transparent);

            const auto image = knob.render();
            const auto strongest = ImageTest::strongest (image, image.getBounds());

            if (part == valueArc)
            {
                EXPECT_EQ (ImageTest::countDrawn (image, image.getBounds()), 0);
            }
            else
            {
                // 255 x 0.38 = 96.9, which rounds to 97.
                EXPECT_EQ (strongest.getAlpha(), 97) << "part " << (int) part;  // round (255 x 0.38)
                EXPECT_TRUE (part == ring ? ImageTest::isReddish (strongest) : ImageTest::isBluish (strongest));
            }
        }

        // All three together, for a reader to look at.
        TestKnob knob;
        registerKnob (knob.lookAndFeel, knob.slider, Registration::resonance);
        knob.slider.setValue (1.0, juce::dontSendNotification);
        knob.slider.setEnabled (! c.disableSlider);
        knob.parent.setEnabled (! c.disableParent);
        const auto image = knob.render();
        ImageTest::save (image, "knob-disabled");
        // Even with every colour set, no pixel has any green, so a disabled knob draws no value
        // arc.
        EXPECT_EQ (ImageTest::count (image, image.getBounds(), [] (juce::Colour col) { return col.getGreen() > 0; }), 0);
    }
}

TEST (FilterKnobLookAndFeel, MainResonanceKnobHasTheThinnerRing)
{
    // 85 x 120: radius 32.5, ring 8 wide; the main page's knob draws 0.68 of that (5.44).
    int thickness[3] {};

    for (auto as : { Registration::outputGain, Registration::resonance, Registration::mainResonance })
    {
        TestKnob knob;
        registerKnob (knob.lookAndFeel, knob.slider, as);
        // At value 0 the value arc covers little, so the red count at the top is ring thickness
        // alone.
        knob.slider.setValue (0.0, juce::dontSendNotification);
        thickness[(int) as] = ringThicknessAtTop (knob.render());
    }

    EXPECT_NEAR (thickness[0], 8, 1);
    EXPECT_NEAR (thickness[1], 8, 1);
    // 0.68 x 8 = 5.44; counting pixels with alpha of at least 128 gives about 5.
    EXPECT_NEAR (thickness[2], 5, 1);
}

TEST (FilterKnobLookAndFeel, OtherSlidersAreDrawnAsLookAndFeelV4DrawsThem)
{
    TestKnob knob;  // nothing registered
    knob.slider.setValue (0.6, juce::dontSendNotification);
    const auto withFilterKnobLook = knob.render();

    juce::LookAndFeel_V4 standard;
    // Draws the same slider with the standard look, then restores the custom one so the destructor
    // sees the state it expects.
    knob.slider.setLookAndFeel (&standard);
    const auto withStandardLook = knob.render();
    knob.slider.setLookAndFeel (&knob.lookAndFeel);

    int differing = 0;

    for (int y = 0; y < withStandardLook.getHeight(); ++y)
        for (int x = 0; x < withStandardLook.getWidth(); ++x)
            if (withStandardLook.getPixelAt (x, y) != withFilterKnobLook.getPixelAt (x, y))
                ++differing;

    EXPECT_EQ (differing, 0);
    EXPECT_GT (ImageTest::countDrawn (withFilterKnobLook, withFilterKnobLook.getBounds()), 100);

    // The same slider registered is drawn differently (smaller thumb).
    knob.lookAndFeel.resonanceKnob = &knob.slider;
    const auto registered = knob.render();
    // Once registered, the same slider shows fewer blue pixels than the standard drawing.
    EXPECT_LT (ImageTest::count (registered, registered.getBounds(), ImageTest::isBluish),
               ImageTest::count (withStandardLook, withStandardLook.getBounds(), ImageTest::isBluish));
}

TEST (FilterKnobLookAndFeel, SliderLayoutLiftsAValueBoxBelowAVerticalDragKnob)
{
    struct Case
    {
        juce::Slider::SliderStyle style;
        juce::Slider::TextEntryBoxPosition box;
        int boxHeight;
        bool lifted;
    };

    const Case cases[] = {
        { juce::Slider::RotaryVerticalDrag, juce::Slider::TextBoxBelow, 20, true },
        { juce::Slider::RotaryVerticalDrag, juce::Slider::TextBoxBelow, 12, true },
        { juce::Slider::RotaryVerticalDrag, juce::Slider::TextBoxBelow, 0, false },
        { juce::Slider::RotaryVerticalDrag, juce::Slider::TextBoxAbove, 20, false },
        { juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox, 20, false },
        { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow, 20, false },
        { juce::Slider::LinearVertical, juce::Slider::TextBoxBelow, 20, false },
    };

    FilterKnobLookAndFeel lookAndFeel;
    juce::LookAndFeel_V4 standard;

    for (const auto& c : cases)
    {
        juce::Slider slider (c.style, c.box);
        slider.setTextBoxStyle (c.box, false, 60, c.boxHeight);
        slider.setBounds (0, 0, 85, 120);

        // The standard layout is the reference; the custom one may differ only by the 8-unit lift.
        const auto expected = standard.getSliderLayout (slider);
        const auto layout = lookAndFeel.getSliderLayout (slider);
        const auto shift = c.lifted ? 8 : 0;
        SCOPED_TRACE (testing::Message() << "style " << (int) c.style << ", box " << (int) c.box << ", height " << c.boxHeight);

        // For example, if the standard box spans y 100 to 120, the lifted box spans 92 to 120 and
        // the knob loses those 8 units from its bottom. Cases that are not lifted must equal the
        // standard layout exactly.
        EXPECT_EQ (layout.sliderBounds, expected.sliderBounds.withHeight (expected.sliderBounds.getHeight() - shift));
        EXPECT_EQ (layout.textBoxBounds, expected.textBoxBounds.withTop (expected.textBoxBounds.getY() - shift));

        if (c.lifted)
        {
            // The value box keeps its bottom edge and takes over the 8 units the knob gave up.
            EXPECT_EQ (layout.textBoxBounds.getBottom(), 120);
            EXPECT_EQ (layout.sliderBounds.getBottom(), layout.textBoxBounds.getY());
        }
    }
}

TEST (LinkButtonLookAndFeel, FontIsPlainAndAtMostTen)
{
    struct Case
    {
        int buttonHeight;
        float fontHeight;
    };

    LinkButtonLookAndFeel lookAndFeel;
    juce::TextButton button ("=");

    // Expected height is 0.55 of the button height, capped at 10: 18 gives 9.9, 10 gives 5.5, and
    // 22 gives 12.1, which is capped to 10.
    for (auto c : { Case { 22, 10.0f }, Case { 18, 9.9f }, Case { 10, 5.5f }, Case { 40, 10.0f } })
    {
        const auto font = lookAndFeel.getTextButtonFont (button, c.buttonHeight);
        EXPECT_NEAR (font.getHeight(), c.fontHeight, 1.0e-5f) << c.buttonHeight;
        EXPECT_FALSE (font.isBold());
        EXPECT_FALSE (font.isItalic());
        EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    }
}
