// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Graphics.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

using quillmere::platform::Graphics;
using quillmere::test::TemporaryDirectory;

namespace {

// These are the three variables that useSoftwareRendering may change. SetUp saves them and
// TearDown puts them back.
constexpr std::array<const char*, 3> kVariables{"GSK_RENDERER", "GDK_DEBUG", "WEBKIT_DISABLE_DMABUF_RENDERER"};

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    // nullopt keeps an unset variable apart from one set to the empty string.
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// Restores the drawing variables of the test process afterwards.
class GraphicsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (std::size_t i = 0; i < kVariables.size(); ++i) saved_[i] = variable(kVariables[i]);
    }
    // Each variable is restored after every test, so the values set by one test reach neither the
    // next test nor the rest of the process.
    void TearDown() override {
        for (std::size_t i = 0; i < kVariables.size(); ++i) {
            if (saved_[i]) setenv(kVariables[i], saved_[i]->c_str(), 1);
            else unsetenv(kVariables[i]);
        }
    }
    // A null value unsets the variable, which is how the cases spell "absent".
    static void set(const char* name, const char* value) {
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }

private:
    std::array<std::optional<std::string>, kVariables.size()> saved_;
};

// Only a node named like renderD128 counts. An empty folder, a missing folder and a folder holding
// only card0 all answer false.
TEST_F(GraphicsTest, OnlyARenderNodeCounts) {
    TemporaryDirectory dri;
    EXPECT_FALSE(Graphics::hasRenderNode(dri.path()));
    EXPECT_FALSE(Graphics::hasRenderNode(dri.path() / "missing"));
    std::ofstream(dri.path() / "card0") << "";
    EXPECT_FALSE(Graphics::hasRenderNode(dri.path()));
    std::ofstream(dri.path() / "renderD128") << "";
    EXPECT_TRUE(Graphics::hasRenderNode(dri.path()));
}

TEST_F(GraphicsTest, SoftwareRenderingKeepsWhatTheUserSet) {
    struct Case {
        const char* renderer;
        const char* debug;
        const char* dmabuf;
        const char* expectedRenderer;
        const char* expectedDebug;
        const char* expectedDmabuf;
    };
    // Each row holds the three variables before the call and what they must be after it; null
    // means unset. With no renderer chosen, the renderer becomes cairo. gl-disable is added to any
    // existing debug value after a comma and replaces an empty one. The dmabuf switch becomes 1
    // only when unset, so a 0 the user set stays 0.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, "cairo", "gl-disable", "1"},
        {nullptr, "", nullptr, "cairo", "gl-disable", "1"},
        {nullptr, "interactive", "0", "cairo", "interactive,gl-disable", "0"},
        // A chosen renderer may need OpenGL: neither it nor the debug flags change.
        {"gl", nullptr, nullptr, "gl", nullptr, "1"},
        {"ngl", "interactive", "1", "ngl", "interactive", "1"},
    };
    for (const auto& c : cases) {
        // The trace puts the case's renderer and debug values into any failure message.
        SCOPED_TRACE(std::string(c.renderer ? c.renderer : "(unset)") + " / " + (c.debug ? c.debug : "(unset)"));
        set("GSK_RENDERER", c.renderer);
        set("GDK_DEBUG", c.debug);
        set("WEBKIT_DISABLE_DMABUF_RENDERER", c.dmabuf);
        Graphics::useSoftwareRendering();
        EXPECT_EQ(variable("GSK_RENDERER"), std::optional<std::string>(c.expectedRenderer));
        // A null expected debug value means the variable must still be unset.
        EXPECT_EQ(variable("GDK_DEBUG"), c.expectedDebug ? std::optional<std::string>(c.expectedDebug) : std::nullopt);
        EXPECT_EQ(variable("WEBKIT_DISABLE_DMABUF_RENDERER"), std::optional<std::string>(c.expectedDmabuf));
    }
}

}  // namespace
