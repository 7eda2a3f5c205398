// COM as the shell needs it on the thread that calls ShellExecuteW.
#include "Com.h"

#include <gtest/gtest.h>

#include <thread>

namespace lumivane::test {
namespace {

using win32::TComApartment;

// The apartment of the calling thread, or CO_E_NOTINITIALIZED as a type.
APTTYPE Apartment(HRESULT* result = nullptr)
{
    APTTYPE type = APTTYPE_CURRENT;
    APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
    HRESULT hr = ::CoGetApartmentType(&type, &qualifier);
    if (result)
        *result = hr;
    return type;
}

// Each case on a thread of its own, so the test's own thread is untouched.
template <class TBody> void OnNewThread(TBody body)
{
    std::thread(body).join();
}

TEST(ComApartmentTest, MakesTheThreadASingleThreadedApartmentForItsLifetime)
{
    OnNewThread([] {
        HRESULT before = S_OK;
        Apartment(&before);
        EXPECT_EQ(before, CO_E_NOTINITIALIZED);
        {
            TComApartment com;
            EXPECT_EQ(com.Result(), S_OK);
            HRESULT now = E_FAIL;
            const APTTYPE type = Apartment(&now);
            EXPECT_EQ(now, S_OK);
            EXPECT_TRUE(type == APTTYPE_STA || type == APTTYPE_MAINSTA) << type;
            // A second initialisation in the other model is refused: the
            // thread really is apartment-threaded.
            EXPECT_EQ(::CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
            {
                TComApartment again;
                EXPECT_EQ(again.Result(), S_FALSE);
            }
            Apartment(&now);
            EXPECT_EQ(now, S_OK) << "the inner guard took the outer one's apartment";
        }
        HRESULT after = S_OK;
        Apartment(&after);
        EXPECT_EQ(after, CO_E_NOTINITIALIZED) << "not uninitialised at the end";
    });
}

TEST(ComApartmentTest, AThreadInAnotherApartmentKeepsIt)
{
    OnNewThread([] {
        ASSERT_EQ(::CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        {
            TComApartment com;
            EXPECT_EQ(com.Result(), RPC_E_CHANGED_MODE);
        }
        HRESULT now = E_FAIL;
        EXPECT_EQ(Apartment(&now), APTTYPE_MTA);
        EXPECT_EQ(now, S_OK) << "uninitialised an apartment it did not make";
        ::CoUninitialize();
    });
}

} // namespace
} // namespace lumivane::test
