// The Pd class zelka~: registration through flext, creation arguments,
// inlets, and the per-block hand-over to ZelkaProcessing::filter. flext is
// compiled into this file (FLEXT_INLINE) in its single-threaded form; the
// linker version script keeps its symbols out of the plug-in's exports.
//
// flext registers its dsp method for any argument list, so a message "dsp"
// sent from a patch would reach it and read its atoms as signal vectors.
// Pd's DSP start calls the method directly, bypassing argument checking; an
// A_CANT registration, as Pd's own signal objects have, keeps that working
// and makes Pd refuse the message with "bad arguments". flext's sources
// (every DSP class, and its buffer helper class) take add_dsp from
// flinternal.h, whose include guard keeps this definition in force.
#include <flprefix.h>
// flinternal.h reads the platform macros of flprefix.h without including it.
#include <flinternal.h>
#undef add_dsp
#define add_dsp(clss, meth) class_addmethod(clss, (t_method)meth, gensym("dsp"), A_CANT, A_NULL)

// Multichannel signals came with Pd 0.54. One plug-in serves older Pds too,
// so nothing of that interface is linked: signal_setmultiout is looked up in
// the running Pd at set-up, and only a Pd that has it is told that zelka~
// takes several channels and has its signals' channel counts read.
namespace multichannel {
constexpr int classFlag = 0x10;  // CLASS_MULTICHANNEL
// The head of Pd's t_signal from 0.54 on; before, s_refcount sat where
// s_nchans is now.
struct SignalHead {
    int length;
    t_sample* vec;
    t_float sampleRate;
    int nchans;
};
using SetMultiOut = void (*)(t_signal** signal, int nchans);
static SetMultiOut setMultiOut = nullptr;

// flext makes its classes with fixed flags; its call for zelka~ is routed
// through here to add the flag where the running Pd understands it.
template <typename... ArgumentTypes>
static t_class* newClass(t_symbol* name, t_newmethod create, t_method destroy, size_t size,
                         int flags, ArgumentTypes... argumentTypes)
{
    if (setMultiOut && name == gensym("zelka~"))
        flags |= classFlag;
    return class_new(name, create, destroy, size, flags, argumentTypes...);
}
}  // namespace multichannel
#undef class_new
#define class_new multichannel::newClass

// flext's int-keyed maps read a size_t from an int key (flmap.h); GCC
// reports that after inlining, where -isystem no longer hides it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#include <flext.h>
#pragma GCC diagnostic pop

#include "ZelkaProcessing.h"

#include <algorithm>
#include <new>
#include <type_traits>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

class zelka : public flext_dsp {
public:
    zelka(int argc, t_atom* argv);
    ~zelka() override = default;

    static flext_obj* __init__(int argc, t_atom* argv);
    static void __free__(flext_hdr* hdr);
    static void __setup__(t_classid classid);

    void setFrequency(float value) { frequency = value; }
    void setResonance(float value) { resonance = value; }
    void setInputGain(float value) { inputGain = value; }
    void setType(float value) { type = value; }
    void setNoiseLevel(float value) { noiseLevel = value; }

protected:
    void m_signal(int n, t_sample* const* in, t_sample* const* out) override;

private:
    using DspMethod = void (*)(flext_hdr* header, t_signal** sp);
    static DspMethod flextDsp;
    static void dsp(flext_hdr* header, t_signal** sp);
    template <typename Sample> void filterChannels(int n, Sample* const* in, Sample* const* out);
    bool prepareChannels(int blockSize, int signalChannels, int modulationChannels);
    ZelkaState* channelState(int channel)
    {
        return channel == 0 ? &state : &moreStates[channel - 1];
    }

    template <void (zelka::*setter)(float)>
    static bool floatMethod(flext_base* object, float& value)
    {
        (static_cast<zelka*>(object)->*setter)(value);
        return true;
    }

    ZelkaState state;
    float frequency = 440.0f;
    float resonance = 0.7f;
    float inputGain = 1.0f;
    float type = 0.0f;
    float noiseLevel = 0.001f;
    // flext records Pd's global rate; a subpatch resampled by block~ runs
    // its signals at a multiple of it, and the cutoff is relative to those.
    float signalRate = Samplerate();

    // Channel 1 filters with `state`; channels 2 and up get theirs the first
    // time DSP starts with them, and keep them when the count drops.
    std::vector<ZelkaState> moreStates;
    int channels = 1;
    int modulationChannels = 1;
    // With 64-bit samples, made at DSP start for the signal routine: the
    // modulation channels, one input channel and one output channel as float.
    std::vector<float> scratch;
    bool silent = false;
};

zelka::DspMethod zelka::flextDsp = nullptr;

zelka::zelka(int argc, t_atom* argv)
{
    // Creation arguments in box order; a sixth and later are ignored.
    struct Argument {
        float zelka::*field;
        const char* name;
    };
    static const Argument arguments[] = {
        {&zelka::frequency, "frequency"},    {&zelka::resonance, "resonance"},
        {&zelka::inputGain, "input gain"},   {&zelka::type, "type"},
        {&zelka::noiseLevel, "noise level"},
    };
    const int count = argc < 5 ? argc : 5;
    for (int i = 0; i < count; ++i) {
        if (IsFloat(argv[i]))
            this->*arguments[i].field = GetFloat(argv[i]);
        else
            // Reported against the object, as Pd's own objects report bad
            // arguments: the line is an error and "Find last error" finds it.
            pd_error(thisHdr(), "zelka~: argument %d is not a number, %s keeps its default", i + 1,
                     arguments[i].name);
    }

    ZelkaProcessing::initialize(&state);

    AddInlet(xlet_sig, 1, "audio in");
    AddInlet(xlet_sig, 1, "frequency mod");
    AddInlet(xlet_float, 1, "frequency");
    AddInlet(xlet_float, 1, "resonance");
    AddInlet(xlet_float, 1, "input gain");
    AddInlet(xlet_float, 1, "type");
    AddInlet(xlet_float, 1, "noise level");
    AddOutlet(xlet_sig, 1);

    AddMethod(2, sym_float, &floatMethod<&zelka::setFrequency>);
    AddMethod(3, sym_float, &floatMethod<&zelka::setResonance>);
    AddMethod(4, sym_float, &floatMethod<&zelka::setInputGain>);
    AddMethod(5, sym_float, &floatMethod<&zelka::setType>);
    AddMethod(6, sym_float, &floatMethod<&zelka::setNoiseLevel>);
}

// The engine's signals are single precision. A Pd with 64-bit samples has each
// input and modulation sample rounded to float on the way in and each output
// sample widened on the way out, so it hears exactly what a 32-bit Pd hears.
void zelka::m_signal(int n, t_sample* const* in, t_sample* const* out)
{
    filterChannels(n, in, out);
}

template <typename Sample> void zelka::filterChannels(int n, Sample* const* in, Sample* const* out)
{
    const size_t length = static_cast<size_t>(n);
    if (silent) {  // DSP started without the memory its channels need
        std::fill(out[0], out[0] + length * channels, Sample(0));
        return;
    }
    // Pd may hand the output the memory of an input it no longer needs, and
    // a modulation signal of fewer channels is read again by the later
    // channels. Channels run from the last to the first, so channel k writes
    // over modulation channel k only after every channel that reads it, as
    // Pd's own objects do when they re-use the shorter input.
    if constexpr (std::is_same_v<Sample, float>) {
        for (int k = channels - 1; k >= 0; --k)
            ZelkaProcessing::filter(inputGain, frequency, resonance, type, noiseLevel,
                                    in[0] + k * length, out[0] + k * length,
                                    in[1] + (k % modulationChannels) * length, n, signalRate,
                                    channelState(k));
    } else {
        float* modulation = scratch.data();
        float* input = modulation + length * modulationChannels;
        float* output = input + length;
        std::copy(in[1], in[1] + length * modulationChannels, modulation);
        for (int k = channels - 1; k >= 0; --k) {
            std::copy(in[0] + k * length, in[0] + (k + 1) * length, input);
            ZelkaProcessing::filter(inputGain, frequency, resonance, type, noiseLevel, input,
                                    output, modulation + (k % modulationChannels) * length, n,
                                    signalRate, channelState(k));
            std::copy(output, output + length, out[0] + k * length);
        }
    }
}

// The class operator new and delete are flext's: a throwing constructor
// releases the memory through flext's operator delete and the exception
// reaches flext, which reports it and creates no object.
flext_obj* zelka::__init__(int argc, t_atom* argv)
{
    return new zelka(argc, argv);
}

void zelka::__free__(flext_hdr* hdr)
{
    if (hdr->data)
        delete hdr->data;
}

// Runs at DSP start, on Pd's thread, never in the signal routine: whatever
// the new channel count needs is allocated here. Returns false when it cannot
// be, and the object then outputs silence until the next DSP start.
bool zelka::prepareChannels(int blockSize, int signalChannels, int modChannels)
{
    try {
        // New channels are seeded in channel order, each as a new object is.
        while (static_cast<int>(moreStates.size()) < signalChannels - 1) {
            ZelkaState fresh;
            ZelkaProcessing::initialize(&fresh);
            moreStates.push_back(fresh);
        }
        if (!std::is_same_v<t_sample, float>)
            scratch.resize(static_cast<size_t>(blockSize) * (modChannels + 2));
    } catch (const std::bad_alloc&) {
        pd_error(thisHdr(), "zelka~: not enough memory for %d channels, output is silent",
                 signalChannels);
        channels = signalChannels;
        silent = true;
        return false;
    }
    channels = signalChannels;
    modulationChannels = modChannels;
    silent = false;
    return true;
}

// Pd's DSP start hands every signal the rate of its own block context and,
// from Pd 0.54 on, its channel count; a multichannel class sizes its own
// output before flext records the vectors.
void zelka::dsp(flext_hdr* header, t_signal** sp)
{
    zelka* self = static_cast<zelka*>(header->data);
    self->signalRate = sp[0]->s_sr;
    int signalChannels = 1;
    int modChannels = 1;
    if (multichannel::setMultiOut) {
        signalChannels = reinterpret_cast<multichannel::SignalHead*>(sp[0])->nchans;
        modChannels = reinterpret_cast<multichannel::SignalHead*>(sp[1])->nchans;
        multichannel::setMultiOut(&sp[2], signalChannels);
    }
    self->prepareChannels(sp[0]->s_n, signalChannels, modChannels);
    flextDsp(header, sp);
}

// flext_dsp::__setup__ runs flext_obj::__setup__, flext_base::Setup and
// flext_dsp::Setup in this order (the two Setup functions are private to
// flext). flext's dsp method is private as well, so it is taken from the
// class's method table and this class's own dsp method, registered on top of
// it, calls it. Pd renames the older entry "dsp_aliased", which stays A_CANT.
void zelka::__setup__(t_classid classid)
{
    flext_dsp::__setup__(classid);
    t_class* pdClass = getClass(classid);
    // zgetfn looks a method up through an object, whose first field is its class.
    t_pd asObject = pdClass;
    flextDsp =
        reinterpret_cast<DspMethod>(reinterpret_cast<t_method>(zgetfn(&asObject, gensym("dsp"))));
    class_addmethod(pdClass, reinterpret_cast<t_method>(&zelka::dsp), gensym("dsp"), A_CANT,
                    A_NULL);
}

static void* lookUpInPd(const char* name)
{
#ifdef _WIN32
    HMODULE pd = GetModuleHandleA("pd.dll");
    if (!pd)
        pd = GetModuleHandleA(nullptr);
    return pd ? reinterpret_cast<void*>(GetProcAddress(pd, name)) : nullptr;
#else
    return dlsym(RTLD_DEFAULT, name);
#endif
}

extern "C" void zelka_tilde_setup()
{
    multichannel::setMultiOut =
        reinterpret_cast<multichannel::SetMultiOut>(lookUpInPd("signal_setmultiout"));
    flext_obj::obj_add(false, true, false, false, "zelka", "zelka~", zelka::__setup__,
                       zelka::__init__, zelka::__free__, FLEXTTPN_VAR, FLEXTTPN_NULL);
}
