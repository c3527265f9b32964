#pragma once

namespace fresh_home
{
/** Gives every test of the program a HOME of its own: a new empty folder under the
    temporary folder, made before the test starts and deleted after it ends, when HOME
    goes back to what it was. The editor and the standalone program keep their settings
    files below HOME, so a preference one test stores (an interface scale, a preset) is
    not the next test's start: any order and any subset of the tests gives the same
    results. Call once, after testing::InitGoogleTest. */
void installForEveryTest();
} // namespace fresh_home
