// SPDX-License-Identifier: GPL-3.0-or-later
// The editor as the LV2 plug-in's UI, for hosts that hand the UI its plug-in instance. It keeps the
// host's port values in step with the processor: whatever changes a parameter here (a knob, a
// program, a preset, A/B) is written to the host as the port's new value, which is how the host
// shows it, automates it and saves it. The UI is not resized by the user (only by its own scale
// box): it tells a host that offers ui:resize of every size it takes, and JUCE gives its window
// the size hints X11 hosts read.
#include "Lv2Shared.h"
#include "WindowManagerAtoms.h"

#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace orlisk::lv2
{
namespace
{
class Ui : public juce::Component,
           private juce::Timer,
           private juce::ComponentListener
{
public:
    Ui (Instance& instanceIn, LV2UI_Write_Function writeIn, LV2UI_Controller controllerIn, void* parent,
        const LV2UI_Resize* resizeIn)
        : instance (instanceIn), write (writeIn), controller (controllerIn), resize (resizeIn),
          editor (instance.bridge.getProcessor().createEditorIfNeeded())
    {
        processorValues.fill (std::numeric_limits<float>::quiet_NaN());
        hostValues.fill (std::numeric_limits<float>::quiet_NaN());
        setOpaque (true);
        if (editor != nullptr)
        {
            setSize (editor->getWidth(), editor->getHeight());
            addAndMakeVisible (*editor);
            editor->addComponentListener (this);
        }
        addToDesktop (0, parent);
        setVisible (true);
        requestHostResize();
        startTimerHz (30);
    }

    ~Ui() override
    {
        stopTimer();
        if (editor != nullptr)
        {
            editor->removeComponentListener (this);
            instance.bridge.getProcessor().editorBeingDeleted (editor.get());
        }
    }

    void portEvent (uint32_t port, uint32_t size, uint32_t format, const void* buffer)
    {
        if (format == 0 && size == sizeof (float) && port < instance.bridge.getPorts().size())
            hostValues[port] = *static_cast<const float*> (buffer);
    }

    void idle()
    {
        instance.bridge.deliverParameterChanges();
        formats::runtime::runPending();
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    void resized() override
    {
        if (editor != nullptr)
            editor->setBounds (getLocalBounds());
    }

private:
    bool isControlInput (uint32_t port) const
    {
        const auto role = instance.bridge.getPorts()[port].role;
        return role == ports::Role::parameter || role == ports::Role::enabled || role == ports::Role::oversampling;
    }

    // A processor value that changed since the last look and differs from what the host holds goes
    // to the host; a host's own change is left to reach the processor through the port.
    void timerCallback() override
    {
        instance.bridge.deliverParameterChanges();
        for (uint32_t port = 0; port < instance.bridge.getPorts().size(); ++port)
        {
            if (! isControlInput (port))
                continue;
            float value = instance.bridge.currentValue (port);
            if (value == processorValues[port])
                continue;
            processorValues[port] = value;
            if (value != hostValues[port])
            {
                hostValues[port] = value;
                write (controller, port, sizeof (float), 0, &value);
            }
        }
    }

    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (wasResized && editor != nullptr && editor->getBounds() != getLocalBounds())
        {
            setSize (editor->getWidth(), editor->getHeight());
            requestHostResize();
        }
    }

    void requestHostResize()
    {
        if (resize != nullptr && resize->ui_resize != nullptr)
            resize->ui_resize (resize->handle, getWidth(), getHeight());
    }

    Instance& instance;
    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    const LV2UI_Resize* resize;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::array<float, ports::maxPorts> processorValues {}, hostValues {};
};

Ui& ui (LV2UI_Handle h) { return *static_cast<Ui*> (h); }

namespace runtime = formats::runtime;

// While a UI is open the host's UI thread runs JUCE's messages, from its idle calls; every call
// holds the runtime's lock, as the plug-in's own entries do.
LV2UI_Handle instantiate (const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write,
                          LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    auto* instance = static_cast<Instance*> (const_cast<void*> (feature (features, LV2_INSTANCE_ACCESS_URI)));
    auto* parent = const_cast<void*> (feature (features, LV2_UI__parent));
    if (instance == nullptr || parent == nullptr || write == nullptr || widget == nullptr)
        return nullptr;
    try
    {
        internWindowManagerAtoms();
        const runtime::Lock lock;
        runtime::uiOpened();
        try
        {
            auto* created = new Ui (*instance, write, controller, parent,
                                    static_cast<const LV2UI_Resize*> (feature (features, LV2_UI__resize)));
            *widget = created->getWindowHandle();
            return created;
        }
        catch (...)
        {
            runtime::uiClosed();
        }
    }
    catch (...)
    {
    }
    return nullptr;
}

void cleanup (LV2UI_Handle h)
{
    const runtime::Lock lock;
    delete static_cast<Ui*> (h);
    // What the closed UI left queued (a mouse source's update, say) runs now, on the thread that was
    // the message thread while it was open, and not later on whichever thread JUCE shuts down.
    runtime::runPending();
    runtime::uiClosed();
}

const void* extensionData (const char* uri)
{
    static const LV2UI_Idle_Interface idle { [] (LV2UI_Handle h) {
        const runtime::Lock lock;
        ui (h).idle();
        return 0;
    } };
    return std::strcmp (uri, LV2_UI__idleInterface) == 0 ? &idle : nullptr;
}

const juce::String uiUri = juce::String (pluginUri) + ":UI";

const LV2UI_Descriptor descriptor {
    uiUri.toRawUTF8(),
    instantiate,
    cleanup,
    [] (LV2UI_Handle h, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
        const runtime::Lock lock;
        ui (h).portEvent (port, size, format, buffer);
    },
    extensionData,
};
} // namespace
} // namespace orlisk::lv2

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    return index == 0 ? &orlisk::lv2::descriptor : nullptr;
}
