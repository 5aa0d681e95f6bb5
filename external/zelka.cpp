// The Pd class zelka~: creation arguments, the parameters with their rules,
// the messages seed, clear and enable (docs/messages.md), and the per-block
// hand-over to ZelkaChannels::filter. What adapts flext and Pd lives beside
// it: FlextAdaptations.h (flext's Pd calls that zelka~ replaces),
// Multichannel.h (Pd 0.54's multichannel signals, looked up at run time),
// InletReceivers.h (the inlets right of the first and the words of refusals)
// and PdNumbers.h (pd64's numbers and samples at the engine's float
// boundary). The linker version script keeps flext's symbols out of the
// plug-in's exports.
#include "FlextAdaptations.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <new>
#include <type_traits>
#include <vector>

#include "ChannelSeed.h"
#include "InletReceivers.h"
#include "Multichannel.h"
#include "PdNumbers.h"
#include "ZelkaChannels.h"
#include "ZelkaProcessing.h"

class zelka : public flext_dsp {
public:
    zelka(int argc, t_atom* argv);
    ~zelka() override = default;

    static flext_obj* __init__(int argc, t_atom* argv);
    static void __free__(flext_hdr* hdr);
    static void __setup__(t_classid classid);
    static void dsp(flext_hdr* header, t_signal** sp);

    // The inlets right of the first (InletReceivers.h), counted from 0.
    void receiveNumber(int inlet, t_float value);
    void refuseMessage(int inlet, const t_symbol* s, int argc, const t_atom* argv);

protected:
    bool Init() override;
    void m_signal(int n, t_sample* const* in, t_sample* const* out) override;
    // Whatever no registered method took at the left inlet.
    bool CbMethodResort(int inlet, const t_symbol* s, int argc, const t_atom* argv) override;

private:
    // The number inlets in order, which is also the order of the creation
    // arguments. An infinite or NaN input gain or noise level would make
    // every output sample NaN, and so would one that float cannot hold (a
    // pd64 number), so those two take numbers of float range only; the
    // engine clamps the others.
    struct Parameter {
        float zelka::*field;
        bool finiteOnly;
    };
    static const Parameter parameters[5];
    static const char* const inletNames[7];

    static bool seedMethod(flext_base* object, int argc, t_atom* argv);
    static bool clearMethod(flext_base* object, int argc, t_atom* argv);
    static bool enableMethod(flext_base* object, int argc, t_atom* argv);

    // Whether `value` can be the parameter of `slot` (0 to 4).
    enum class Fit { ok, notFinite, beyondFloat };
    static Fit fit(int slot, t_float value);
    static const char* nonFiniteName(t_float value);
    void setParameter(int inlet, t_float value);
    void refuse(int inlet, const char* format, ...);

    // The generator's words of channel k follow seedChannel (ChannelSeed.h);
    // the filter history and NoiseGen's process-wide counter stay as they
    // are, so no other object's clock seeding moves.
    void seedNoise(int seed);
    // Zeroes what the filter remembers of past samples; the parameters, the
    // values they ramp from and the noise state stay.
    void clearHistory();

    template <typename Sample> void filterChannels(int n, Sample* const* in, Sample* const* out);
    void prepareChannels(int blockSize, int signalChannels, int modulationChannels);
    ZelkaState* channelState(int channel)
    {
        return channel == 0 ? &state : &moreStates[channel - 1];
    }

    InletReceiver<zelka> receivers[6];
    ZelkaState state;
    float frequency = 440.0f;
    float resonance = 0.7f;
    float inputGain = 1.0f;
    float type = 0.0f;
    float noiseLevel = 0.001f;
    // flext records Pd's global rate; a subpatch resampled by block~ runs
    // its signals at a multiple of it, and the cutoff is relative to those.
    float signalRate = Samplerate();
    bool enabled = true;

    // Channel 1 filters with `state`; channels 2 and up get theirs the first
    // time DSP starts with them, and keep them when the count drops.
    std::vector<ZelkaState> moreStates;
    // Every channel's state in channel order, made at DSP start.
    std::vector<ZelkaState*> channelStates;
    bool seeded = false;
    int seedBase = 0;
    int channels = 1;
    int modulationChannels = 1;
    // With 64-bit samples, made at DSP start for the signal routine: every
    // input channel, then every modulation channel, as float; and for each
    // channel whether its block's input held a sample beyond float range.
    std::vector<float> scratch;
    std::vector<unsigned char> saturated;
    bool silent = false;
};

const zelka::Parameter zelka::parameters[] = {
    {&zelka::frequency, false}, {&zelka::resonance, false}, {&zelka::inputGain, true},
    {&zelka::type, false},      {&zelka::noiseLevel, true},
};

const char* const zelka::inletNames[] = {"audio in",   "frequency mod", "frequency",  "resonance",
                                         "input gain", "type",          "noise level"};

zelka::zelka(int argc, t_atom* argv)
{
    // Creation arguments in box order; a sixth and later are ignored.
    const int count = argc < 5 ? argc : 5;
    for (int i = 0; i < count; ++i) {
        // Reported against the object, as Pd's own objects report bad
        // arguments: the line is an error and "Find last error" finds it.
        const char* name = inletNames[i + 2];
        if (!IsFloat(argv[i])) {
            pd_error(thisHdr(), "zelka~: argument %d is not a number, %s keeps its default", i + 1,
                     name);
            continue;
        }
        const t_float value = pdNumbers::numberIn(argv[i]);
        switch (fit(i, value)) {
        case Fit::ok:
            this->*parameters[i].field = pdNumbers::parameter(value);
            break;
        case Fit::notFinite:
            pd_error(thisHdr(),
                     "zelka~: argument %d is %s, not a finite number, %s keeps its default", i + 1,
                     nonFiniteName(value), name);
            break;
        case Fit::beyondFloat:
            pd_error(thisHdr(),
                     "zelka~: argument %d is too large for the filter (beyond +-3.4e38), %s keeps "
                     "its default",
                     i + 1, name);
            break;
        }
    }

    ZelkaProcessing::initialize(&state);

    // The inlets right of these two are made in Init.
    AddInlet(xlet_sig, 1, "audio in");
    AddInlet(xlet_sig, 1, "frequency mod");
    AddOutlet(xlet_sig, 1);

    AddMethod(0, "seed", &seedMethod);
    AddMethod(0, "clear", &clearMethod);
    // The object's table is searched before the class's, where flext's own
    // enable would stop the signal routine and leave the outlet to whatever
    // Pd last wrote into that memory.
    AddMethod(0, "enable", &enableMethod);
}

bool zelka::Init()
{
    if (!flext_dsp::Init())
        return false;
    // flext's only inlet right of the first is the frequency mod inlet, which
    // delivers to the object itself. Its replacement is a signal inlet too;
    // Pd hands its other messages to the receiver's "fwd" method.
    t_object* object = thisHdr();
    inlet_free(object->ob_inlet);
    for (int k = 0; k < 6; ++k)
        receivers[k].attach(object, this, k + 1, k == 0);
    return true;
}

// Every number of float range is stored as it came, however large. NaN and
// infinities and, in pd64, numbers beyond float range, are refused at the
// input gain and the noise level, which the engine would turn into NaN output.
zelka::Fit zelka::fit(int slot, t_float value)
{
    if (!parameters[slot].finiteOnly)
        return Fit::ok;
    if (!std::isfinite(value))
        return Fit::notFinite;
    return pdNumbers::beyondFloat(value) ? Fit::beyondFloat : Fit::ok;
}

const char* zelka::nonFiniteName(t_float value)
{
    return value > 0 ? "inf" : value < 0 ? "-inf" : "nan";
}

// A message arrives between two DSP ticks on Pd's one thread, so a change
// made at once is the same as one made at the start of the next block.
void zelka::setParameter(int inlet, t_float value)
{
    switch (fit(inlet - 2, value)) {
    case Fit::ok:
        this->*parameters[inlet - 2].field = pdNumbers::parameter(value);
        break;
    case Fit::notFinite:
        refuse(inlet, "expected a finite number but got %s; %s unchanged", nonFiniteName(value),
               inletNames[inlet]);
        break;
    case Fit::beyondFloat:
        refuse(inlet, "got a number too large for the filter (beyond +-3.4e38); %s unchanged",
               inletNames[inlet]);
        break;
    }
}

void zelka::receiveNumber(int inlet, t_float value)
{
    if (inlet >= 2)
        setParameter(inlet, value);
    else
        refuseMessage(inlet, &s_float, 0, nullptr);
}

// One error line through pd_error: "Find last error" finds the object.
void zelka::refuse(int inlet, const char* format, ...)
{
    char text[MAXPDSTRING];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const int known = inlet >= 0 && inlet < static_cast<int>(std::size(inletNames)) ? inlet : 0;
    pd_error(thisHdr(), "zelka~: inlet %d (%s): %s", known + 1, inletNames[known], text);
}

void zelka::refuseMessage(int inlet, const t_symbol* s, int argc, const t_atom* argv)
{
    char what[MAXPDSTRING];
    pdMessages::describe(s, argc, argv, what, sizeof what);
    if (inlet == 0 && s != &s_list)
        refuse(inlet, "no method for %s", what);
    else
        refuse(inlet, "expected %s but got %s",
               inlet == 1 ? "a signal or one number" : "one number", what);
}

// flext's receiver is the object itself, the left inlet: the other inlets
// have their own (InletReceivers.h), and flext's number selectors are not
// registered (FlextAdaptations.h). So every message here came to inlet 1.
bool zelka::CbMethodResort(int, const t_symbol* s, int argc, const t_atom* argv)
{
    // As a float at a main signal inlet, one number sets the signal's value
    // while nothing is connected; Pd's own float method for that inlet
    // stores it.
    if (s == &s_list && argc == 1 && IsFloat(argv[0]))
        pd_float(&thisHdr()->ob_pd, pdNumbers::numberIn(argv[0]));
    else
        refuseMessage(0, s, argc, argv);
    return true;
}

// Pd's noise~ truncates its seed to an int; values that no int holds
// (their conversion is undefined) and NaN are refused.
bool zelka::seedMethod(flext_base* object, int argc, t_atom* argv)
{
    zelka* self = static_cast<zelka*>(object);
    if (argc < 1 || !IsFloat(argv[0])) {
        self->refuse(0, "seed expects one number");
        return true;
    }
    const t_float seed = pdNumbers::numberIn(argv[0]);
    if (!(seed > -2147483649.0 && seed < 2147483648.0)) {
        // A 32-bit Pd holds no integer between 2147483520 and 2^31, so its
        // parser makes 2147483647 2147483648: the line says so rather than
        // naming a range that this Pd cannot send. (No number the object got
        // is printed: C libraries write them differently.)
        if constexpr (sizeof(t_float) == sizeof(float))
            self->refuse(0, "seed expects a number from -2147483648 to 2147483520 (in Pd with "
                            "32-bit floats 2147483647 arrives as 2147483648)");
        else
            self->refuse(0, "seed expects a number from -2147483648 to 2147483647");
    } else
        self->seedNoise(static_cast<int>(seed));
    return true;
}

// Channel k of seed N is seeded by seedChannel; channels that first appear
// after a seed get theirs from it too.
void zelka::seedNoise(int seed)
{
    seeded = true;
    seedBase = seed;
    for (int k = 0; k <= static_cast<int>(moreStates.size()); ++k)
        seedChannel(seed, k, &channelState(k)->noiseState);
}

// Arguments are ignored, as Pd's own filters ignore them after "clear".
bool zelka::clearMethod(flext_base* object, int, t_atom*)
{
    static_cast<zelka*>(object)->clearHistory();
    return true;
}

void zelka::clearHistory()
{
    for (int k = 0; k <= static_cast<int>(moreStates.size()); ++k)
        ZelkaProcessing::clearHistory(channelState(k));
}

// 0 silences the outlet and leaves every channel's state as it is, the noise
// included; any other number resumes from there.
bool zelka::enableMethod(flext_base* object, int argc, t_atom* argv)
{
    zelka* self = static_cast<zelka*>(object);
    if (argc != 1 || !IsFloat(argv[0]))
        self->refuse(0, "enable expects one number");
    else
        self->enabled = pdNumbers::numberIn(argv[0]) != 0;
    return true;
}

void zelka::m_signal(int n, t_sample* const* in, t_sample* const* out)
{
    filterChannels(n, in, out);
}

// Pd may hand the output the memory of an input it no longer needs, and a
// modulation signal of fewer channels is read again by the later channels;
// ZelkaChannels::filter takes both as Pd hands them.
template <typename Sample> void zelka::filterChannels(int n, Sample* const* in, Sample* const* out)
{
    const size_t length = static_cast<size_t>(n);
    // Disabled, or DSP started without the memory its channels need.
    if (!enabled || silent) {
        std::fill(out[0], out[0] + length * channels, Sample(0));
        return;
    }
    if constexpr (std::is_same_v<Sample, float>) {
        ZelkaChannels::filter(inputGain, frequency, resonance, type, noiseLevel, in[0], out[0],
                              in[1], modulationChannels, n, signalRate, channelStates.data(),
                              channels);
    } else {
        // With 64-bit samples every input and modulation sample is rounded to
        // float on the way in (beyond float range: saturated) and every
        // output sample widened on the way out, so a Pd with 64-bit samples
        // hears exactly what a 32-bit Pd hears. A channel whose input held a
        // sample beyond float range, infinite in a 32-bit Pd, has its
        // history emptied after the block as a 32-bit Pd's filter empties it
        // after an infinite sample: its block stays finite, and from the next
        // block on it records what a 32-bit Pd records. A modulation sample
        // beyond float range moves the cutoff to its limit as an infinite
        // one does and needs nothing more.
        float* input = scratch.data();
        float* modulation = input + length * channels;
        for (int k = 0; k < channels; ++k)
            saturated[k] = pdNumbers::narrow(in[0] + length * k, input + length * k, length);
        pdNumbers::narrow(in[1], modulation, length * modulationChannels);
        ZelkaChannels::filter(inputGain, frequency, resonance, type, noiseLevel, input, input,
                              modulation, modulationChannels, n, signalRate, channelStates.data(),
                              channels);
        for (int k = 0; k < channels; ++k)
            if (saturated[k])
                ZelkaProcessing::clearHistory(channelStates[k]);
        pdNumbers::widen(input, out[0], length * channels);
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
// the new channel count needs is allocated here. When it cannot be, the
// object outputs silence until the next DSP start.
void zelka::prepareChannels(int blockSize, int signalChannels, int modChannels)
{
    channels = signalChannels;
    modulationChannels = modChannels;
    silent = false;
    try {
        // New channels are seeded in channel order, each as a new object is,
        // or from the object's seed.
        while (static_cast<int>(moreStates.size()) < signalChannels - 1) {
            ZelkaState fresh{};
            if (seeded)
                seedChannel(seedBase, static_cast<int>(moreStates.size()) + 1, &fresh.noiseState);
            else
                ZelkaProcessing::initialize(&fresh);
            moreStates.push_back(fresh);
        }
        channelStates.resize(static_cast<size_t>(signalChannels));
        for (int k = 0; k < signalChannels; ++k)
            channelStates[k] = channelState(k);
        if (!std::is_same_v<t_sample, float>) {
            scratch.resize(static_cast<size_t>(blockSize) * (signalChannels + modChannels));
            saturated.resize(static_cast<size_t>(signalChannels));
        }
    } catch (const std::bad_alloc&) {
        pd_error(thisHdr(), "zelka~: not enough memory for %d channels, output is silent",
                 signalChannels);
        silent = true;
    }
}

// Pd's DSP start hands every signal the rate of its own block context and,
// from Pd 0.54 on, its channel count; a multichannel class sizes its own
// output before flext records the vectors. Registered in place of flext's
// dsp method (FlextAdaptations.h), which it then calls.
void zelka::dsp(flext_hdr* header, t_signal** sp)
{
    zelka* self = static_cast<zelka*>(header->data);
    self->signalRate = sp[0]->s_sr;
    const int signalChannels = multichannel::channelsOf(sp[0]);
    const int modChannels = multichannel::channelsOf(sp[1]);
    multichannel::setChannels(&sp[2], signalChannels);
    self->prepareChannels(sp[0]->s_n, signalChannels, modChannels);
    using DspMethod = void (*)(flext_hdr*, t_signal**);
    reinterpret_cast<DspMethod>(flextAdaptations::dspReplacement.flexts)(header, sp);
}

void zelka::__setup__(t_classid classid)
{
    flext_dsp::__setup__(classid);
    InletReceiver<zelka>::setup("zelka~ inlet");
}

extern "C" void zelka_tilde_setup()
{
    multichannel::lookUp("zelka~");
    flextAdaptations::dspReplacement.className = gensym("zelka~");
    flextAdaptations::dspReplacement.ours = reinterpret_cast<t_method>(&zelka::dsp);
    flext_obj::obj_add(false, true, false, false, "zelka", "zelka~", zelka::__setup__,
                       zelka::__init__, zelka::__free__, FLEXTTPN_VAR, FLEXTTPN_NULL);
}
