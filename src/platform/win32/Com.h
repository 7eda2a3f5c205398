#pragma once

#include <objbase.h>

namespace lumivane::win32 {

// COM on the calling thread for the life of the object: apartment-threaded,
// as the shell requires of a thread that calls ShellExecuteW (a verb may be
// served by a COM handler, as the default photo viewer of current Windows
// is), and with OLE1 DDE off, which the shell's own documentation asks for.
// The thread is uninitialised at the end only if this object initialised it:
// a thread that is already in another apartment stays there, and the shell
// then does without.
class TComApartment {
public:
    TComApartment();
    ~TComApartment();
    TComApartment(const TComApartment&) = delete;
    TComApartment& operator=(const TComApartment&) = delete;

    // S_OK, S_FALSE (already initialised the same way), or the failure.
    HRESULT Result() const { return FResult; }

private:
    HRESULT FResult;
};

} // namespace lumivane::win32
