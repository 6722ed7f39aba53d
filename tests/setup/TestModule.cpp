// A shared library with one symbol: the in-use tests need a module that a running process has loaded.
extern "C" __attribute__ ((visibility ("default"))) int qlnTestModuleValue() { return 1; }
