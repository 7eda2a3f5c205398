#include "Com.h"

namespace lumivane::win32 {

TComApartment::TComApartment()
    : FResult(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))
{
}

TComApartment::~TComApartment()
{
    // Every successful CoInitializeEx, S_FALSE included, takes one
    // CoUninitialize.
    if (SUCCEEDED(FResult))
        ::CoUninitialize();
}

} // namespace lumivane::win32
