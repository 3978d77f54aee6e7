/* A tiny shared object that the DynamicLibrary tests load. */
int TinyAdd(int a, int b) { return a + b; }
const char* TinyName(void) { return "tiny"; }
