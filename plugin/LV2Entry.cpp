// The LV2 plug-in's entry point: the framework's own descriptor, whose entry point is renamed where
// its wrapper is compiled, with one change. The wrapper decodes a saved state from the framework's
// Base64 form and hands the size written in it, unchecked, to an allocation, which ends the host's
// process on a hostile value. So a state is checked here before the wrapper sees it; everything
// else goes to the wrapper as it is.

#include "plugin/StateBlob.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

// The framework's entry point under the name CMakeLists.txt gives it. Hidden, so that only ours is
// exported and calls to it never leave this library.
extern "C" __attribute__ ((visibility ("hidden"))) const LV2_Descriptor* ostrel_juce_lv2_descriptor (uint32_t index);

namespace
{
    /** The host's numbers for what the wrapper's restore reads, and the host's log. */
    struct HostTerms
    {
        LV2_URID programKey = 0, stateKey = 0, intType = 0, stringType = 0, errorType = 0;
        const LV2_Log_Log* log = nullptr;
    };

    // Each instance's host, for its restores: a URID means something only to the host that made it.
    std::mutex instancesLock;
    std::map<LV2_Handle, HostTerms> instances;

    const LV2_Descriptor& framework()
    {
        return *ostrel_juce_lv2_descriptor (0);
    }

    const LV2_State_Interface& frameworkState()
    {
        static const auto& state = *static_cast<const LV2_State_Interface*> (framework().extension_data (LV2_STATE__interface));
        return state;
    }

    template <typename Data>
    Data findFeature (const LV2_Feature* const* features, const char* uri)
    {
        for (auto feature = features; feature != nullptr && *feature != nullptr; ++feature)
            if (std::strcmp ((*feature)->URI, uri) == 0)
                return static_cast<Data> ((*feature)->data);

        return nullptr;
    }

    LV2_Handle instantiate (const LV2_Descriptor*, double sampleRate, const char* bundlePath, const LV2_Feature* const* features)
    {
        const auto instance = framework().instantiate (&framework(), sampleRate, bundlePath, features);
        const auto* map = findFeature<const LV2_URID_Map*> (features, LV2_URID__map);

        // The wrapper makes no instance for a host without a map.
        if (instance == nullptr || map == nullptr)
            return instance;

        const auto mapUri = [map] (const char* uri)
        { return map->map (map->handle, uri); };

        HostTerms terms;
        terms.programKey = mapUri (OSTREL_LV2_URI ":Program");
        terms.stateKey = mapUri (OSTREL_LV2_URI ":StateString");
        terms.intType = mapUri (LV2_ATOM__Int);
        terms.stringType = mapUri (LV2_ATOM__String);
        terms.errorType = mapUri (LV2_LOG__Error);
        terms.log = findFeature<const LV2_Log_Log*> (features, LV2_LOG__log);

        const std::scoped_lock lock (instancesLock);
        instances[instance] = terms;
        return instance;
    }

    void cleanup (LV2_Handle instance)
    {
        {
            const std::scoped_lock lock (instancesLock);
            instances.erase (instance);
        }

        framework().cleanup (instance);
    }

    void report (const HostTerms& terms, const juce::String& problem)
    {
        const auto message = "Ostrel Tuner: the saved state was not restored: " + problem + "\n";

        if (terms.log != nullptr)
            terms.log->printf (terms.log->handle, terms.errorType, "%s", message.toRawUTF8());
        else
            std::fputs (message.toRawUTF8(), stderr);
    }

    /** The wrapper's restore, once what it would decode is known to be safe: it reads a program
        number first, and the state string only when there is none.
    */
    LV2_State_Status restore (LV2_Handle instance,
                              LV2_State_Retrieve_Function retrieve,
                              LV2_State_Handle handle,
                              uint32_t flags,
                              const LV2_Feature* const* features)
    {
        HostTerms terms;

        {
            const std::scoped_lock lock (instancesLock);
            const auto found = instances.find (instance);

            if (found == instances.end())
                return LV2_STATE_ERR_UNKNOWN;

            terms = found->second;
        }

        size_t size = 0;
        uint32_t type = 0, dataFlags = 0;
        const auto* program = retrieve (handle, terms.programKey, &size, &type, &dataFlags);

        if (program == nullptr || type != terms.intType || size != sizeof (int32_t))
        {
            const auto* data = retrieve (handle, terms.stateKey, &size, &type, &dataFlags);

            if (data != nullptr && type == terms.stringType)
            {
                // The text as the wrapper makes it: up to the first zero, within the size given.
                const juce::String text (static_cast<const char*> (data), size);

                if (const auto problem = StateBlob::findBase64Problem (text); problem.isNotEmpty())
                {
                    report (terms, problem);
                    return LV2_STATE_ERR_UNKNOWN;
                }
            }
        }

        return frameworkState().restore (instance, retrieve, handle, flags, features);
    }

    const void* extensionData (const char* uri)
    {
        static const LV2_State_Interface state { frameworkState().save, restore };

        return std::strcmp (uri, LV2_STATE__interface) == 0 ? &state : framework().extension_data (uri);
    }
}

//==============================================================================
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    const auto* wrapped = ostrel_juce_lv2_descriptor (index);

    if (wrapped == nullptr)
        return nullptr;

    static const LV2_Descriptor descriptor { wrapped->URI, instantiate, wrapped->connect_port,
                                             wrapped->activate, wrapped->run, wrapped->deactivate,
                                             cleanup, extensionData };
    return &descriptor;
}
