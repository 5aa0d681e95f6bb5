// Nothing on the audio path allocates or locks: filter, rnor and
// getCoefficients run many times inside a counting window, and every
// malloc-family call, operator new and pthread_mutex_lock of the process is
// counted. The first test proves that the counters see each kind of call, so
// a zero elsewhere means something.
//
// In a plain build this binary replaces malloc, calloc, realloc, the aligned
// allocators and every operator new with counting versions over glibc's own
// allocator. Under AddressSanitizer, whose allocator must stay in place, it
// counts through the sanitizer's allocation hook instead, which sees malloc
// and operator new alike.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

#include "NoiseGen.h"
#include "ZelkLut.h"
#include "ZelkaChannels.h"
#include "ZelkaProcessing.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZELKA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELKA_ASAN 1
#endif
#endif

namespace {

bool counting = false;
long allocations = 0;
long locks = 0;

void countAllocation()
{
    if (counting)
        ++allocations;
}

}  // namespace

#ifdef ZELKA_ASAN

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));

namespace {

void allocationHook(const volatile void*, size_t)
{
    countAllocation();
}

void releaseHook(const volatile void*) {}

// The sanitizer installs a pair only when both hooks are given.
const int hookInstalled = __sanitizer_install_malloc_and_free_hooks(allocationHook, releaseHook);

}  // namespace

#else

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t size) noexcept
{
    countAllocation();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept
{
    countAllocation();
    return __libc_calloc(count, size);
}

void* realloc(void* p, size_t size) noexcept
{
    countAllocation();
    return __libc_realloc(p, size);
}

void* memalign(size_t alignment, size_t size) noexcept
{
    countAllocation();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) noexcept
{
    countAllocation();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) noexcept
{
    countAllocation();
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}

void free(void* p) noexcept
{
    __libc_free(p);
}
}

namespace {

void* newBlock(size_t size, size_t alignment = 0)
{
    countAllocation();
    if (size == 0)
        size = 1;
    void* p = alignment != 0 ? __libc_memalign(alignment, size) : __libc_malloc(size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(size_t size)
{
    return newBlock(size);
}
void* operator new[](size_t size)
{
    return newBlock(size);
}
void* operator new(size_t size, std::align_val_t a)
{
    return newBlock(size, static_cast<size_t>(a));
}
void* operator new[](size_t size, std::align_val_t a)
{
    return newBlock(size, static_cast<size_t>(a));
}
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    countAllocation();
    return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    countAllocation();
    return __libc_malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept
{
    __libc_free(p);
}
void operator delete[](void* p) noexcept
{
    __libc_free(p);
}
void operator delete(void* p, size_t) noexcept
{
    __libc_free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    __libc_free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    __libc_free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    __libc_free(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept
{
    __libc_free(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept
{
    __libc_free(p);
}

#endif  // ZELKA_ASAN

namespace {

using MutexLock = int (*)(pthread_mutex_t*);
// Looked up on first use, without a guarded static: the guard itself may lock.
MutexLock realMutexLock = nullptr;

}  // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) noexcept
{
    if (counting)
        ++locks;
    if (realMutexLock == nullptr)
        realMutexLock = reinterpret_cast<MutexLock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    return realMutexLock(mutex);
}

namespace {

// Counts what happens between its construction and done().
class Window {
public:
    Window()
    {
        allocations = 0;
        locks = 0;
        counting = true;
    }
    ~Window() { counting = false; }
    void done() { counting = false; }
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

TEST(AllocationCounter, SeesEveryKindOfAllocationAndLock)
{
    struct Case {
        const char* what;
        void (*call)();
    };
    // volatile keeps the compiler from pairing and dropping the calls.
    static void* volatile sink;
    const Case cases[] = {
        {"malloc",
         [] {
             sink = std::malloc(32);
             std::free(sink);
         }},
        {"calloc",
         [] {
             sink = std::calloc(4, 8);
             std::free(sink);
         }},
        {"realloc",
         [] {
             sink = std::realloc(nullptr, 48);
             std::free(sink);
         }},
        {"aligned_alloc",
         [] {
             sink = std::aligned_alloc(64, 64);
             std::free(sink);
         }},
        {"new",
         [] {
             int* volatile p = new int(3);
             delete p;
         }},
        {"new[]",
         [] {
             double* volatile p = new double[9];
             delete[] p;
         }},
        {"vector",
         [] {
             std::vector<float> v(100);
             sink = v.data();
         }},
    };
    for (const Case& c : cases) {
        Window window;
        c.call();
        window.done();
        EXPECT_GE(allocations, 1) << c.what << " was not counted";
    }

    std::mutex mutex;
    Window window;
    mutex.lock();
    mutex.unlock();
    window.done();
    EXPECT_EQ(locks, 1) << "std::mutex lock was not counted";
}

TEST(AudioPath, FilterBlocksNeitherAllocateNorLock)
{
    // Buffers and state are set up before the window opens, as the host does.
    constexpr int kMax = 8192;
    std::vector<float> input(kMax), mod(kMax), output(kMax);
    for (int i = 0; i < kMax; ++i) {
        input[i] = static_cast<float>(std::sin(i * 0.05));
        mod[i] = static_cast<float>(2.0 * std::sin(i * 0.011));
    }
    struct Params {
        float gain, frequency, resonance, type, noise, rate;
        int n;
    };
    // Ordinary blocks, clamped values, self-oscillation, a type change,
    // extreme rates and bad values that take the recovery path.
    const Params table[] = {
        {1.0f, 440.0f, 0.7f, 0.0f, 0.001f, 48000.0f, 64},
        {1.0f, 2000.0f, 1.2f, 1.0f, 0.5f, 44100.0f, 1},
        {2.0f, -100.0f, 100.0f, 0.4f, -1.0f, 96000.0f, 1024},
        {1.0f, 1e9f, 10.0f, 0.5f, 2.0f, 22050.0f, 8192},
        {kNaN, kNaN, kNaN, kNaN, kNaN, 48000.0f, 64},
        {1.0f, 440.0f, 0.7f, 0.0f, kInf, 0.0f, 17},
        {kInf, 440.0f, 0.7f, 1.0f, 0.001f, kInf, 64},
        {1.0f, 440.0f, 0.7f, 0.0f, 0.001f, 1e-30f, 0},
        {1.0f, 440.0f, 0.7f, 0.0f, 0.001f, 48000.0f, -1},
    };

    ZelkaState state;
    Window window;
    ZelkaProcessing::initialize(&state);
    for (int round = 0; round < 200; ++round) {
        for (const Params& p : table) {
            input[round % 64] = round % 7 == 0 ? kNaN : 0.25f;
            ZelkaProcessing::filter(p.gain, p.frequency, p.resonance, p.type, p.noise, input.data(),
                                    output.data(), mod.data(), p.n, p.rate, &state);
            // In place on the input, as Pd may hand the same vector.
            ZelkaProcessing::filter(p.gain, p.frequency, p.resonance, p.type, p.noise, input.data(),
                                    input.data(), mod.data(), p.n > 64 ? 64 : p.n, p.rate, &state);
        }
    }
    window.done();
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(locks, 0);
}

// The multichannel call, through every lane width's groups (4, 2 and one
// channel alone for 7 channels at four lanes), over the input in place.
TEST(AudioPath, ChannelBlocksNeitherAllocateNorLock)
{
    constexpr int kChannels = 16, kN = 256;
    std::vector<float> input(kChannels * kN), mod(3 * kN), output(kChannels * kN);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = i % 97 == 0 ? kNaN : static_cast<float>(std::sin(i * 0.05));
    for (size_t i = 0; i < mod.size(); ++i)
        mod[i] = static_cast<float>(2.0 * std::sin(i * 0.011));
    std::vector<ZelkaState> states(kChannels);
    std::vector<ZelkaState*> records(kChannels);
    for (int k = 0; k < kChannels; ++k) {
        ZelkaProcessing::initialize(&states[k]);
        records[k] = &states[k];
    }
    Window window;
    for (int round = 0; round < 100; ++round) {
        const float frequency = round % 2 ? 300.0f : 3000.0f;
        for (int channels : {1, 7, 16}) {
            ZelkaChannels::filter(1.0f, frequency, 1.1f, 0.0f, 0.2f, input.data(), output.data(),
                                  mod.data(), 3, kN, 48000.0f, records.data(), channels);
            ZelkaChannels::filter(1.0f, frequency, 0.5f, 1.0f, 0.2f, input.data(), input.data(),
                                  mod.data(), 3, 64, 48000.0f, records.data(), channels);
        }
    }
    window.done();
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(locks, 0);
}

TEST(AudioPath, NormalDrawsNeitherAllocateNorLock)
{
    // Ten million draws reach the wedges and the tail (log and exp) many times.
    NoiseGenState noise;
    NoiseGen::initialize(12345, &noise);
    double sum = 0.0;
    double largest = 0.0;
    Window window;
    for (int i = 0; i < 10000000; ++i) {
        const double g = NoiseGen::rnor(&noise);
        sum += g;
        largest = std::fmax(largest, std::fabs(g));
    }
    window.done();
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(locks, 0);
    EXPECT_GT(largest, 3.442619855899) << "no draw from the tail";
    EXPECT_LT(std::fabs(sum / 1e7), 0.01);
}

TEST(AudioPath, CoefficientLookupsNeitherAllocateNorLock)
{
    const double specials[] = {0.0,   -1.0,   std::nan(""),      INFINITY,  -INFINITY,
                               1e308, 5e-324, 7.62939453125e-06, 0.4911875, 0.5};
    double out[3];
    double sum = 0.0;
    Window window;
    for (double x : specials) {
        ZelkLut::getCoefficients(x, 48000.0, out);
        sum += out[0];
    }
    for (int i = 0; i < 1000000; ++i) {
        ZelkLut::getCoefficients(std::ldexp(1.0 + (i % 1024) / 1024.0, -17 + i % 17), 48000.0, out);
        sum += out[2];
    }
    ZelkLut::getMinFreq(48000.0);
    ZelkLut::getMaxFreq(48000.0);
    window.done();
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(locks, 0);
    EXPECT_TRUE(std::isfinite(sum));
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
