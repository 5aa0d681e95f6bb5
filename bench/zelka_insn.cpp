// Driver for instruction counts: runs one kind of work over a number of
// blocks inside a function of its own, so that callgrind can count that
// function alone (--toggle-collect=measure_*). Prints the samples processed.
//   zelka_insn filter|one|floor|transcription N BLOCKS
//     (one: a one-channel object's blocks through ZelkaChannels)
//   zelka_insn channels CHANNELS BLOCKS   (blocks of 64, one call per block)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ZelkaChannels.h"
#include "recursion_floor.h"
#include "reference_filter.h"
#include "scenario.h"

extern "C" {

// noinline keeps the call, and C linkage the plain name, so that the measure_* pattern finds it.
// The count takes in everything called from here, including the settings lookup in runBlock.
__attribute__((noinline)) void measure_filter(bench::Signals* sig, ZelkaState* s, float* out,
                                              int blocks)
{
    // The signals wrap round while the state runs on: with 64 blocks in the cycle, k = 65 reads
    // block 1 again, but from the state that block 64 left.
    for (int k = 0; k < blocks; ++k)
        bench::runFilter(*sig, k % sig->blocks, out, s);
}

__attribute__((noinline)) void measure_one(bench::Signals* sig, ZelkaState* s, float* out,
                                           int blocks)
{
    for (int k = 0; k < blocks; ++k)
        bench::runBlock(bench::filterOneChannel, *sig, k % sig->blocks, out, s);
}

__attribute__((noinline)) void measure_transcription(bench::Signals* sig, ZelkaState* s, float* out,
                                                     int blocks)
{
    for (int k = 0; k < blocks; ++k) {
        const int b = k % sig->blocks;
        // Chosen by the block's place in the cycle, not by k, so settings and signals wrap
        // together as they do in runBlock.
        const bench::Settings p = bench::settingsAt(b * sig->n);
        reference::filter(p.gain, p.frequency, p.resonance, p.type, p.noiseLevel, sig->inputOf(b),
                          out, sig->modOf(b), sig->n, bench::kRate, s);
    }
}

// in, mod and out each hold channels * sig->n floats, and states one pointer per channel. The
// copies into in and mod are part of the count.
__attribute__((noinline)) void measure_channels(bench::Signals* sig, ZelkaState* const* states,
                                                float* in, float* mod, float* out, int channels,
                                                int blocks)
{
    const int n = sig->n;
    for (int k = 0; k < blocks; ++k) {
        const int b = k % sig->blocks;
        // Channels lie one after another, n samples each: with n = 64, channel 2 starts at 128.
        // All get the same block and differ only by their states.
        for (int c = 0; c < channels; ++c) {
            std::memcpy(in + c * n, sig->inputOf(b), n * sizeof(float));
            std::memcpy(mod + c * n, sig->modOf(b), n * sizeof(float));
        }
        const bench::Settings p = bench::settingsAt(b * n);
        ZelkaChannels::filter(p.gain, p.frequency, p.resonance, p.type, p.noiseLevel, in, out, mod,
                              channels, n, bench::kRate, states, channels);
    }
}
__attribute__((noinline)) void measure_floor(const std::vector<bench::RecursionInputs>* in,
                                             bench::History* h, float* out, int blocks)
{
    // The precomputed blocks must not be empty, as their number is the divisor here. The history
    // is not reset when they start over.
    for (int k = 0; k < blocks; ++k)
        bench::recursionFloor((*in)[k % in->size()], h, out);
}
}

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: zelka_insn filter|one|floor|transcription N BLOCKS\n"
                             "       zelka_insn channels CHANNELS BLOCKS\n");
        return 2;
    }
    const std::string what = argv[1];
    // For channels this is the channel count, otherwise the block length. atoi gives 0 for text
    // that is no number, which the check below turns away.
    const int n = std::atoi(argv[2]);
    const int blocks = std::atoi(argv[3]);
    if (n < 1 || blocks < 1)
        return 2;
    if (what == "channels") {
        bench::Signals sig = bench::makeSignals(64);
        std::vector<ZelkaState> states(n);
        // Pointers into states, which has its full size already and must not grow while they are
        // in use.
        std::vector<ZelkaState*> records(n);
        for (int c = 0; c < n; ++c) {
            states[c] = bench::warmState(7 + c);
            records[c] = &states[c];
        }
        std::vector<float> in(64 * n), mod(64 * n), out(64 * n);
        measure_channels(&sig, records.data(), in.data(), mod.data(), out.data(), n, blocks);
        // The long factor comes first, so the whole product is computed in long: 3 channels over
        // 10 blocks print 1920.
        std::printf("%ld\n", 64L * n * blocks);
        return 0;
    }
    bench::Signals sig = bench::makeSignals(n);
    ZelkaState s = bench::warmState(7);
    std::vector<float> out(n);
    if (what == "filter") {
        measure_filter(&sig, &s, out.data(), blocks);
    } else if (what == "one") {
        measure_one(&sig, &s, out.data(), blocks);
    } else if (what == "transcription") {
        measure_transcription(&sig, &s, out.data(), blocks);
    } else if (what == "floor") {
        // One cycle of terms is made here, outside the measured function, so that only the
        // recursion is counted.
        std::vector<bench::RecursionInputs> in;
        for (int b = 0; b < sig.blocks; ++b) {
            const bench::Settings p = bench::settingsAt(b * n);
            in.push_back(bench::precomputeBlock(p.gain, p.frequency, p.resonance, p.type,
                                                p.noiseLevel, sig.inputOf(b), sig.modOf(b), n,
                                                bench::kRate, &s));
        }
        // Still the warm state's history: precomputeBlock moved the ramps, generator and last
        // input of s but not these four fields, so the recursion starts where the first block did.
        bench::History h{s.stage1, s.stage2, s.prevOutput2, s.prevOutput1};
        measure_floor(&in, &h, out.data(), blocks);
    } else {
        return 2;
    }
    std::printf("%ld\n", static_cast<long>(n) * blocks);
    return 0;
}
