// zelkor_open on a debug-port interface against the serial expander: the handle the C interface hands
// out, closed again at the end of each test, with the process-wide option block left clean.
#ifndef TESTS_ZELKOR_SERIAL_FIXTURE_H
#define TESTS_ZELKOR_SERIAL_FIXTURE_H

#include "serialFixture.h"

#include "core/modules.h"
#include "tests/support/libraryLists.h"

#include <string>
#include <utility>

class ZelkorSerialTest : public SerialExpanderTest {
  protected:
    void SetUp() override {
        SerialExpanderTest::SetUp();
        osal_setSleepFunction([](uint32_t) {});
        osal_setSilenceWaitFunction(zsim::SerialExpander::silenceWait);
    }
    void TearDown() override {
        if (handle_ != nullptr)
            zelkor_close(handle_);
        handle_ = nullptr;
        gSharedVars.ramDebugBusy = 0;
        gSharedVars.smartCliBusy = 0;
        SerialExpanderTest::TearDown();
    }
    // zelkor_open on the interface against a serial expander with the setup over the scenario's model; the
    // expander list it hands out, or null.
    ZELKOR_STATUS openOn(const std::string& scenario, zsim::SerialSetup setup, uint32_t interface,
                         ZELKOR_EXPANDER_LIST** expanders) {
        start(scenario, std::move(setup));
        const std::string path = serial_->path();
        return zelkor_open(interface, reinterpret_cast<uintptr_t>(path.c_str()), &handle_, nullptr, expanders);
    }
    ZELKOR_STATUS openOn(const std::string& scenario, zsim::SerialProgram program, uint32_t interface,
                         ZELKOR_EXPANDER_LIST** expanders) {
        zsim::SerialSetup setup;
        setup.start = program;
        return openOn(scenario, std::move(setup), interface, expanders);
    }
    // The first region of the handle's list of the kind.
    ZELKOR_REGION regionOfKind(uint32_t kind) {
        ZELKOR_REGION_LIST* regions = nullptr;
        EXPECT_EQ(zelkor_getRegions(handle_, &regions), 0U);
        ZELKOR_REGION found{};
        found.kind = 0xFFFFFFFF;
        for (const ZELKOR_REGION_LIST* node = regions; node != nullptr; node = node->next)
            if (node->region.kind == kind) {
                found = node->region;
                break;
            }
        freeList(regions);
        return found;
    }

    ZELKOR_INSTANCE* handle_ = nullptr;
};

#endif
