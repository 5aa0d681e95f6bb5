// flext as zelka~ needs it. flext is compiled into the plug-in (FLEXT_INLINE)
// in its single-threaded form, inside the one translation unit that includes
// this header, so its sources take the Pd calls defined here in place of
// their own. Every redefinition of a flext or Pd name is in this file, each
// with its reason; the object's file defines none. Include this before any
// other flext header.
#pragma once

#include <flprefix.h>
// flinternal.h reads the platform macros of flprefix.h without including it.
#include <flinternal.h>

#include "Multichannel.h"

namespace flextAdaptations {

// The dsp method of the class named className is registered as `ours`, and
// flext's, which ours calls, is kept in `flexts`.
struct DspReplacement {
    t_symbol* className = nullptr;
    t_method ours = nullptr;
    t_method flexts = nullptr;
    t_class* pdClass = nullptr;  // once made
};
inline DspReplacement dspReplacement;

// flext's call for every class it makes; Multichannel.h may add a flag.
template <typename... ArgumentTypes>
t_class* newClass(t_symbol* name, t_newmethod create, t_method destroy, size_t size, int flags,
                  ArgumentTypes... argumentTypes)
{
    t_class* made = multichannel::newClass(name, create, destroy, size, flags, argumentTypes...);
    if (name == dspReplacement.className)
        dspReplacement.pdClass = made;
    return made;
}

inline void addDsp(t_class* pdClass, t_method flexts)
{
    t_method method = flexts;
    if (pdClass == dspReplacement.pdClass) {
        dspReplacement.flexts = flexts;
        method = dspReplacement.ours;
    }
    class_addmethod(pdClass, method, gensym("dsp"), A_CANT, A_NULL);
}

// A method of flext's that the class does without.
inline void leaveOut(t_class*, t_method) {}

}  // namespace flextAdaptations

// flext registers its dsp method for any argument list, so a message "dsp"
// sent from a patch would reach it and read its atoms as signal vectors.
// Pd's DSP start calls the method directly, bypassing argument checking; an
// A_CANT registration, as Pd's own signal objects have, keeps that working
// and makes Pd refuse the message with "bad arguments". The object's own dsp
// method, which sizes its multichannel output before flext records the
// vectors, takes the place of flext's here: registered once, Pd has no older
// entry to rename (-verbose would report one as "dsp_aliased"). flext's
// sources (every DSP class, and its buffer helper class) take add_dsp from
// flinternal.h, whose include guard keeps this definition in force.
#undef add_dsp
#define add_dsp(clss, meth) flextAdaptations::addDsp(clss, (t_method)meth)

// flext's only use of add_method1 registers its number selectors " ft 1" to
// " ft 9" on the class, for the number inlets flext would make. zelka~ makes
// its own receivers for every inlet right of the first (InletReceivers.h), so
// those selectors served nothing but a patch typing them at the left inlet,
// where they named an inlet that the message never reached. Without them
// such a message is refused like any other unknown one.
#undef add_method1
#define add_method1(clss, meth, text, a1) flextAdaptations::leaveOut(clss, (t_method)meth)

// flext makes its classes with fixed flags; Multichannel.h adds the
// multichannel flag where the running Pd has multichannel signals. The class
// whose dsp method is replaced is recognised by what this call returns.
#undef class_new
#define class_new flextAdaptations::newClass

// flext's int-keyed maps read a size_t from an int key (flmap.h); GCC
// reports that after inlining, where -isystem no longer hides it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#include <flext.h>
#pragma GCC diagnostic pop
