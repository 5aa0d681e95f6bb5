// Receivers for the inlets right of the first, and the words of Pd-style
// error lines about a refused message.
//
// flext's number inlets hand lists to Pd's argument check, which speaks of
// flext's internal selectors (" ft 2"), and Pd refuses their other messages
// without naming the object; flext's second signal inlet delivers a "signal"
// message as one to the first inlet. These receivers take every message and
// know their inlet. Owner provides
//   void receiveNumber(int inlet, t_float value);
//   void refuseMessage(int inlet, const t_symbol* s, int argc, const t_atom* argv);
// with inlets counted from 0.
#pragma once

#include <m_pd.h>

#include <cstddef>
#include <cstdio>

template <typename Owner> struct InletReceiver {
    t_pd pd;  // the receiver class; first, as Pd dispatches on it
    Owner* owner;
    int inlet;
    bool signal;

    // A signal inlet (holding a number while no signal is connected) when
    // isSignal, else a number inlet.
    void attach(t_object* object, Owner* to, int index, bool isSignal)
    {
        pd = pdClass;
        owner = to;
        inlet = index;
        signal = isSignal;
        inlet_new(object, &pd, isSignal ? &s_signal : nullptr, isSignal ? &s_signal : nullptr);
    }

    static void setup(const char* name)
    {
        pdClass =
            class_new(gensym(name), nullptr, nullptr, sizeof(InletReceiver), CLASS_PD, A_NULL);
        class_addfloat(pdClass, reinterpret_cast<t_method>(&number));
        class_addlist(pdClass, reinterpret_cast<t_method>(&list));
        class_addanything(pdClass, reinterpret_cast<t_method>(&anything));
        class_addbang(pdClass, reinterpret_cast<t_method>(&bang));
        class_addsymbol(pdClass, reinterpret_cast<t_method>(&symbol));
        class_addpointer(pdClass, reinterpret_cast<t_method>(&pointer));
        class_addmethod(pdClass, reinterpret_cast<t_method>(&forward), gensym("fwd"), A_GIMME,
                        A_NULL);
    }

private:
    static inline t_class* pdClass = nullptr;

    static void number(InletReceiver* r, t_float value)
    {
        r->owner->receiveNumber(r->inlet, value);
    }

    static void list(InletReceiver* r, t_symbol*, int argc, t_atom* argv)
    {
        if (argc == 1 && argv[0].a_type == A_FLOAT)
            number(r, argv[0].a_w.w_float);
        else
            r->owner->refuseMessage(r->inlet, &s_list, argc, argv);
    }

    static void anything(InletReceiver* r, t_symbol* s, int argc, t_atom* argv)
    {
        r->owner->refuseMessage(r->inlet, s, argc, argv);
    }

    static void bang(InletReceiver* r) { anything(r, &s_bang, 0, nullptr); }
    static void symbol(InletReceiver* r, t_symbol*) { anything(r, &s_symbol, 0, nullptr); }
    static void pointer(InletReceiver* r, t_gpointer*) { anything(r, &s_pointer, 0, nullptr); }

    // What Pd forwards from a signal inlet (Pd 0.51 and later): the message's
    // selector, then its atoms. At a number inlet "fwd" is just a message of
    // that name.
    static void forward(InletReceiver* r, t_symbol* s, int argc, t_atom* argv)
    {
        if (argc >= 1 && argv[0].a_type == A_SYMBOL && r->signal)
            anything(r, argv[0].a_w.w_symbol, argc - 1, argv + 1);
        else
            anything(r, s, argc, argv);
    }
};

namespace pdMessages {

// A selector as a console line shows it: control characters, which a patch
// can put into a symbol ([list tosymbol]), become \xNN.
inline void printable(const char* text, char* out, size_t size)
{
    size_t used = 0;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text);
         *c && used + 5 < size; ++c) {
        if (*c < 0x20 || *c == 0x7f)
            used += static_cast<size_t>(std::snprintf(out + used, size - used, "\\x%02X", *c));
        else
            out[used++] = static_cast<char>(*c);
    }
    out[used] = '\0';
}

// "'bang'", "an empty list", "a list of 3 atoms": what a refused message was.
inline void describe(const t_symbol* s, int argc, const t_atom* argv, char* text, size_t size)
{
    if (s != &s_list) {
        char name[MAXPDSTRING / 2];  // room for the quotes in the caller's text
        printable(s->s_name, name, sizeof name);
        std::snprintf(text, size, "'%s'", name);
    } else if (argc == 0) {
        std::snprintf(text, size, "an empty list");
    } else if (argc == 1) {
        std::snprintf(text, size, "a list of one %s",
                      argv[0].a_type == A_SYMBOL  ? "symbol"
                      : argv[0].a_type == A_FLOAT ? "number"
                                                  : "pointer");
    } else {
        std::snprintf(text, size, "a list of %d atoms", argc);
    }
}

}  // namespace pdMessages
