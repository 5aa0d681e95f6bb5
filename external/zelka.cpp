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

// flext's int-keyed maps read a size_t from an int key (flmap.h); GCC
// reports that after inlining, where -isystem no longer hides it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#include <flext.h>
#pragma GCC diagnostic pop

#include "ZelkaProcessing.h"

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

void zelka::m_signal(int n, t_sample* const* in, t_sample* const* out)
{
    ZelkaProcessing::filter(inputGain, frequency, resonance, type, noiseLevel, in[0], out[0], in[1],
                            n, signalRate, &state);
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

// Pd's DSP start hands every signal the rate of its own block context.
void zelka::dsp(flext_hdr* header, t_signal** sp)
{
    static_cast<zelka*>(header->data)->signalRate = sp[0]->s_sr;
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

extern "C" void zelka_tilde_setup()
{
    flext_obj::obj_add(false, true, false, false, "zelka", "zelka~", zelka::__setup__,
                       zelka::__init__, zelka::__free__, FLEXTTPN_VAR, FLEXTTPN_NULL);
}
