// A test process that is killed before it can clean up: sets up its sandbox,
// leaves a named-object file in it, writes the sandbox's folder and
// namespace to argv[1] and waits to be killed.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "testsupport/sandbox.h"

int main(int argc, char** argv) {
    if (argc != 2) return 64;
    testsupport::setUpSandbox();
    const std::string object = "/dev/shm/" + testsupport::objectNamespace() + ".m.Left";
    const int fd = open(object.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return 2;
    {
        std::ofstream out(std::string(argv[1]) + ".part");
        out << testsupport::sandboxDir() << '\n' << object << '\n';
    }
    if (rename((std::string(argv[1]) + ".part").c_str(), argv[1]) != 0) return 3;
    for (;;) pause();
}
