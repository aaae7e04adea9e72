#include <gtest/gtest.h>

#include <cmath>
#include <dlfcn.h>
#include <string>

#include "plat/dynlib.h"
#include "plat/log.h"
#include "plat/msgbox.h"

TEST(Log, SinkOrStderr) {
    std::string seen;
    plat::setLogSink([&](uint32_t module, uint32_t level, std::string_view text) {
        seen = std::to_string(module) + "/" + std::to_string(level) + "/" + std::string(text);
    });
    plat::log(7, plat::kLogWarning, "taken over");
    EXPECT_EQ(seen, "7/536870912/taken over");
    plat::setLogSink({});
    testing::internal::CaptureStderr();
    plat::log(0, plat::kLogFatal, "to stderr");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("to stderr"), std::string::npos);
    EXPECT_EQ(seen, "7/536870912/taken over");
}

TEST(MessageBox, HandlerOrStderr) {
    std::string shown;
    plat::setMessageBoxHandler([&](const plat::MessageBox& box) {
        shown = std::string(box.caption) + "|" + std::string(box.text);
        return plat::MessageAnswer::No;
    });
    EXPECT_EQ(plat::showMessageBox({"Norvik - ERROR", "a\nb", plat::MessageButtons::YesNo}), plat::MessageAnswer::No);
    EXPECT_EQ(shown, "Norvik - ERROR|a\nb");

    plat::setMessageBoxHandler({});
    testing::internal::CaptureStderr();
    EXPECT_EQ(plat::showMessageBox({"Caption", "Text"}), plat::MessageAnswer::Ok);
    EXPECT_EQ(plat::showMessageBox({"Caption", "Text", plat::MessageButtons::YesNo}), plat::MessageAnswer::Yes);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Caption"), std::string::npos);
    EXPECT_NE(err.find("Text"), std::string::npos);
}

TEST(DynamicLibrary, AbsolutePathOnlyAndMissingIsNotPresent) {
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&cos), &info), 0);  // where libm lives on this machine
    const std::string libm = info.dli_fname;
    ASSERT_EQ(libm.front(), '/');

    auto lib = plat::DynamicLibrary::open(libm);
    ASSERT_TRUE(lib);
    using Cos = double (*)(double);
    auto* fn = reinterpret_cast<Cos>(lib->symbol("cos"));
    ASSERT_TRUE(fn);
    EXPECT_DOUBLE_EQ(fn(0.0), 1.0);
    EXPECT_EQ(lib->symbol("no_such_symbol_here"), nullptr);

    EXPECT_FALSE(plat::DynamicLibrary::open(libm.substr(libm.rfind('/') + 1)));  // no search path
    EXPECT_FALSE(plat::DynamicLibrary::open("/nonexistent/libnothing.so"));
    EXPECT_FALSE(plat::DynamicLibrary::open(""));
}
