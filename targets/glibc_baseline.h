/* Put in front of every source of a Linux build (Platform.cmake). The linker
 * binds each C library function to its newest symbol version, and glibc 2.29
 * gave exp and log new ones (the same code without the old SVID error
 * handling), which would make every Linux plug-in need glibc 2.29 or later.
 * Bound to the versions that every glibc has, the plug-ins need nothing
 * newer than the baseline, glibc 2.28 (tests/glibc_baseline.sh checks it).
 * On glibc 2.28 and later both versions compute with the same code, so the
 * results are the same bit for bit; older glibcs have older code. */
#ifndef ZELKA_GLIBC_BASELINE_H
#define ZELKA_GLIBC_BASELINE_H
#if defined(__x86_64__)
__asm__(".symver exp,exp@GLIBC_2.2.5");
__asm__(".symver log,log@GLIBC_2.2.5");
#elif defined(__aarch64__)
__asm__(".symver exp,exp@GLIBC_2.17");
__asm__(".symver log,log@GLIBC_2.17");
#elif defined(__arm__)
__asm__(".symver exp,exp@GLIBC_2.4");
__asm__(".symver log,log@GLIBC_2.4");
#endif
#endif
