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
#include <cstring>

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

// Bytes from the start of text that make one well-formed UTF-8 character
// other than a control character (C0, DEL, C1), or 0 where there is none.
inline size_t printableCharacter(const unsigned char* text)
{
    const unsigned char c = text[0];
    if (c >= 0x20 && c < 0x7f)
        return 1;
    // The lead byte gives the length and the range of the second byte that
    // keeps the character neither overlong, nor a surrogate, nor above
    // U+10FFFF; C1 controls are U+0080 to U+009F, 0xC2 0x80 to 0xC2 0x9F.
    size_t length;
    unsigned char low = 0x80, high = 0xbf;
    if (c == 0xc2)
        length = 2, low = 0xa0;
    else if (c > 0xc2 && c <= 0xdf)
        length = 2;
    else if (c == 0xe0)
        length = 3, low = 0xa0;
    else if (c == 0xed)
        length = 3, high = 0x9f;
    else if (c >= 0xe1 && c <= 0xef)
        length = 3;
    else if (c == 0xf0)
        length = 4, low = 0x90;
    else if (c >= 0xf1 && c <= 0xf3)
        length = 4;
    else if (c == 0xf4)
        length = 4, high = 0x8f;
    else
        return 0;
    if (text[1] < low || text[1] > high)
        return 0;
    for (size_t k = 2; k < length; ++k)
        if (text[k] < 0x80 || text[k] > 0xbf)
            return 0;
    return length;
}

// A selector as a console line shows it: what a patch can put into a symbol
// ([list tosymbol]) that a terminal would act on or that is not UTF-8 (C0
// and C1 controls, DEL, malformed bytes) becomes \xNN, byte by byte; other
// characters (ü, say) stay as they are. What does not fit into size is left
// out, never part of a character; returns whether the whole text fitted.
inline bool printable(const char* text, char* out, size_t size)
{
    size_t used = 0;
    const unsigned char* c = reinterpret_cast<const unsigned char*>(text);
    while (*c) {
        const size_t length = printableCharacter(c);
        if (length == 0) {
            if (used + 5 > size)
                break;
            used += static_cast<size_t>(std::snprintf(out + used, size - used, "\\x%02X", *c));
            ++c;
        } else {
            if (used + length + 1 > size)
                break;
            for (size_t k = 0; k < length; ++k)
                out[used++] = static_cast<char>(*c++);
        }
    }
    out[used] = '\0';
    return *c == '\0';
}

// "'bang'", "an empty list", "a list of 3 atoms": what a refused message was.
inline void describe(const t_symbol* s, int argc, const t_atom* argv, char* text, size_t size)
{
    if (s != &s_list) {
        // Half a console line at most, and a name cut short says so: an
        // ellipsis, then the whole name's length.
        char name[MAXPDSTRING / 2];
        if (printable(s->s_name, name, sizeof name)) {
            std::snprintf(text, size, "'%s'", name);
        } else {
            printable(s->s_name, name, sizeof name - 3);
            std::snprintf(text, size, "'%s...' (%lu bytes)", name,
                          static_cast<unsigned long>(std::strlen(s->s_name)));
        }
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
