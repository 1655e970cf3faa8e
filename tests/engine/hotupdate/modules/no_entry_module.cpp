// A shared library without the module entry: loading it must fail.

extern "C" __attribute__((visibility("default"))) int NotAnEntry() {
  return 1;
}
