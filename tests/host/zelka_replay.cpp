// Replays a recording of zelka~ running inside Pd through
// ZelkaProcessing::filter and compares every output sample bit for bit.
//
//   zelka_replay check FILE.wav --rate SR --block N [--seed K --time T] [--schedule FILE]
//                      [--channel C]
//   zelka_replay pitch FILE.wav --rate SR --settle SECONDS --expect HZ --within FRACTION
//   zelka_replay probe FILE.wav GAIN
//
// A zelka~ recording (tests/host/rig.pd) is a float WAV with nine channels,
// all taken in the object's own block context: audio in, frequency mod,
// output, then the values sent to the five number inlets and the enable flag
// as sig~ mirrors. Parameters and the enable flag are read per block from
// the mirrors, so the replay uses exactly the values that were current when
// Pd ran the block. The object is the K-th zelka~ created in a fresh Pd whose
// clock stood at T, so its generator starts at 4K, 4K+1, 4K+2, (4K+3)*T.
//
// --schedule names the mirror values expected at block 0 and every later
// change ("block name value" per line), so a patch whose messages land in
// other blocks than intended fails instead of passing on a shorter test.
// Two more names are messages that no mirror shows, applied to the replayed
// state before block b is computed: "b seed N" seeds the generator with the
// words N, N+1, N+2, N+3 (channel C of a multichannel object, --channel C
// counting from 0: as seedChannel says) and "b clear" zeroes the filter
// history (stage 1, stage 2, previous input, both previous outputs). An
// object seeded at block 0 needs no --seed and --time: its clock seeding is
// overwritten unseen.
//
// A block whose enable mirror is 0 must hold 0 in every output sample,
// whatever the inputs were, and leaves the replayed state as it is.
//
// pitch measures the frequency of the recorded output from its rising zero
// crossings after the first SECONDS, with the crossing points interpolated
// linearly between samples, and fails unless it lies within FRACTION of HZ.
// SR is the rate of the block context that the rig recorded in.
//
// A probe recording (tests/host/probe.cpp) has input, output: out = in * GAIN.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "ChannelSeed.h"
#include "ZelkaProcessing.h"

namespace {

struct Recording {
    int channels = 0;
    int rate = 0;
    std::vector<std::vector<float>> samples;  // [channel][frame]
};

uint32_t le32(const unsigned char* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t le16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

bool readFloatWav(const std::string& path, Recording& rec)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        std::cerr << path << ": not a RIFF WAVE file\n";
        return false;
    }
    bool haveFormat = false;
    size_t pos = 12;
    while (pos + 8 <= bytes.size()) {
        const unsigned char* chunk = bytes.data() + pos;
        const size_t size = le32(chunk + 4);
        const unsigned char* body = chunk + 8;
        if (pos + 8 + size > bytes.size()) {
            std::cerr << path << ": truncated chunk\n";
            return false;
        }
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            int tag = le16(body);
            if (tag == 0xFFFE && size >= 26)
                tag = le16(body + 24);  // sub-format of WAVE_FORMAT_EXTENSIBLE
            rec.channels = le16(body + 2);
            rec.rate = static_cast<int>(le32(body + 4));
            if (tag != 3 || le16(body + 14) != 32) {
                std::cerr << path << ": not 32-bit float samples\n";
                return false;
            }
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0 && haveFormat) {
            const size_t frames = size / (4 * rec.channels);
            rec.samples.assign(rec.channels, std::vector<float>(frames));
            for (size_t f = 0; f < frames; ++f)
                for (int c = 0; c < rec.channels; ++c) {
                    const uint32_t bits = le32(body + 4 * (f * rec.channels + c));
                    std::memcpy(&rec.samples[c][f], &bits, 4);
                }
            return true;
        }
        pos += 8 + size + (size & 1);
    }
    std::cerr << path << ": no format or data chunk\n";
    return false;
}

uint32_t bitsOf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

enum Channel { kIn, kMod, kOut, kFrequency, kResonance, kGain, kType, kNoise, kEnable, kChannels };
const char* const kMirrorNames[] = {"frequency", "resonance", "gain", "type", "noise", "enable"};

struct Event {
    int block;
    std::string name;
    float value;
    bool operator==(const Event& o) const
    {
        return block == o.block && name == o.name && bitsOf(value) == bitsOf(o.value);
    }
};

std::ostream& operator<<(std::ostream& os, const Event& e)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", e.value);
    return os << e.block << ' ' << e.name << ' ' << text;
}

bool readSchedule(const std::string& path, std::vector<Event>& events)
{
    std::ifstream file(path);
    if (!file) {
        std::cerr << path << ": cannot open\n";
        return false;
    }
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        Event e;
        std::string value;
        // "clear" alone carries no value.
        if (!(fields >> e.block >> e.name) || e.block < 0 ||
            (!(fields >> value) && e.name != "clear") || (fields >> value)) {
            std::cerr << path << ": bad line: " << line << '\n';
            return false;
        }
        e.value = value.empty() ? 0.0f : std::strtof(value.c_str(), nullptr);
        events.push_back(e);
    }
    return true;
}

bool isRigRecording(const Recording& rec, float rate)
{
    if (rec.channels != kChannels) {
        std::cerr << "expected " << kChannels << " channels, found " << rec.channels << '\n';
        return false;
    }
    if (static_cast<float>(rec.rate) != rate) {
        std::cerr << "recorded at " << rec.rate << " Hz, expected " << rate << '\n';
        return false;
    }
    return true;
}

bool isAction(const Event& e)
{
    return e.name == "seed" || e.name == "clear";
}

// clockSeeded: the object was seeded from the clock as the seedIndex-th
// zelka~ at time T; otherwise the schedule must seed it at block 0.
int check(const Recording& rec, float rate, int block, bool clockSeeded, uint32_t seedIndex,
          uint32_t time, const std::string& schedulePath, int channel)
{
    if (!isRigRecording(rec, rate))
        return 1;
    const size_t frames = rec.samples[0].size();
    if (frames == 0 || frames % block != 0) {
        std::cerr << frames << " frames: not a positive multiple of the block " << block << '\n';
        return 1;
    }
    const int blocks = static_cast<int>(frames / block);

    std::vector<Event> expected, actions;
    if (!schedulePath.empty()) {
        std::vector<Event> events;
        if (!readSchedule(schedulePath, events))
            return 1;
        for (const Event& e : events)
            (isAction(e) ? actions : expected).push_back(e);
    }
    for (const Event& e : actions)
        if (e.block >= blocks) {
            std::cerr << "schedule: " << e << " lies after the last block " << blocks - 1 << '\n';
            return 1;
        }
    if (!clockSeeded && (actions.empty() || actions[0].block != 0 || actions[0].name != "seed")) {
        std::cerr << "the noise state is unknown: give --seed and --time, or seed at block 0\n";
        return 1;
    }

    ZelkaState state;
    ZelkaProcessing::initialize(&state);
    state.noiseState = {4 * seedIndex, 4 * seedIndex + 1, 4 * seedIndex + 2,
                        (4 * seedIndex + 3) * time};
    size_t nextAction = 0;

    std::vector<Event> observed;
    float previous[kChannels - kFrequency];
    std::vector<float> in(block), mod(block), out(block);
    int blocksRun = 0, blocksDisabled = 0;
    long mismatches = 0;
    bool anyNonZero = false;
    for (size_t start = 0; start < frames; start += block) {
        const int b = static_cast<int>(start / block);
        float mirror[kChannels - kFrequency];
        for (int c = kFrequency; c < kChannels; ++c) {
            const std::vector<float>& ch = rec.samples[c];
            mirror[c - kFrequency] = ch[start];
            for (int i = 1; i < block; ++i)
                if (bitsOf(ch[start + i]) != bitsOf(ch[start])) {
                    std::cerr << kMirrorNames[c - kFrequency] << " changes inside block " << b
                              << '\n';
                    return 1;
                }
            if (b == 0 || bitsOf(mirror[c - kFrequency]) != bitsOf(previous[c - kFrequency]))
                observed.push_back({b, kMirrorNames[c - kFrequency], mirror[c - kFrequency]});
            previous[c - kFrequency] = mirror[c - kFrequency];
        }
        // The file's order within a block is the order the messages came in.
        for (; nextAction < actions.size() && actions[nextAction].block == b; ++nextAction) {
            const Event& e = actions[nextAction];
            if (e.name == "seed") {
                seedChannel(static_cast<int>(e.value), channel, &state.noiseState);
            } else {
                state.stage1 = state.stage2 = 0.0;
                state.prevInput = state.prevOutput2 = state.prevOutput1 = 0.0;
            }
        }
        if (mirror[kEnable - kFrequency] == 0.0f) {
            ++blocksDisabled;
            for (int i = 0; i < block; ++i) {
                const float pd = rec.samples[kOut][start + i];
                if (pd != 0.0f && mismatches++ < 5)
                    std::fprintf(stderr, "block %d sample %d: Pd %.9g while disabled\n", b, i, pd);
            }
            continue;
        }

        std::copy_n(rec.samples[kIn].begin() + start, block, in.begin());
        std::copy_n(rec.samples[kMod].begin() + start, block, mod.begin());
        ZelkaProcessing::filter(mirror[kGain - kFrequency], mirror[kFrequency - kFrequency],
                                mirror[kResonance - kFrequency], mirror[kType - kFrequency],
                                mirror[kNoise - kFrequency], in.data(), out.data(), mod.data(),
                                block, rate, &state);
        ++blocksRun;
        for (int i = 0; i < block; ++i) {
            const float pd = rec.samples[kOut][start + i];
            anyNonZero = anyNonZero || pd != 0.0f;
            if (bitsOf(pd) != bitsOf(out[i]) && mismatches++ < 5)
                std::fprintf(stderr, "block %d sample %d: Pd %.9g (0x%08x), engine %.9g (0x%08x)\n",
                             b, i, pd, bitsOf(pd), out[i], bitsOf(out[i]));
        }
    }

    int failures = 0;
    if (nextAction != actions.size()) {
        std::cerr << "schedule: the seed and clear lines are not in block order\n";
        ++failures;
    }
    if (!schedulePath.empty()) {
        if (observed != expected) {
            std::cerr << "schedule differs; observed:\n";
            for (const Event& e : observed)
                std::cerr << "  " << e << '\n';
            ++failures;
        }
    }
    if (mismatches) {
        std::cerr << mismatches << " of " << (blocksRun + blocksDisabled) * block
                  << " samples differ\n";
        ++failures;
    }
    if (blocksRun == 0 || !anyNonZero) {
        std::cerr << "nothing to compare: " << blocksRun << " blocks run, output "
                  << (anyNonZero ? "non-zero" : "all zero") << '\n';
        ++failures;
    }
    if (failures)
        return 1;
    std::cout << blocksRun << " blocks of " << block << " identical (" << blocksRun * block
              << " samples), " << blocksDisabled << " disabled and silent, " << observed.size()
              << " schedule entries\n";
    return 0;
}

int pitch(const Recording& rec, float rate, double settle, double expected, double within)
{
    if (!isRigRecording(rec, rate))
        return 1;
    const std::vector<float>& out = rec.samples[kOut];
    const size_t start = static_cast<size_t>(std::ceil(settle * rate));
    // Ten periods at least, so that one misplaced crossing cannot pass for a pitch.
    constexpr int kMinPeriods = 10;
    double first = 0, last = 0;
    int periods = -1;
    float peak = 0;
    for (size_t i = std::max<size_t>(start, 1); i < out.size(); ++i) {
        peak = std::max(peak, std::fabs(out[i]));
        if (out[i - 1] < 0.0f && out[i] >= 0.0f) {
            const double at = (i - 1) + double(-out[i - 1]) / (double(out[i]) - out[i - 1]);
            if (++periods == 0)
                first = at;
            last = at;
        }
    }
    if (periods < kMinPeriods) {
        std::cerr << "pitch: " << std::max(periods, 0) << " periods after " << settle << " s, need "
                  << kMinPeriods << '\n';
        return 1;
    }
    const double frequency = periods / (last - first) * rate;
    const double deviation = frequency / expected - 1.0;
    std::printf("pitch: %.2f Hz (%+.3f %%) over %d periods at %g Hz, peak %.3f\n", frequency,
                100.0 * deviation, periods, rate, peak);
    std::fflush(stdout);
    if (!(std::fabs(deviation) <= within)) {
        std::fprintf(stderr, "pitch: %.2f Hz is not within %g %% of %g Hz\n", frequency,
                     100.0 * within, expected);
        return 1;
    }
    return 0;
}

int probe(const Recording& rec, float gain)
{
    if (rec.channels != 2 || rec.samples[0].empty()) {
        std::cerr << "expected two non-empty channels\n";
        return 1;
    }
    long mismatches = 0;
    bool anyNonZero = false;
    const size_t frames = rec.samples[0].size();
    for (size_t i = 0; i < frames; ++i) {
        const float expected = rec.samples[0][i] * gain;
        anyNonZero = anyNonZero || expected != 0.0f;
        if (bitsOf(expected) != bitsOf(rec.samples[1][i]))
            ++mismatches;
    }
    if (mismatches || !anyNonZero) {
        std::cerr << "probe: " << mismatches << " of " << frames << " samples differ"
                  << (anyNonZero ? "" : ", input all zero") << '\n';
        return 1;
    }
    std::cout << "probe: " << frames << " samples identical\n";
    return 0;
}

int usage()
{
    std::cerr << "usage: zelka_replay check FILE.wav --rate SR --block N [--seed K --time T] "
                 "[--schedule FILE] [--channel C]\n"
                 "       zelka_replay pitch FILE.wav --rate SR --settle SECONDS --expect HZ "
                 "--within FRACTION\n"
                 "       zelka_replay probe FILE.wav GAIN\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    const std::string mode = argv[1];
    Recording rec;
    if (!readFloatWav(argv[2], rec))
        return 1;
    if (mode == "probe" && argc == 4)
        return probe(rec, std::strtof(argv[3], nullptr));
    if (mode != "check" && mode != "pitch")
        return usage();

    float rate = 0;
    long block = 0, seed = -1, time = -1, channel = 0;
    double settle = -1, expect = 0, within = 0;
    std::string schedule;
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        const char* value = argv[i + 1];
        if (opt == "--rate")
            rate = std::strtof(value, nullptr);
        else if (mode == "check" && opt == "--block")
            block = std::strtol(value, nullptr, 10);
        else if (mode == "check" && opt == "--seed")
            seed = std::strtol(value, nullptr, 10);
        else if (mode == "check" && opt == "--time")
            time = std::strtol(value, nullptr, 10);
        else if (mode == "check" && opt == "--schedule")
            schedule = value;
        else if (mode == "check" && opt == "--channel")
            channel = std::strtol(value, nullptr, 10);
        else if (mode == "pitch" && opt == "--settle")
            settle = std::strtod(value, nullptr);
        else if (mode == "pitch" && opt == "--expect")
            expect = std::strtod(value, nullptr);
        else if (mode == "pitch" && opt == "--within")
            within = std::strtod(value, nullptr);
        else
            return usage();
    }
    if ((argc - 3) % 2 != 0 || rate <= 0)
        return usage();
    if (mode == "pitch") {
        if (settle < 0 || expect <= 0 || within <= 0)
            return usage();
        return pitch(rec, rate, settle, expect, within);
    }
    // --seed and --time come together, or neither does.
    if (block <= 0 || (seed < 0) != (time < 0) || channel < 0)
        return usage();
    return check(rec, rate, static_cast<int>(block), seed >= 0,
                 static_cast<uint32_t>(seed < 0 ? 0 : seed),
                 static_cast<uint32_t>(time < 0 ? 0 : time), schedule, static_cast<int>(channel));
}
