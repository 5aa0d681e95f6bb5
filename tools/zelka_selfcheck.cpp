// Runs the engine's self-checks and reports them; the exit status is 0 only
// when every check that ran passed.
//   zelka_selfcheck          quick noise check and coefficient table check
//   zelka_selfcheck --long   also the long noise check (360 million draws)
#include <cstdio>
#include <cstring>

#include "NoiseGen.h"
#include "ZelkLut.h"

namespace {

bool report(const char* name, bool passed)
{
    std::printf("%s: %s\n", name, passed ? "pass" : "FAIL");
    std::fflush(stdout);
    return passed;
}

}  // namespace

int main(int argc, char** argv)
{
    bool withLong = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--long") == 0) {
            withLong = true;
        } else {
            std::fprintf(stderr, "usage: zelka_selfcheck [--long]\n");
            return 2;
        }
    }

    bool ok = report("noise quickTest", NoiseGen::quickTest());
    ok = report("table test", ZelkLut::test()) && ok;
    if (withLong)
        ok = report("noise longTest", NoiseGen::longTest()) && ok;
    return ok ? 0 : 1;
}
