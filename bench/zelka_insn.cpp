// Driver for instruction counts: runs one kind of work over a number of
// blocks inside a function of its own, so that callgrind can count that
// function alone (--toggle-collect=measure_*). Prints the samples processed.
//   zelka_insn filter|floor|transcription N BLOCKS
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "recursion_floor.h"
#include "reference_filter.h"
#include "scenario.h"

extern "C" {

__attribute__((noinline)) void measure_filter(bench::Signals* sig, ZelkaState* s, float* out,
                                              int blocks)
{
    for (int k = 0; k < blocks; ++k)
        bench::runFilter(*sig, k % sig->blocks, out, s);
}

__attribute__((noinline)) void measure_transcription(bench::Signals* sig, ZelkaState* s, float* out,
                                                     int blocks)
{
    for (int k = 0; k < blocks; ++k) {
        const int b = k % sig->blocks;
        const bench::Settings p = bench::settingsAt(b * sig->n);
        reference::filter(p.gain, p.frequency, p.resonance, p.type, p.noiseLevel, sig->inputOf(b),
                          out, sig->modOf(b), sig->n, bench::kRate, s);
    }
}

__attribute__((noinline)) void measure_floor(const std::vector<bench::RecursionInputs>* in,
                                             bench::History* h, float* out, int blocks)
{
    for (int k = 0; k < blocks; ++k)
        bench::recursionFloor((*in)[k % in->size()], h, out);
}
}

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: zelka_insn filter|floor|transcription N BLOCKS\n");
        return 2;
    }
    const std::string what = argv[1];
    const int n = std::atoi(argv[2]);
    const int blocks = std::atoi(argv[3]);
    if (n < 1 || blocks < 1)
        return 2;
    bench::Signals sig = bench::makeSignals(n);
    ZelkaState s = bench::warmState(7);
    std::vector<float> out(n);
    if (what == "filter") {
        measure_filter(&sig, &s, out.data(), blocks);
    } else if (what == "transcription") {
        measure_transcription(&sig, &s, out.data(), blocks);
    } else if (what == "floor") {
        std::vector<bench::RecursionInputs> in;
        for (int b = 0; b < sig.blocks; ++b) {
            const bench::Settings p = bench::settingsAt(b * n);
            in.push_back(bench::precomputeBlock(p.gain, p.frequency, p.resonance, p.type,
                                                p.noiseLevel, sig.inputOf(b), sig.modOf(b), n,
                                                bench::kRate, &s));
        }
        bench::History h{s.stage1, s.stage2, s.prevOutput2, s.prevOutput1};
        measure_floor(&in, &h, out.data(), blocks);
    } else {
        return 2;
    }
    std::printf("%ld\n", static_cast<long>(n) * blocks);
    return 0;
}
