// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Shared by the editor tests: a private settings folder and snapshot variable for each test, and
// lookups of the editor's children the way a user finds them (by name, text or title).

#include "core/PluginProcessor.h"
#include "editor/EditorSettings.h"
#include "editor/ModeButton.h"
#include "editor/PluginEditor.h"
#include "presets/UserPresets.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace orlisk::test
{
// Delivers what is waiting in the message queue (asynchronous updates, timer callbacks), as the
// host's event loop would between two user actions.
inline void deliverPendingMessages()
{
    for (int i = 0; i < 10000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

// Sets (or, with nullopt, removes) an environment variable for the life of the object.
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* variableName, std::optional<const char*> value) : name (variableName)
    {
        if (const char* old = std::getenv (name))
            previous = juce::String (old);
        if (value)
            setenv (name, *value, 1);
        else
            unsetenv (name);
    }

    ~ScopedEnvironment()
    {
        if (previous)
            setenv (name, previous->toRawUTF8(), 1);
        else
            unsetenv (name);
    }

private:
    const char* name;
    std::optional<juce::String> previous;
};

// Every editor test keeps its settings in a fresh temporary folder, outside any snapshot session,
// and has a home folder of its own, so that its user presets start from none and vanish with it.
class EditorTest : public testing::Test
{
protected:
    juce::TemporaryFile folderHolder, homeHolder;
    juce::File settingsFolder = folderHolder.getFile();
    juce::File homeFolder = homeHolder.getFile();
    ScopedEnvironment noSnapshot { orlisk::editor::snapshotVariable, std::nullopt };
    std::optional<ScopedEnvironment> home;
    juce::File presetFolder;

    void SetUp() override
    {
        ASSERT_TRUE (settingsFolder.createDirectory());
        orlisk::editor::setSettingsFolder (settingsFolder);
        ASSERT_TRUE (homeFolder.createDirectory());
        home.emplace ("HOME", homeFolder.getFullPathName().toRawUTF8());
        presetFolder = orlisk::presets::getUserPresetDirectory();
        ASSERT_TRUE (presetFolder.isAChildOf (homeFolder));
    }

    void TearDown() override
    {
        orlisk::editor::setSettingsFolder ({});
        settingsFolder.deleteRecursively();
        home.reset();
        homeFolder.deleteRecursively();
    }

    juce::File settingsFile() const { return orlisk::editor::settingsFile(); }

    void storeScale (const juce::String& percent) const
    {
        juce::PropertiesFile file (settingsFile(), orlisk::editor::settingsOptions());
        file.setValue (orlisk::editor::scaleKey, percent);
        ASSERT_TRUE (file.save());
    }

    juce::String storedScale() const
    {
        juce::PropertiesFile file (settingsFile(), orlisk::editor::settingsOptions());
        return file.getValue (orlisk::editor::scaleKey);
    }
};

template <typename T> T* findChild (juce::Component& parent, const std::function<bool (T&)>& matches)
{
    for (auto* child : parent.getChildren())
        if (auto* c = dynamic_cast<T*> (child); c != nullptr && matches (*c))
            return c;
    return nullptr;
}

inline juce::Slider& knob (juce::Component& editor, const juce::String& name)
{
    auto* s = findChild<juce::Slider> (editor, [&] (juce::Slider& c) { return c.getName() == name; });
    if (s == nullptr)
        throw std::runtime_error (("no knob " + name).toStdString());
    return *s;
}

inline orlisk::ui::OrliskModeButton& modeButton (juce::Component& editor, const juce::String& text)
{
    auto* b = findChild<orlisk::ui::OrliskModeButton> (editor, [&] (orlisk::ui::OrliskModeButton& c)
                                                       { return c.getButtonText() == text; });
    if (b == nullptr)
        throw std::runtime_error (("no mode button " + text).toStdString());
    return *b;
}

inline juce::TextButton& textButton (juce::Component& editor, const juce::String& text)
{
    auto* b = findChild<juce::TextButton> (editor, [&] (juce::TextButton& c) { return c.getButtonText() == text; });
    if (b == nullptr)
        throw std::runtime_error (("no button " + text).toStdString());
    return *b;
}

// Toggles keep their construction text as their component name, power switches included.
inline juce::ToggleButton& toggle (juce::Component& editor, const juce::String& name)
{
    auto* b = findChild<juce::ToggleButton> (editor, [&] (juce::ToggleButton& c) { return c.getName() == name; });
    if (b == nullptr)
        throw std::runtime_error (("no toggle " + name).toStdString());
    return *b;
}

inline juce::Label* labelWithProperty (juce::Component& editor, const char* property)
{
    return findChild<juce::Label> (editor, [&] (juce::Label& c) { return (bool) c.getProperties()[property]; });
}

// Sets a parameter in its own units, as a host does.
inline void hostSets (HalvernOrliskAudioProcessor& processor, const char* id, float value)
{
    auto* p = processor.apvts.getParameter (id);
    ASSERT_NE (p, nullptr) << id;
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

inline OwnedEditor<HalvernOrliskAudioProcessorEditor> openEditor (HalvernOrliskAudioProcessor& processor)
{
    auto* editor = dynamic_cast<HalvernOrliskAudioProcessorEditor*> (processor.createEditorIfNeeded());
    return OwnedEditor<HalvernOrliskAudioProcessorEditor> (editor);
}
} // namespace orlisk::test
