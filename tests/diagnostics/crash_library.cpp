// A library the crash test opens at run time and crashes in.
extern "C" __attribute__((visibility("default"), noinline)) void cw_test_crash_here()
{
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}
