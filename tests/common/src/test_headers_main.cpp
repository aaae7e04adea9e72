// The owner of the test programs' precompiled headers (see CMakeLists.txt).
// It is built with them and never run.
int main() { return 0; }
