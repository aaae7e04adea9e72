#pragma once
// A real FTP server (pyftpdlib) on 127.0.0.1, started by a test in its sandbox.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/child.h"
#include "testsupport/sandbox.h"

namespace ftptest {

struct ServerOptions {
    int throttle = 0;           // bytes per second the server reads, 0 unlimited
    long diskFullAfter = -1;    // an upload fails with ENOSPC after this many bytes
    bool refusePwd = false;     // the current directory is never told
};

class FtpServer {
public:
    static constexpr const char* kUser = "collector";
    static constexpr const char* kPassword = "s3cret-pass";

    explicit FtpServer(const std::string& name, ServerOptions options = {}) {
        const std::string base = testsupport::sandboxDir() + "/ftp-" + name;
        home = base + "/home";
        std::filesystem::create_directories(home);
        const std::string portFile = base + "/port";
        std::vector<std::string> args = {NORVIK_FTP_SERVER_SCRIPT, "--home", home, "--user", kUser,
                                         "--password", kPassword, "--port-file", portFile};
        if (options.throttle) args.insert(args.end(), {"--throttle", std::to_string(options.throttle)});
        if (options.diskFullAfter >= 0) args.insert(args.end(), {"--disk-full-after", std::to_string(options.diskFullAfter)});
        if (options.refusePwd) args.push_back("--refuse-pwd");
        // Debian's interpreter, where python3-pyftpdlib installs.
        m_child = std::make_unique<testsupport::Child>("/usr/bin/python3", args);
        for (int i = 0; i < 500 && port == 0; ++i) {
            std::ifstream in(portFile);
            if (!(in >> port)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_NE(port, 0) << "the FTP server did not start (is python3-pyftpdlib installed?)";
    }

    std::string address() const { return "127.0.0.1:" + std::to_string(port); }
    void kill() { m_child.reset(); }

    std::vector<uint8_t> file(const std::string& relative) const {
        std::ifstream in(home + "/" + relative, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::string home;
    int port = 0;

private:
    std::unique_ptr<testsupport::Child> m_child;
};

inline std::vector<uint8_t> pattern(std::size_t bytes) {
    std::vector<uint8_t> data(bytes);
    for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(i * 31 + i / 256);
    return data;
}

}  // namespace ftptest
