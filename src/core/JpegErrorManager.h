#pragma once

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE and size_t declared first

#include <jpeglib.h>

#include <string>

namespace lumivane {

// libjpeg reports a fatal error through error_exit, which must not return. No C++
// exception may unwind through libjpeg's C frames, so error_exit keeps the message
// code and longjmps to Jump; the routine that called setjmp(Jump) is back in C++ and
// throws from there.
// setjmp for Jump. mingw's own setjmp hands msvcrt the caller's frame, and
// msvcrt's longjmp then unwinds the stack by SEH back to it; under Wine that
// left the callers' saved registers wrong after a decoder error, so that the
// next load called through a clobbered function pointer. The frames a jump
// crosses own nothing, so it restores the registers and jumps, as on Linux.
#if defined(_WIN64) && defined(__MINGW32__)
#define LUMIVANE_JPEG_SETJMP(jump) _setjmp((jump), nullptr)
#else
#define LUMIVANE_JPEG_SETJMP(jump) setjmp(jump)
#endif

struct TJpegErrorManager {
    jpeg_error_mgr Manager {};
    std::jmp_buf Jump {};
    int Code = 0;
};

// Points info.err at error and sets its handlers: fatal errors jump, warnings and
// trace messages are dropped (a file cut short only warns, and libjpeg fills in
// the rest).
void InstallJpegErrorManager(jpeg_decompress_struct& info, TJpegErrorManager& error);

// "JPEG エラー #N": N is one below libjpeg-turbo's code, whose list carries
// one entry more near its start than the list the numbers follow (JERR_NO_SOI,
// 53, shows 52).
std::string JpegErrorMessage(int code);

} // namespace lumivane
