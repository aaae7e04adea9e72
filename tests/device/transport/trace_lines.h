#pragma once
// A transport fixture with the trace channel open and an outside viewer
// attached to its slot, so that tests read the lines a user would see.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/etrace.h"
#include "trace_viewer.h"

namespace transporttest {

template <typename Fixture>
class WithTraceLines : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        ASSERT_EQ(viewer.attach(), 1);
        ASSERT_NE(QVCreateETrace(), nullptr);
        Lines();
    }
    void TearDown() override {
        QVReleaseETrace();
        Fixture::TearDown();
    }
    // The lines since the last call, without their leading tick count.
    std::vector<std::string> Lines() {
        std::vector<std::string> out;
        viewer.poll([&](const norviktrace::Event& e) {
            if (e.kind == norviktrace::Event::Kind::Line) out.push_back(e.text.substr(e.text.find(' ') + 1));
        });
        return out;
    }
    norviktrace::TraceViewer viewer{{}, "A"};
};

}  // namespace transporttest
