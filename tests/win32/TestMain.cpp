// The tests run inside Wine on a display of their own. The application
// object exists once per process, as in the program, with its title.
#include "Application.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    lumivane::win32::Application().Initialize();
    lumivane::win32::Application().SetTitle(L"Lumivane");
    return RUN_ALL_TESTS();
}
