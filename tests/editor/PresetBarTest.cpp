// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditorTestSupport.h"

#include "core/FactoryPresets.h"
#include "editor/PresetBox.h"
#include "editor/PresetPanel.h"

using namespace orlisk::test;
using orlisk::ui::OrliskPresetPanel;

namespace
{
// Finds the editor's preset combo box by its component name "Preset". It throws instead of
// returning null, so a test that cannot find the box stops there rather than dereferencing null.
orlisk::ui::OrliskPresetBox& presetBox (juce::Component& editor)
{
    auto* box = findChild<orlisk::ui::OrliskPresetBox> (editor, [] (juce::ComboBox& c) { return c.getName() == "Preset"; });
    if (box == nullptr)
        throw std::runtime_error ("no preset box");
    return *box;
}

// Finds the modified marker by its text "*". Tests read its visibility, not its text, to tell
// whether the live state still matches what was last loaded or saved.
juce::Label& modifiedMarker (juce::Component& editor)
{
    auto* label = findChild<juce::Label> (editor, [] (juce::Label& l) { return l.getText() == "*"; });
    if (label == nullptr)
        throw std::runtime_error ("no modified marker");
    return *label;
}

// Counts only the editor's direct children that are preset panels, so a panel that is hidden but
// not yet destroyed still counts. A count of 1 after two SAVE AS presses shows that no second
// panel was opened.
int countPanels (juce::Component& editor)
{
    int n = 0;
    for (auto* child : editor.getChildren())
        n += dynamic_cast<OrliskPresetPanel*> (child) != nullptr ? 1 : 0;
    return n;
}

// Unlike presetBox, this returns null when no panel is open, so tests can assert that a panel is
// absent.
OrliskPresetPanel* panelOf (juce::Component& editor)
{
    return findChild<OrliskPresetPanel> (editor, [] (OrliskPresetPanel&) { return true; });
}

// The menu as a user reads it: "# heading", "---" for a separator, "ID name" for an item.
juce::StringArray menuOf (juce::ComboBox& box)
{
    juce::StringArray entries;
    // The iterator walks the root menu in display order and is built without its recursive flag,
    // so only top-level entries are listed; an empty menu gives an empty array.
    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSectionHeader)
            entries.add ("# " + item.text);
        else if (item.isSeparator)
            entries.add ("---");
        else
            entries.add (juce::String (item.itemID) + " " + item.text);
    }
    return entries;
}

juce::StringArray factoryEntries()
{
    // Factory program i gets ID i + 1, because a combo box keeps ID 0 for "nothing selected". For
    // example, program 4 is listed as "5 <name>", which matches the selected ID 5 that the first
    // test expects after setCurrentProgram (4).
    juce::StringArray entries { "# FACTORY PRESETS" };
    for (int i = 0; i < orlisk::numFactoryPresets; ++i)
        entries.add (juce::String (i + 1) + " " + orlisk::factoryPresetName (i));
    return entries;
}

float valueOf (HalvernOrliskAudioProcessor& processor, const char* id)
{
    // Returns the value in the parameter's own range (for example 71 for compress), not the
    // normalised 0..1 value. The id must name an existing parameter, because the returned pointer
    // is used without a check.
    return processor.apvts.getRawParameterValue (id)->load();
}

juce::MemoryBlock stateOf (HalvernOrliskAudioProcessor& processor)
{
    // The processor's full serialised state, so two blocks compared byte for byte tell whether
    // anything saved differs.
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

juce::Colour buttonColour (juce::Component& editor, const char* text)
{
    // The colour the slot buttons are compared by in the A/B tests, which is how the active slot
    // is told apart.
    return textButton (editor, text).findColour (juce::TextButton::buttonColourId);
}

// presetFolder comes from EditorTest; every helper below reads or writes preset files in it.
class PresetBar : public EditorTest
{
protected:
    // A preset saved by another instance, with the compress amount as its fingerprint.
    void savePreset (const juce::String& name, float compress) const
    {
        // A separate processor, so saving never touches the one under test. Compress is the only
        // value changed, so reading compress later shows which preset, if any, was loaded.
        HalvernOrliskAudioProcessor other;
        hostSets (other, "compress", compress);
        // An ASSERT in a void helper returns only from the helper, so the calling test keeps
        // running after a failed save.
        ASSERT_TRUE (orlisk::presets::savePreset (other, presetFolder, name)) << name;
    }

    juce::File presetFile (const juce::String& baseName) const
    {
        // Maps a base name to its preset file, for example "Night" becomes "Night" plus
        // fileExtension inside presetFolder.
        return presetFolder.getChildFile (baseName + orlisk::presets::fileExtension);
    }

    // A file made outside the plug-in, under exactly this base name.
    void copyPresetAs (const juce::String& from, const juce::String& baseName) const
    {
        // Copies an existing preset's bytes under a raw base name. This bypasses the name cleaning
        // that savePreset applies, so names such as "Night?" or " Night" can exist on disk.
        ASSERT_TRUE (presetFile (from).copyFileTo (presetFile (baseName))) << baseName;
    }

    static void choose (juce::ComboBox& box, const juce::String& text)
    {
        // The first item whose text matches wins. Selecting by visible text lets tests pick
        // factory and user entries alike without knowing their IDs.
        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemText (i) == text)
            {
                // Synchronous notification runs the box's change handling before setSelectedId
                // returns, so the load is finished when choose returns. Selecting the ID already
                // shown sends no change, which is why the reload test calls itemPicked directly.
                box.setSelectedId (box.getItemId (i), juce::sendNotificationSync);
                return;
            }
        // Reached only when no item matches. FAIL returns from this helper alone, so the test goes
        // on with the selection unchanged.
        FAIL() << "no menu item " << text;
    }

    static OrliskPresetPanel& openSavePanel (HalvernOrliskAudioProcessorEditor& editor, const juce::String& name)
    {
        // Calls onClick directly instead of simulating a mouse click, so the handler runs at once.
        textButton (editor, "SAVE AS").onClick();
        auto* panel = panelOf (editor);
        if (panel == nullptr)
            throw std::runtime_error ("SAVE AS opened no panel");
        // Passing false sets the text without sending a change message, as if the user had typed
        // it.
        panel->nameEditor.setText (name, false);
        return *panel;
    }
};
} // namespace

TEST_F (PresetBar, WithoutUserPresetsTheMenuHoldsOnlyTheFactoryPrograms)
{
    HalvernOrliskAudioProcessor processor;
    // Program index 4 should appear in the box as ID 5.
    processor.setCurrentProgram (4);
    auto editor = openEditor (processor);

    auto& box = presetBox (*editor);
    // An exact match shows that no separator or user heading appears while there are no user
    // presets.
    EXPECT_EQ (menuOf (box), factoryEntries());
    EXPECT_EQ (box.getSelectedId(), 5);
    EXPECT_FALSE (presetFolder.exists()); // looking creates no folder
}

TEST_F (PresetBar, UserPresetsFollowInNaturalOrderFromID1000)
{
    // The expected order below is natural and ignores case: "Voice 2" comes before "Voice 10", and
    // "alpha" comes before "Voice".
    for (const char* name : { "Voice 10", "Voice 2", "alpha", ".Night" })
        savePreset (name, 50.0f);
    // A file without the preset extension in the same folder must not appear in the menu.
    ASSERT_TRUE (presetFolder.getChildFile ("notes.txt").replaceWithText ("not a preset"));

    HalvernOrliskAudioProcessor processor;
    auto editor = openEditor (processor);

    auto expected = factoryEntries();
    // User preset IDs start at 1000, clear of the factory IDs 1 to numFactoryPresets.
    expected.addArray ({ "---", "# USER PRESETS", "1000 .Night", "1001 alpha", "1002 Voice 2", "1003 Voice 10" });
    EXPECT_EQ (menuOf (presetBox (*editor)), expected);
    EXPECT_EQ (presetBox (*editor).getSelectedId(), 1); // opening never picks a user preset
}

TEST_F (PresetBar, ChoosingAUserPresetLoadsItWholeAndMarksItUnmodified)
{
    {
        HalvernOrliskAudioProcessor other;
        // The saved state carries a program, two parameters and an oversampling quality, so the
        // load can be checked as a whole.
        other.setCurrentProgram (2);
        hostSets (other, "compress", 71.0f);
        hostSets (other, "roomMode", 2.0f);
        other.setOversamplingQuality (1);
        ASSERT_TRUE (orlisk::presets::savePreset (other, presetFolder, "Night"));
    }

    HalvernOrliskAudioProcessor processor;
    auto editor = openEditor (processor);
    auto& box = presetBox (*editor);
    auto& marker = modifiedMarker (*editor);
    // The "4" is a separate literal because a hex escape takes in every hex digit that follows it;
    // joined, the 4 would become part of the escape.
    const auto fourTimes = juce::String::fromUTF8 ("\xc3\x97"
                                                   "4");

    hostSets (processor, "compress", 10.0f);
    // A host-side change shows in the marker once timerCallback runs, which the test calls
    // directly instead of waiting for the timer.
    editor->timerCallback();
    EXPECT_TRUE (marker.isVisible());

    choose (box, "Night");
    EXPECT_FLOAT_EQ (valueOf (processor, "compress"), 71.0f);
    EXPECT_FLOAT_EQ (valueOf (processor, "roomMode"), 2.0f);
    EXPECT_EQ (processor.getOversamplingQuality(), 1);
    // The loaded oversampling quality must also reach the quality button's toggle state, not only
    // the processor.
    EXPECT_TRUE (textButton (*editor, fourTimes).getToggleState());
    EXPECT_FALSE (marker.isVisible());

    // The timer keeps a user preset showing; it follows the host only among factory programs.
    editor->timerCallback();
    EXPECT_EQ (box.getText(), "Night");
    EXPECT_FALSE (marker.isVisible());

    // Away from the loaded values and back to them exactly.
    auto& compress = knob (*editor, "Compress");
    compress.setValue (40.0, juce::sendNotificationSync);
    editor->timerCallback();
    EXPECT_TRUE (marker.isVisible());
    // Going back to exactly 71 hides the marker again, so the marker compares values rather than
    // counting edits.
    compress.setValue (71.0, juce::sendNotificationSync);
    editor->timerCallback();
    EXPECT_FALSE (marker.isVisible());

    // A factory program from the step buttons is a load too.
    compress.setValue (12.0, juce::sendNotificationSync);
    // Loading a factory program replaces the user preset as the reference, so the compress value
    // of 12 set just before no longer counts as a change.
    textButton (*editor, ">").onClick();
    editor->timerCallback();
    EXPECT_FALSE (marker.isVisible());
    // The box follows the processor's new program, again shown as its index plus one.
    EXPECT_EQ (box.getSelectedId(), processor.getCurrentProgram() + 1);
}

TEST_F (PresetBar, APresetWhoseFileIsGoneOrUnreadableLoadsNothing)
{
    savePreset ("Gone", 80.0f);
    savePreset ("Garbage", 80.0f);
    HalvernOrliskAudioProcessor processor;
    auto editor = openEditor (processor);
    // Both files are spoiled after the editor has built its menu, so their entries are still there
    // to choose.
    ASSERT_TRUE (presetFile ("Gone").deleteFile());
    ASSERT_TRUE (presetFile ("Garbage").replaceWithText ("not a state"));

    // Each case sets a different compress value, so a value left over from the previous case would
    // show up in the check.
    const std::pair<const char*, float> cases[] { { "Gone", 61.5f }, { "Garbage", 63.5f } };
    for (const auto& [name, compress] : cases)
    {
        hostSets (processor, "compress", compress);
        editor->timerCallback();
        EXPECT_TRUE (modifiedMarker (*editor).isVisible()) << name;

        choose (presetBox (*editor), name);
        // The value set through the host stays, so nothing was loaded from the missing or garbage
        // file.
        EXPECT_FLOAT_EQ (valueOf (processor, "compress"), compress) << name;
        editor->timerCallback();
        EXPECT_FALSE (modifiedMarker (*editor).isVisible()) << name; // taken as loaded all the same
    }
}

TEST_F (PresetBar, SaveAsOpensOneNonModalPanelAndAnEmptyNameDoesNothing)
{
    HalvernOrliskAudioProcessor processor;
    auto editor = openEditor (processor);
    // Sets a UI scale so that the panel's transform can be compared with getUiScale below.
    editor->selectScale (85);

    textButton (*editor, "SAVE AS").onClick();
    // A second press while the panel is open must not add another panel.
    textButton (*editor, "SAVE AS").onClick();
    ASSERT_EQ (countPanels (*editor), 1);
    auto& panel = *panelOf (*editor);
    EXPECT_EQ (panel.title(), "SAVE PRESET AS");
    EXPECT_EQ (panel.message(), "Store every automatable control and quality setting.");
    EXPECT_EQ (panel.nameEditor.getText(), "My Voice Preset");
    EXPECT_TRUE (panel.nameEditor.isVisible());
    EXPECT_EQ (panel.confirmButton.getButtonText(), "SAVE");
    EXPECT_EQ (panel.cancelButton.getButtonText(), "CANCEL");
    // The panel sits at fixed editor bounds and carries the editor's scale as its own transform.
    EXPECT_EQ (panel.getBounds(), HalvernOrliskAudioProcessorEditor::savePanelBounds);
    EXPECT_TRUE (panel.getTransform() == juce::AffineTransform::scale (editor->getUiScale()));
    EXPECT_TRUE (panel.isVisible());
    EXPECT_FALSE (panel.isCurrentlyModal());

    // Blank names, including those made only of spaces or a tab, are refused before anything is
    // written; even the preset folder is not created.
    for (const char* blank : { "", "   ", "\t" })
    {
        panel.nameEditor.setText (blank, false);
        panel.confirmButton.onClick();
        EXPECT_FALSE (presetFolder.exists()) << "'" << blank << "'";
        EXPECT_TRUE (panel.isVisible());
    }

    // A name that cleans to nothing fails: nothing is written and the panel stays as it was.
    panel.nameEditor.setText ("///", false);
    panel.confirmButton.onClick();
    EXPECT_TRUE (panel.isVisible());
    EXPECT_EQ (panel.title(), "SAVE PRESET AS");
    EXPECT_FALSE (presetFolder.exists());

    // The rest of the editor stays usable meanwhile.
    knob (*editor, "Compress").setValue (66.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (valueOf (processor, "compress"), 66.0f);
}

TEST_F (PresetBar, SavingWritesTheStateSelectsItAndClosesThePanelAfterItsCallback)
{
    HalvernOrliskAudioProcessor processor;
    auto editor = openEditor (processor);
    hostSets (processor, "compress", 62.0f);
    editor->timerCallback();
    ASSERT_TRUE (modifiedMarker (*editor).isVisible());

    // Leading and trailing spaces are trimmed, so the file and the menu entry are both named
    // "Morning Show".
    auto& panel = openSavePanel (*editor, "  Morning Show ");
    panel.confirmButton.onClick();

    juce::MemoryBlock written;
    ASSERT_TRUE (presetFile ("Morning Show").loadFileAsData (written));
    // The file holds exactly the state the processor would serialise now.
    EXPECT_EQ (written, stateOf (processor));
    EXPECT_EQ (presetBox (*editor).getText(), "Morning Show");
    EXPECT_FALSE (modifiedMarker (*editor).isVisible());

    // Hidden at once, destroyed only once the button's callback has returned.
    ASSERT_EQ (panelOf (*editor), &panel);
    EXPECT_FALSE (panel.isVisible());
    // The panel's deletion waits for a posted message, which deliverPendingMessages runs here.
    deliverPendingMessages();
    EXPECT_EQ (countPanels (*editor), 0);

    // The saved preset is what the marker compares with now.
    editor->timerCallback();
    EXPECT_FALSE (modifiedMarker (*editor).isVisible());
}

TEST_F (PresetBar, TheMenuShowsASavedPresetUnderTheNameItsFileGot)
{
    HalvernOrliskAudioProcessor processor;
    auto editor = openEditor (processor);

    const auto eighty = juce::String::repeatedString ("n", 80);
    // Each pair gives the typed name and the name it should be saved under: the slash is dropped,
    // trailing spaces and a trailing dot are trimmed, and 80 characters are cut to 64.
    const std::pair<juce::String, juce::String> cases[] {
        { "Morning/Show", "MorningShow" },
        { "A /", "A" }, // nothing left at the end that the file name and the menu would differ by
        { "Late show. ", "Late show" },
        { eighty, eighty.substring (0, 64) },
    };
    for (const auto& [typed, saved] : cases)
    {
        openSavePanel (*editor, typed).confirmButton.onClick();
        EXPECT_TRUE (presetFile (saved).existsAsFile()) << typed;
        auto& box = presetBox (*editor);
        EXPECT_EQ (box.getText(), saved) << typed;
        EXPECT_GE (box.getSelectedId(), 1000) << typed; // the user preset's own entry
        // Lets each saved panel be destroyed before the next SAVE AS opens a new one.
        deliverPendingMessages();
    }
}

TEST_F (PresetBar, AReopenedProjectShowsTheLoadedPresetAndWhetherItChanged)
{
    savePreset ("Night", 44.0f);
    savePreset ("Gone", 45.0f);
    // Wraps the factory name lookup so that the table below stays short.
    auto factoryName = [] (int program) { return orlisk::factoryPresetName (program); };

    // Each case chooses load, optionally changes glue so the state differs from the loaded one,
    // optionally deletes the preset file, then expects the shown text, the marker state, and
    // whether a user entry is selected.
    const struct
    {
        juce::String load; // a factory program's name or a user preset's
        bool changeIt, deleteTheFile;
        juce::String shown;
        bool marked, userEntry;
    } cases[] = {
        { "Night", true, false, "Night", true, true },
        { "Night", false, false, "Night", false, true },
        { factoryName (3), true, false, factoryName (3), true, false },
        { factoryName (5), false, false, factoryName (5), false, false },
        { "Gone", true, true, "Gone", true, false }, // a project from a machine that has the preset
    };
    for (const auto& c : cases)
    {
        juce::MemoryBlock project;
        {
            HalvernOrliskAudioProcessor original;
            auto editor = openEditor (original);
            choose (presetBox (*editor), c.load);
            if (c.changeIt)
                hostSets (original, "glue", 33.0f);
            // The project is captured while the editor is open, after the choice and any change.
            project = stateOf (original);
        }
        if (c.deleteTheFile)
            ASSERT_TRUE (presetFile (c.load).deleteFile());

        // The host restores before it opens the editor, and again while it is open.
        HalvernOrliskAudioProcessor reopened;
        // This restore happens before the editor exists, so the first pass checks what a new
        // editor reads from the restored state.
        reopened.setStateInformation (project.getData(), (int) project.getSize());
        auto editor = openEditor (reopened);
        for (int pass = 0; pass < 2; ++pass)
        {
            auto& box = presetBox (*editor);
            EXPECT_EQ (box.getText(), c.shown) << c.load << " pass " << pass;
            EXPECT_EQ (box.getSelectedId() >= 1000, c.userEntry) << c.load;
            EXPECT_EQ (modifiedMarker (*editor).isVisible(), c.marked) << c.load;
            EXPECT_EQ (stateOf (reopened), project) << c.load; // and it saves what it restored

            // Switching to factory program 6 and then restoring the project again means the second
            // pass checks a restore that happens while the editor is open.
            reopened.setCurrentProgram (6);
            editor->timerCallback();
            EXPECT_EQ (box.getText(), factoryName (6));
            reopened.setStateInformation (project.getData(), (int) project.getSize());
            editor->timerCallback();
        }
    }
}

TEST_F (PresetBar, ChoosingTheShownPresetAgainReloadsIt)
{
    savePreset ("Night", 44.0f);
    HalvernOrliskAudioProcessor processor;
    auto editor = openEditor (processor);
    auto& box = presetBox (*editor);

    for (const auto& name : { juce::String ("Night"), orlisk::factoryPresetName (2) })
    {
        choose (box, name);
        const float loaded = valueOf (processor, "compress");
        hostSets (processor, "compress", 90.0f);
        editor->timerCallback();
        ASSERT_TRUE (modifiedMarker (*editor).isVisible()) << name;

        // choose would send nothing for the ID that is already selected, so itemPicked is called
        // directly to force the reload.
        box.itemPicked (box.getSelectedId()); // what the menu does when the shown entry is picked
        EXPECT_EQ (valueOf (processor, "compress"), loaded) << name;
        editor->timerCallback();
        EXPECT_FALSE (modifiedMarker (*editor).isVisible()) << name;
        EXPECT_EQ (box.getText(), name);
    }

    // Dismissing the menu changes nothing.
    hostSets (processor, "compress", 91.0f);
    // ID 0 is what a dismissed menu reports; the live compress value of 91 must stay.
    box.itemPicked (0);
    EXPECT_EQ (valueOf (processor, "compress"), 91.0f);
}

TEST_F (PresetBar, ANameClashAsksBeforeReplacingAndTheConfirmReplaces)
{
    // "Night/" and "Ni?ght" both clean to "Night", so all three names clash with the existing
    // preset.
    const juce::String typedNames[] { "Night", "Night/", "Ni?ght" };
    for (const auto& typed : typedNames)
    {
        SCOPED_TRACE (typed);
        // Recreated on every pass, because the folder is deleted at the end of each one.
        savePreset ("Night", 20.0f);
        juce::MemoryBlock original;
        ASSERT_TRUE (presetFile ("Night").loadFileAsData (original));

        HalvernOrliskAudioProcessor processor;
        auto editor = openEditor (processor);
        hostSets (processor, "compress", 85.0f);

        auto& panel = openSavePanel (*editor, typed);
        panel.confirmButton.onClick();
        EXPECT_EQ (panel.title(), "REPLACE USER PRESET?");
        EXPECT_EQ (panel.message(), "Night already exists. Confirm overwrite.");
        // The field shows the cleaned name and is disabled, so the name cannot change between
        // asking and confirming.
        EXPECT_EQ (panel.nameEditor.getText(), "Night");
        EXPECT_FALSE (panel.nameEditor.isEnabled());
        EXPECT_EQ (panel.confirmButton.getButtonText(), "OVERWRITE");
        EXPECT_TRUE (panel.isVisible());

        juce::MemoryBlock unchanged;
        ASSERT_TRUE (presetFile ("Night").loadFileAsData (unchanged));
        EXPECT_EQ (unchanged, original);

        // The same button, now labelled OVERWRITE, confirms and writes the live state over the
        // file.
        panel.confirmButton.onClick();
        juce::MemoryBlock replaced;
        ASSERT_TRUE (presetFile ("Night").loadFileAsData (replaced));
        EXPECT_EQ (replaced, stateOf (processor));
        EXPECT_EQ (presetBox (*editor).getText(), "Night");
        EXPECT_FALSE (panel.isVisible());

        // The editor is destroyed and pending messages run before the folder is deleted, so the
        // next pass starts with no panel and no files.
        editor.reset();
        deliverPendingMessages();
        ASSERT_TRUE (presetFolder.deleteRecursively());
    }
}

TEST_F (PresetBar, DeleteAsksThenRemovesThePresetAndSelectsTheFactoryProgram)
{
    // Two user presets, so that deleting one must leave the other listed.
    savePreset ("Keep", 30.0f);
    savePreset ("Night", 40.0f);
    HalvernOrliskAudioProcessor processor;
    auto editor = openEditor (processor);
    auto& box = presetBox (*editor);

    // Nothing to delete while a factory program is selected.
    textButton (*editor, "DEL").onClick();
    EXPECT_EQ (countPanels (*editor), 0);

    choose (box, "Night");
    textButton (*editor, "DEL").onClick();
    ASSERT_EQ (countPanels (*editor), 1);
    auto* panel = panelOf (*editor);
    EXPECT_EQ (panel->title(), "DELETE USER PRESET?");
    EXPECT_EQ (panel->message(), "Delete Night? This cannot be undone.");
    EXPECT_EQ (panel->confirmButton.getButtonText(), "DELETE");
    EXPECT_FALSE (panel->nameEditor.isVisible());
    EXPECT_EQ (panel->getBounds(), HalvernOrliskAudioProcessorEditor::deletePanelBounds);

    // Cancelling keeps the preset.
    panel->cancelButton.onClick();
    EXPECT_FALSE (panel->isVisible());
    deliverPendingMessages();
    EXPECT_EQ (countPanels (*editor), 0);
    EXPECT_TRUE (presetFile ("Night").existsAsFile());

    textButton (*editor, "DEL").onClick();
    panel = panelOf (*editor);
    // The program is changed after the panel opens. The check below expects ID 6, the processor's
    // current program plus one, not whatever was selected when the panel opened.
    processor.setCurrentProgram (5);
    panel->confirmButton.onClick();

    EXPECT_FALSE (presetFile ("Night").exists());
    EXPECT_TRUE (presetFile ("Keep").existsAsFile());
    auto expected = factoryEntries();
    expected.addArray ({ "---", "# USER PRESETS", "1000 Keep" });
    EXPECT_EQ (menuOf (box), expected);
    EXPECT_EQ (box.getSelectedId(), 6);

    // The panel outlives its own button's callback and goes with the next message.
    ASSERT_EQ (panelOf (*editor), panel);
    EXPECT_FALSE (panel->isVisible());
    deliverPendingMessages();
    EXPECT_EQ (countPanels (*editor), 0);
}

TEST_F (PresetBar, DeletingAPresetWhoseFileHasGoneLeavesTheMenuAsItWas)
{
    savePreset ("Night", 40.0f);
    HalvernOrliskAudioProcessor processor;
    auto editor = openEditor (processor);
    auto& box = presetBox (*editor);
    choose (box, "Night");
    const auto menu = menuOf (box);

    textButton (*editor, "DEL").onClick();
    // The file disappears while the confirm panel is open; confirming then leaves the menu and the
    // shown name untouched, but still closes the panel.
    ASSERT_TRUE (presetFile ("Night").deleteFile());
    panelOf (*editor)->confirmButton.onClick();
    EXPECT_EQ (menuOf (box), menu);
    EXPECT_EQ (box.getText(), "Night");
    deliverPendingMessages();
    EXPECT_EQ (countPanels (*editor), 0);
}

// A file named outside the plug-in so that its cleaned name is another preset's must never load
// or delete that other preset.
TEST_F (PresetBar, APresetFileNamedOutsideThePlugInNeverStandsForAnother)
{
    savePreset ("Night", 40.0f);
    savePreset ("Other", 90.0f);
    // Both copies hold Other's bytes, so a load from either would set compress to 90; their names
    // clean to "Night" but must stand only for themselves.
    copyPresetAs ("Other", "Night?");
    copyPresetAs ("Other", " Night");

    HalvernOrliskAudioProcessor processor;
    auto editor = openEditor (processor);
    auto& box = presetBox (*editor);
    hostSets (processor, "compress", 55.0f);

    for (const char* odd : { "Night?", " Night" })
    {
        SCOPED_TRACE (odd);
        choose (box, odd);
        EXPECT_FLOAT_EQ (valueOf (processor, "compress"), 55.0f); // neither itself nor "Night"

        textButton (*editor, "DEL").onClick();
        ASSERT_NE (panelOf (*editor), nullptr);
        panelOf (*editor)->confirmButton.onClick();
        deliverPendingMessages();
        // Confirming delete on an odd name removes neither "Night" nor the odd file itself.
        EXPECT_TRUE (presetFile ("Night").existsAsFile());
        EXPECT_TRUE (presetFile (odd).existsAsFile());
    }
}

TEST_F (PresetBar, AFailedSaveKeepsThePanelOpenAndChangesNothing)
{
    // A file where the preset folder should be.
    ASSERT_TRUE (presetFolder.getParentDirectory().createDirectory());
    // A plain file where the folder should be makes creating the folder fail, so the save cannot
    // succeed.
    ASSERT_TRUE (presetFolder.replaceWithText ("in the way"));

    HalvernOrliskAudioProcessor processor;
    auto editor = openEditor (processor);
    hostSets (processor, "compress", 70.0f);
    editor->timerCallback();
    const auto menu = menuOf (presetBox (*editor));

    auto& panel = openSavePanel (*editor, "Night");
    panel.confirmButton.onClick();
    deliverPendingMessages();
    ASSERT_EQ (panelOf (*editor), &panel);
    EXPECT_TRUE (panel.isVisible());
    EXPECT_EQ (panel.title(), "SAVE PRESET AS");
    EXPECT_EQ (menuOf (presetBox (*editor)), menu);
    EXPECT_EQ (presetFolder.loadFileAsString(), "in the way");
    editor->timerCallback();
    // Nothing was saved, so the earlier change still counts as unsaved.
    EXPECT_TRUE (modifiedMarker (*editor).isVisible());
}

// The host closes the window while a panel is on its way out: the late callback finds no editor
// and does nothing.
TEST_F (PresetBar, APanelClosedJustBeforeTheEditorGoesLeavesNothingToDoLater)
{
    savePreset ("Night", 40.0f);
    HalvernOrliskAudioProcessor processor;

    // Three ways of leaving a deferred panel close pending: cancelling a save, confirming a save,
    // and cancelling a delete. In each, the editor is destroyed before the posted message runs.
    for (int way = 0; way < 3; ++way)
    {
        auto editor = openEditor (processor);
        if (way == 0)
        {
            textButton (*editor, "SAVE AS").onClick();
            panelOf (*editor)->cancelButton.onClick();
        }
        else if (way == 1)
        {
            openSavePanel (*editor, "Evening").confirmButton.onClick();
        }
        else
        {
            choose (presetBox (*editor), "Night");
            textButton (*editor, "DEL").onClick();
            panelOf (*editor)->cancelButton.onClick();
        }
        editor.reset();
        deliverPendingMessages();
        // Once destroyed, the editor is no longer the processor's active editor, and the late
        // message must not bring one back.
        EXPECT_EQ (processor.getActiveEditor(), nullptr);
    }
    // The save done in the second way was written before its editor went away.
    EXPECT_TRUE (presetFile ("Evening").existsAsFile());
}

// A panel closed from its callback must not take a panel opened after it along.
TEST_F (PresetBar, ANewPanelSurvivesTheClosingOfTheOldOne)
{
    HalvernOrliskAudioProcessor processor;
    auto editor = openEditor (processor);

    textButton (*editor, "SAVE AS").onClick();
    panelOf (*editor)->cancelButton.onClick();
    textButton (*editor, "SAVE AS").onClick();
    auto* second = panelOf (*editor);
    ASSERT_NE (second, nullptr);
    // The first panel's deferred deletion runs here and must leave the second panel in place.
    deliverPendingMessages();
    EXPECT_EQ (panelOf (*editor), second);
    EXPECT_TRUE (second->isVisible());
}

TEST_F (PresetBar, ABComparesTwoCompleteStates)
{
    HalvernOrliskAudioProcessor processor;
    auto editor = openEditor (processor);
    // The expected fills for the active and the idle slot button, compared as exact colours.
    const auto active = orlisk::palette::withAlphaByte (orlisk::palette::blue, 0xb2);
    const juce::Colour idle (0xff152137);
    auto& compress = knob (*editor, "Compress");
    const float start = valueOf (processor, "compress");

    // The first press of B keeps the live state in A and makes an identical B live.
    textButton (*editor, "B").onClick();
    EXPECT_FLOAT_EQ (valueOf (processor, "compress"), start);
    EXPECT_EQ (buttonColour (*editor, "B"), active);
    EXPECT_EQ (buttonColour (*editor, "A"), idle);

    compress.setValue (80.0, juce::sendNotificationSync);
    // C is pressed while B is live; the check after returning to B shows that it stored roomMode 2
    // in B.
    modeButton (*editor, "C").onClick();
    textButton (*editor, "A").onClick();
    EXPECT_FLOAT_EQ (valueOf (processor, "compress"), start);
    // A was stored before C was pressed, so its roomMode is not 2.
    EXPECT_NE (valueOf (processor, "roomMode"), 2.0f);
    EXPECT_EQ (buttonColour (*editor, "A"), active);
    EXPECT_EQ (buttonColour (*editor, "B"), idle);

    // Leaving A keeps what was changed in it.
    hostSets (processor, "glue", 77.0f);
    textButton (*editor, "B").onClick();
    // B brings back both the compress value of 80 and the roomMode set while B was live.
    EXPECT_FLOAT_EQ (valueOf (processor, "compress"), 80.0f);
    EXPECT_FLOAT_EQ (valueOf (processor, "roomMode"), 2.0f);
    textButton (*editor, "B").onClick(); // already active: nothing changes
    EXPECT_FLOAT_EQ (valueOf (processor, "compress"), 80.0f);
    textButton (*editor, "A").onClick();
    EXPECT_FLOAT_EQ (valueOf (processor, "glue"), 77.0f);
    EXPECT_FLOAT_EQ (valueOf (processor, "compress"), start);

    // A load starts afresh: the next press of B copies the loaded program, not the old slot.
    textButton (*editor, ">").onClick();
    const float loaded = valueOf (processor, "compress");
    textButton (*editor, "B").onClick();
    EXPECT_FLOAT_EQ (valueOf (processor, "compress"), loaded);
    EXPECT_EQ (buttonColour (*editor, "B"), active);
}

TEST_F (PresetBar, TheFirstPressOfAOnlyMarksAActive)
{
    HalvernOrliskAudioProcessor processor;
    auto editor = openEditor (processor);
    const auto before = stateOf (processor);

    // The first press of A with no comparison started only marks A active and leaves the state as
    // it was.
    textButton (*editor, "A").onClick();
    EXPECT_EQ (stateOf (processor), before);
    hostSets (processor, "compress", 90.0f);
    textButton (*editor, "B").onClick(); // B was filled by the first press: the state before the change
    EXPECT_EQ (stateOf (processor), before);
    textButton (*editor, "A").onClick();
    EXPECT_FLOAT_EQ (valueOf (processor, "compress"), 90.0f);
}
