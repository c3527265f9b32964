/*
 * Puts JUCE's device selector below a note that appears only while the device manager has no audio
 * device open. The constructor builds the selector, works out the note with updateNote and sizes
 * the panel. After that, each change the device manager broadcasts rebuilds the note, and the
 * panel resizes itself whenever the text differs. The panel's height is always the note's height
 * plus the selector's own height, so a new note or a taller selector reflows it. The note's height
 * comes from laying out its text at the panel's width, so the width must be set before any height
 * is taken.
 */
#include "standalone/AudioSettingsPanel.h"

#include <cmath>

namespace
{
constexpr float noteFontHeight = 15.0f;
constexpr int noteMargin = 8;
const juce::Colour noteColour (0xffffc266); // amber, on the dialog's black
} // namespace

AudioSettingsPanel::AudioSettingsPanel (juce::AudioDeviceManager& manager, const juce::String& openError, int width,
                                        int selectorHeight)
    : deviceManager (manager), errorWhenOpened (openError)
{
    constexpr int maxChannels = 256;
    // From 0 to 256 input and output channels, with the MIDI input list and MIDI output selector
    // shown, channels shown as stereo pairs, and the advanced options not hidden behind a button.
    selector = std::make_unique<juce::AudioDeviceSelectorComponent> (deviceManager, 0, maxChannels, 0, maxChannels,
                                                                     true, true, true, false);
    addAndMakeVisible (*selector);
    updateNote();
    selector->setSize (width, selectorHeight);
    // The width first: the note's height depends on it.
    setSize (width, selector->getHeight());
    setSize (width, noteHeight() + selector->getHeight());
    // The listener is added only once the panel is fully sized, and the destructor removes it.
    deviceManager.addChangeListener (this);
}

AudioSettingsPanel::~AudioSettingsPanel()
{
    deviceManager.removeChangeListener (this);
}

juce::String AudioSettingsPanel::describeNoDevice (const juce::String& openError, const juce::StringArray& typeNames,
                                                   bool anyDeviceListed)
{
    const auto none = TRANS ("No audio device is open.");
    // JUCE's own words, on one line.
    auto said = openError.replaceCharacters ("\r\n", "  ").trim();
    // Each line break becomes a space, and runs of spaces shrink one at a time: "a\r\nb" becomes
    // "a  b" and then "a b".
    while (said.contains ("  "))
        said = said.replace ("  ", " ");
    if (said.isNotEmpty())
        return none + " " + said;
    // JUCE's own text wins. For example, with no error, types {ALSA, JACK} and no device listed,
    // the note reads "No audio device is open. No device type lists a device (ALSA, JACK)."
    if (!anyDeviceListed)
        return none + " " +
               (typeNames.isEmpty()
                    ? TRANS ("There is no audio device type.")
                    : TRANS ("No device type lists a device") + " (" + typeNames.joinIntoString (", ") + ").");
    return none + " " + TRANS ("Choose one below.");
}

void AudioSettingsPanel::updateNote()
{
    if (deviceManager.getCurrentAudioDevice() != nullptr)
    {
        // What went wrong at the start is no longer why none is open.
        errorWhenOpened.clear();
        noteText.clear();
        return;
    }

    juce::StringArray typeNames;
    bool anyDeviceListed = false;
    for (auto* type : deviceManager.getAvailableDeviceTypes())
    {
        typeNames.add (type->getTypeName());
        // A type counts as listing a device when either its output names or its input names are
        // not empty.
        anyDeviceListed =
            anyDeviceListed || !type->getDeviceNames (false).isEmpty() || !type->getDeviceNames (true).isEmpty();
    }
    noteText = describeNoDevice (errorWhenOpened, typeNames, anyDeviceListed);
}

juce::TextLayout AudioSettingsPanel::noteLayout (float width) const
{
    juce::AttributedString text;
    text.append (noteText, juce::Font (noteFontHeight), noteColour);
    text.setJustification (juce::Justification::topLeft);
    juce::TextLayout layout;
    // At least 1 wide, so the layout still gets a positive width when the panel is narrower than
    // both margins.
    layout.createLayout (text, juce::jmax (1.0f, width));
    return layout;
}

int AudioSettingsPanel::noteHeight() const
{
    if (noteText.isEmpty())
        return 0;
    // The margin sits above and below the wrapped text. For example, text 37.2 high rounds up to
    // 38, giving 38 + 16 = 54.
    return 2 * noteMargin + (int)std::ceil (noteLayout ((float)(getWidth() - 2 * noteMargin)).getHeight());
}

juce::Rectangle<int> AudioSettingsPanel::getNoteArea() const
{
    return getLocalBounds().withHeight (noteHeight()).reduced (noteMargin);
}

void AudioSettingsPanel::paint (juce::Graphics& g)
{
    if (noteText.isNotEmpty())
        noteLayout ((float)getNoteArea().getWidth()).draw (g, getNoteArea().toFloat());
}

void AudioSettingsPanel::resized()
{
    // The selector keeps the height it gives itself.
    selector->setBounds (0, noteHeight(), getWidth(), selector->getHeight());
}

void AudioSettingsPanel::childBoundsChanged (juce::Component* child)
{
    // The selector fits its height to the controls it shows; the panel (and the dialog
    // around it) follows.
    if (child == selector.get())
        setSize (getWidth(), noteHeight() + selector->getHeight());
}

void AudioSettingsPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const auto before = noteText;
    updateNote();
    // Comparing with the old text skips the relayout on broadcasts that change nothing the note
    // says.
    if (noteText != before)
    {
        setSize (getWidth(), noteHeight() + selector->getHeight());
        // Called directly so that the selector moves under the new note even when setSize leaves
        // the size unchanged.
        resized();
        repaint();
    }
}
