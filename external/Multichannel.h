// Multichannel signals came with Pd 0.54. One plug-in serves older Pds too,
// so nothing of that interface is required: signal_setmultiout is looked up
// in the running Pd at set-up, and only a Pd that has it is told that a class
// takes several channels and has its signals' channel counts read. An older
// Pd sees a class of one channel per signal, exactly as before.
#pragma once

#include <m_pd.h>

#ifdef _WIN32
#include <windows.h>
#elif defined(__linux__)
// On Linux a weak reference, which the dynamic loader binds to Pd's function
// where Pd exports one and leaves null elsewhere: dlsym would tie the plug-in
// to the newest glibc's symbol version of it (2.34), which older systems
// lack.
extern "C" void signal_setmultiout(t_signal** signal, int nchans) __attribute__((weak));
#else
#include <dlfcn.h>
#endif

namespace multichannel {

constexpr int classFlag = 0x10;  // CLASS_MULTICHANNEL

// The head of Pd's t_signal from 0.54 on; before, s_refcount sat where
// s_nchans is now, so it is read only where setMultiOut was found.
struct SignalHead {
    int length;
    t_sample* vec;
    t_float sampleRate;
    int nchans;
};

using SetMultiOut = void (*)(t_signal** signal, int nchans);
inline SetMultiOut setMultiOut = nullptr;
// The class made multichannel; set with setMultiOut by lookUp.
inline t_symbol* className = nullptr;

// signal_setmultiout of the running Pd, or null where it has none.
inline SetMultiOut findSetMultiOut()
{
#if defined(_WIN32)
    HMODULE pd = GetModuleHandleA("pd.dll");
    if (!pd)
        pd = GetModuleHandleA(nullptr);
    return pd ? reinterpret_cast<SetMultiOut>(GetProcAddress(pd, "signal_setmultiout")) : nullptr;
#elif defined(__linux__)
    return &signal_setmultiout;
#else
    return reinterpret_cast<SetMultiOut>(dlsym(RTLD_DEFAULT, "signal_setmultiout"));
#endif
}

// Before the class named `name` is made.
inline void lookUp(const char* name)
{
    setMultiOut = findSetMultiOut();
    className = gensym(name);
}

inline int channelsOf(t_signal* signal)
{
    return setMultiOut ? reinterpret_cast<SignalHead*>(signal)->nchans : 1;
}

// Gives the output `channels` channels; an older Pd's outputs have one.
inline void setChannels(t_signal** output, int channels)
{
    if (setMultiOut)
        setMultiOut(output, channels);
}

// flext makes its classes with fixed flags; its call for the class is routed
// through here (FlextAdaptations.h) to add the flag where the running Pd
// understands it.
template <typename... ArgumentTypes>
t_class* newClass(t_symbol* name, t_newmethod create, t_method destroy, size_t size, int flags,
                  ArgumentTypes... argumentTypes)
{
    if (setMultiOut && name == className)
        flags |= classFlag;
    return class_new(name, create, destroy, size, flags, argumentTypes...);
}

}  // namespace multichannel
