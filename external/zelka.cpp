// The Pd class zelka~: registration through flext, creation arguments,
// inlets and messages (docs/messages.md), and the per-block hand-over to
// ZelkaProcessing::filter. flext is compiled into this file (FLEXT_INLINE)
// in its single-threaded form; the linker version script keeps its symbols
// out of the plug-in's exports.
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

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <new>
#include <type_traits>
#include <vector>

#include "ZelkaChannels.h"
#include "ZelkaProcessing.h"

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

    // The generator's words become seed, seed + 1, seed + 2, seed + 3; the
    // filter history and NoiseGen's process-wide counter stay as they are,
    // so no other object's clock seeding moves.
    void seedNoise(int seed);
    int channelSeed(int channel) const;
    // Zeroes what the filter remembers of past samples; the parameters, the
    // values they ramp from and the noise state stay.
    void clearHistory();

protected:
    bool Init() override;
    void m_signal(int n, t_sample* const* in, t_sample* const* out) override;
    // Whatever no registered method took at the left inlet.
    bool CbMethodResort(int inlet, const t_symbol* s, int argc, const t_atom* argv) override;

private:
    using DspMethod = void (*)(flext_hdr* header, t_signal** sp);
    static DspMethod flextDsp;
    static void dsp(flext_hdr* header, t_signal** sp);
    template <typename Sample> void filterChannels(int n, Sample* const* in, Sample* const* out);
    void prepareChannels(int blockSize, int signalChannels, int modulationChannels);
    ZelkaState* channelState(int channel)
    {
        return channel == 0 ? &state : &moreStates[channel - 1];
    }

    // The receiver of one inlet right of the first. flext's number inlets
    // hand lists to Pd's argument check, which speaks of flext's internal
    // selectors (" ft 2"), and Pd refuses their other messages without
    // naming the object; flext's second signal inlet delivers a "signal"
    // message as one to the first inlet. These receivers take every message
    // and know their inlet.
    struct InletProxy {
        t_pd pd;  // the proxy class; first, as Pd dispatches on it
        zelka* owner;
        int inlet;  // counted from 0
    };
    static t_class* proxyClass;
    static void proxyFloat(InletProxy* proxy, t_float value);
    static void proxyList(InletProxy* proxy, t_symbol* s, int argc, t_atom* argv);
    static void proxyAnything(InletProxy* proxy, t_symbol* s, int argc, t_atom* argv);
    static void proxyBang(InletProxy* proxy);
    static void proxySymbol(InletProxy* proxy, t_symbol* s);
    static void proxyPointer(InletProxy* proxy, t_gpointer* pointer);
    static void proxyForward(InletProxy* proxy, t_symbol* s, int argc, t_atom* argv);

    // The number inlets in order, which is also the order of the creation
    // arguments. An infinite or NaN input gain or noise level would make
    // every output sample NaN, so those two take finite numbers only; the
    // engine clamps the others.
    struct Parameter {
        float zelka::*field;
        bool finiteOnly;
    };
    static const Parameter parameters[5];

    static bool seedMethod(flext_base* object, int argc, t_atom* argv);
    static bool clearMethod(flext_base* object, int argc, t_atom* argv);

    void setParameter(int inlet, float value);
    void refuseMessage(int inlet, const t_symbol* s, int argc, const t_atom* argv);
    void refuse(int inlet, const char* format, ...);

    InletProxy proxies[6];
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
    // Every channel's state in channel order, made at DSP start.
    std::vector<ZelkaState*> channelStates;
    bool seeded = false;
    int seedBase = 0;
    int channels = 1;
    int modulationChannels = 1;
    // With 64-bit samples, made at DSP start for the signal routine: the
    // modulation channels, one input channel and one output channel as float.
    std::vector<float> scratch;
    bool silent = false;
};

zelka::DspMethod zelka::flextDsp = nullptr;
t_class* zelka::proxyClass = nullptr;
const zelka::Parameter zelka::parameters[] = {
    {&zelka::frequency, false}, {&zelka::resonance, false}, {&zelka::inputGain, true},
    {&zelka::type, false},      {&zelka::noiseLevel, true},
};

namespace {

const char* const inletNames[] = {"audio in",   "frequency mod", "frequency",  "resonance",
                                  "input gain", "type",          "noise level"};

const char* nonFiniteName(float value)
{
    return value > 0 ? "inf" : value < 0 ? "-inf" : "nan";
}

// "'bang'", "an empty list", "a list of 3 atoms": what a refused message was.
void describe(const t_symbol* s, int argc, const t_atom* argv, char* text, size_t size)
{
    if (s != &s_list)
        std::snprintf(text, size, "'%s'", s->s_name);
    else if (argc == 0)
        std::snprintf(text, size, "an empty list");
    else if (argc == 1)
        std::snprintf(text, size, "a list of one %s",
                      argv[0].a_type == A_SYMBOL  ? "symbol"
                      : argv[0].a_type == A_FLOAT ? "number"
                                                  : "pointer");
    else
        std::snprintf(text, size, "a list of %d atoms", argc);
}

}  // namespace

zelka::zelka(int argc, t_atom* argv)
{
    // Creation arguments in box order; a sixth and later are ignored.
    const int count = argc < 5 ? argc : 5;
    for (int i = 0; i < count; ++i) {
        // Reported against the object, as Pd's own objects report bad
        // arguments: the line is an error and "Find last error" finds it.
        const char* name = inletNames[i + 2];
        if (!IsFloat(argv[i]))
            pd_error(thisHdr(), "zelka~: argument %d is not a number, %s keeps its default", i + 1,
                     name);
        else if (parameters[i].finiteOnly && !std::isfinite(GetFloat(argv[i])))
            pd_error(thisHdr(),
                     "zelka~: argument %d is %s, not a finite number, %s keeps its default", i + 1,
                     nonFiniteName(GetFloat(argv[i])), name);
        else
            this->*parameters[i].field = GetFloat(argv[i]);
    }

    ZelkaProcessing::initialize(&state);

    // The inlets right of these two are made in Init.
    AddInlet(xlet_sig, 1, "audio in");
    AddInlet(xlet_sig, 1, "frequency mod");
    AddOutlet(xlet_sig, 1);

    AddMethod(0, "seed", &seedMethod);
    AddMethod(0, "clear", &clearMethod);
}

bool zelka::Init()
{
    if (!flext_dsp::Init())
        return false;
    // flext's only inlet right of the first is the frequency mod inlet, which
    // delivers to the object itself. Its replacement is a signal inlet too
    // and so holds a number when no signal is connected; Pd hands its other
    // messages to the receiver's "fwd" method (Pd 0.51 and later).
    t_object* object = thisHdr();
    inlet_free(object->ob_inlet);
    for (int k = 0; k < 6; ++k)
        proxies[k] = {proxyClass, this, k + 1};
    inlet_new(object, &proxies[0].pd, &s_signal, &s_signal);
    for (int k = 1; k < 6; ++k)
        inlet_new(object, &proxies[k].pd, nullptr, nullptr);
    return true;
}

// Channel k, counting from 0, is seeded with seed + 4k, as the k-th of a
// row of objects seeded from one counter would be, so no two channels share
// noise. Channels that first appear after a seed get theirs from it too.
void zelka::seedNoise(int seed)
{
    seeded = true;
    seedBase = seed;
    for (int k = 0; k <= static_cast<int>(moreStates.size()); ++k)
        NoiseGen::initialize(channelSeed(k), &channelState(k)->noiseState);
}

int zelka::channelSeed(int channel) const
{
    // Wraps around as the generator's words do.
    return static_cast<int>(static_cast<uint32_t>(seedBase) + 4u * static_cast<uint32_t>(channel));
}

void zelka::clearHistory()
{
    for (int k = 0; k <= static_cast<int>(moreStates.size()); ++k) {
        ZelkaState* s = channelState(k);
        s->stage1 = 0.0;
        s->stage2 = 0.0;
        s->prevInput = 0.0;
        s->prevOutput2 = 0.0;
        s->prevOutput1 = 0.0;
    }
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
        ZelkaChannels::filter(inputGain, frequency, resonance, type, noiseLevel, in[0], out[0],
                              in[1], modulationChannels, n, signalRate, channelStates.data(),
                              channels);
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

// Every number is stored as it came, however large, but an infinite or NaN
// input gain or noise level, which the engine would turn into NaN output.
void zelka::setParameter(int inlet, float value)
{
    const Parameter& parameter = parameters[inlet - 2];
    if (parameter.finiteOnly && !std::isfinite(value))
        refuse(inlet, "expected a finite number but got %s; %s unchanged", nonFiniteName(value),
               inletNames[inlet]);
    else
        this->*parameter.field = value;
}

// One error line through pd_error: "Find last error" finds the object.
void zelka::refuse(int inlet, const char* format, ...)
{
    char text[MAXPDSTRING];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    pd_error(thisHdr(), "zelka~: inlet %d (%s): %s", inlet + 1, inletNames[inlet], text);
}

void zelka::refuseMessage(int inlet, const t_symbol* s, int argc, const t_atom* argv)
{
    char what[MAXPDSTRING];
    describe(s, argc, argv, what, sizeof what);
    if (inlet == 0 && s != &s_list)
        refuse(inlet, "no method for %s", what);
    else
        refuse(inlet, "expected %s but got %s",
               inlet == 1 ? "a signal or one number" : "one number", what);
}

bool zelka::CbMethodResort(int inlet, const t_symbol* s, int argc, const t_atom* argv)
{
    // As a float at a main signal inlet, one number sets the signal's value
    // while nothing is connected; Pd's own float method for that inlet
    // stores it.
    if (inlet == 0 && s == &s_list && argc == 1 && IsFloat(argv[0]))
        pd_float(&thisHdr()->ob_pd, GetFloat(argv[0]));
    else if (inlet == 0 && s == gensym("enable"))
        // flext's enable takes one number and nothing else.
        refuse(0, "enable expects one number");
    else
        refuseMessage(inlet, s, argc, argv);
    return true;
}

// Pd's noise~ truncates its seed to an int; values that no int holds
// (their conversion is undefined) and NaN are refused.
bool zelka::seedMethod(flext_base* object, int argc, t_atom* argv)
{
    zelka* self = static_cast<zelka*>(object);
    if (argc < 1 || !IsFloat(argv[0]))
        self->refuse(0, "seed expects one number");
    else if (!(GetFloat(argv[0]) > -2147483649.0 && GetFloat(argv[0]) < 2147483648.0))
        self->refuse(0, "seed expects a number from -2147483648 to 2147483647");
    else
        self->seedNoise(static_cast<int>(GetFloat(argv[0])));
    return true;
}

// Arguments are ignored, as Pd's own filters ignore them after "clear".
bool zelka::clearMethod(flext_base* object, int, t_atom*)
{
    static_cast<zelka*>(object)->clearHistory();
    return true;
}

// A message arrives between two DSP ticks on Pd's one thread, so a change
// made at once is the same as one made at the start of the next block.
void zelka::proxyFloat(InletProxy* proxy, t_float value)
{
    if (proxy->inlet >= 2)
        proxy->owner->setParameter(proxy->inlet, value);
    else
        proxy->owner->refuseMessage(proxy->inlet, &s_float, 0, nullptr);
}

void zelka::proxyList(InletProxy* proxy, t_symbol*, int argc, t_atom* argv)
{
    if (argc == 1 && argv[0].a_type == A_FLOAT)
        proxyFloat(proxy, argv[0].a_w.w_float);
    else
        proxy->owner->refuseMessage(proxy->inlet, &s_list, argc, argv);
}

void zelka::proxyAnything(InletProxy* proxy, t_symbol* s, int argc, t_atom* argv)
{
    proxy->owner->refuseMessage(proxy->inlet, s, argc, argv);
}

void zelka::proxyBang(InletProxy* proxy)
{
    proxyAnything(proxy, &s_bang, 0, nullptr);
}

void zelka::proxySymbol(InletProxy* proxy, t_symbol*)
{
    proxyAnything(proxy, &s_symbol, 0, nullptr);
}

void zelka::proxyPointer(InletProxy* proxy, t_gpointer*)
{
    proxyAnything(proxy, &s_pointer, 0, nullptr);
}

// What Pd forwards from a signal inlet: the message's selector, then its
// atoms. At a number inlet "fwd" is just a message of that name.
void zelka::proxyForward(InletProxy* proxy, t_symbol* s, int argc, t_atom* argv)
{
    if (proxy->inlet == 1 && argc >= 1 && argv[0].a_type == A_SYMBOL)
        proxyAnything(proxy, argv[0].a_w.w_symbol, argc - 1, argv + 1);
    else
        proxyAnything(proxy, s, argc, argv);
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
// the new channel count needs is allocated here. When it cannot be, the
// object outputs silence until the next DSP start.
void zelka::prepareChannels(int blockSize, int signalChannels, int modChannels)
{
    channels = signalChannels;
    modulationChannels = modChannels;
    silent = false;
    try {
        // New channels are seeded in channel order, each as a new object is.
        while (static_cast<int>(moreStates.size()) < signalChannels - 1) {
            ZelkaState fresh{};
            if (seeded)
                NoiseGen::initialize(channelSeed(static_cast<int>(moreStates.size()) + 1),
                                     &fresh.noiseState);
            else
                ZelkaProcessing::initialize(&fresh);
            moreStates.push_back(fresh);
        }
        channelStates.resize(static_cast<size_t>(signalChannels));
        for (int k = 0; k < signalChannels; ++k)
            channelStates[k] = channelState(k);
        if (!std::is_same_v<t_sample, float>)
            scratch.resize(static_cast<size_t>(blockSize) * (modChannels + 2));
    } catch (const std::bad_alloc&) {
        pd_error(thisHdr(), "zelka~: not enough memory for %d channels, output is silent",
                 signalChannels);
        silent = true;
    }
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

    proxyClass =
        class_new(gensym("zelka~ inlet"), nullptr, nullptr, sizeof(InletProxy), CLASS_PD, A_NULL);
    class_addfloat(proxyClass, reinterpret_cast<t_method>(&proxyFloat));
    class_addlist(proxyClass, reinterpret_cast<t_method>(&proxyList));
    class_addanything(proxyClass, reinterpret_cast<t_method>(&proxyAnything));
    class_addbang(proxyClass, reinterpret_cast<t_method>(&proxyBang));
    class_addsymbol(proxyClass, reinterpret_cast<t_method>(&proxySymbol));
    class_addpointer(proxyClass, reinterpret_cast<t_method>(&proxyPointer));
    class_addmethod(proxyClass, reinterpret_cast<t_method>(&proxyForward), gensym("fwd"), A_GIMME,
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
