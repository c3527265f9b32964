#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The content of the audio/MIDI settings dialog: JUCE's device selector, and above it,
    while no audio device is open, a note that says so and why (what JUCE told when the
    devices were opened, or that no device type lists any device). Without it the dialog
    would show an empty device list and say nothing. */
class AudioSettingsPanel : public juce::Component, private juce::ChangeListener
{
public:
    /** `openError` is what the device manager said when the program opened its devices
        (empty when it said nothing). */
    AudioSettingsPanel (juce::AudioDeviceManager& manager, const juce::String& openError, int width,
                        int selectorHeight);
    ~AudioSettingsPanel() override;

    juce::AudioDeviceSelectorComponent& getSelector() noexcept { return *selector; }
    /** The note shown above the selector; empty (and taking no room) while a device is open. */
    juce::String getNote() const { return noteText; }
    /** Where the note is drawn, in the panel. */
    juce::Rectangle<int> getNoteArea() const;

    /** What the note says while no device is open: that none is, then why. `openError` is
        JUCE's text from opening the devices, `typeNames` the device types there are, and
        `anyDeviceListed` whether any of them lists a device. */
    static juce::String describeNoDevice (const juce::String& openError, const juce::StringArray& typeNames,
                                          bool anyDeviceListed);

    void paint (juce::Graphics&) override;
    void resized() override;
    void childBoundsChanged (juce::Component* child) override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void updateNote();
    juce::TextLayout noteLayout (float width) const;
    int noteHeight() const;

    juce::AudioDeviceManager& deviceManager;
    juce::String errorWhenOpened;
    juce::String noteText;
    std::unique_ptr<juce::AudioDeviceSelectorComponent> selector;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioSettingsPanel)
};
