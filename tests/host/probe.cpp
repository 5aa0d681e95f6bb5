// A second flext external, built the way zelka~ is (flext compiled in,
// single-threaded), for the symbol-hiding tests: out = in * gain, the gain
// from the one creation argument. One object file serves three plug-ins
// that differ only in the class they register:
//   zprobe~  linked with probe.map, exports only zprobe_tilde_setup;
//   leakya~, leakyb~  linked without a version script, exporting flext, to
//   show that the binding check of the host test notices a leaking pair.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#include <flext.h>
#pragma GCC diagnostic pop

namespace {

class probe : public flext_dsp {
public:
    probe(int argc, t_atom* argv)
    {
        if (argc > 0 && IsFloat(argv[0]))
            gain = GetFloat(argv[0]);
        AddInlet(xlet_sig, 1, "in");
        AddOutlet(xlet_sig, 1);
    }

    static flext_obj* create(int argc, t_atom* argv) { return new probe(argc, argv); }
    static void destroy(flext_hdr* hdr) { delete hdr->data; }
    static void setup(t_classid classid) { flext_dsp::__setup__(classid); }

    static void add(const char* id, const char* name)
    {
        obj_add(false, true, false, false, id, name, setup, create, destroy, FLEXTTPN_VAR,
                FLEXTTPN_NULL);
    }

protected:
    void m_signal(int n, t_sample* const* in, t_sample* const* out) override
    {
        for (int i = 0; i < n; ++i)
            out[0][i] = in[0][i] * gain;
    }

private:
    float gain = 1.0f;
};

}  // namespace

extern "C" void zprobe_tilde_setup()
{
    probe::add("zprobe", "zprobe~");
}
extern "C" void leakya_tilde_setup()
{
    probe::add("leakya", "leakya~");
}
extern "C" void leakyb_tilde_setup()
{
    probe::add("leakyb", "leakyb~");
}
