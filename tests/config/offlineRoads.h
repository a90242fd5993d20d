// The three roads of a configuration document through zelkor_xml2bin and zelkor_bin2xml on offline
// expanders, and a fixture that runs each conversion on a handle opened for it alone.
#ifndef TESTS_CONFIG_OFFLINE_ROADS_H
#define TESTS_CONFIG_OFFLINE_ROADS_H

#include "chainSupport.h"
#include "core/zelkorInternal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace configtest {

struct Converted {
    ZELKOR_STATUS status = 0;
    std::string printed;
    std::vector<uint8_t> image;
};

struct Road {
    uint32_t code;
    const char* product;
};
// The road of static pages on both interface codes, and the road of dynamic pages.
inline constexpr Road ROADS[] = {{ZELKOR_INTERFACE_OFFLINE_OSTREL, "Ostrel"},
                                 {ZELKOR_INTERFACE_OFFLINE_QUENZA, "Ostrel"},
                                 {ZELKOR_INTERFACE_OFFLINE_QUENZA, "Quenza"}};

inline bool dynamicRoad(const Road& road) {
    return std::string(road.product) != "Ostrel";
}

inline std::string traceOf(const Road& road) {
    return std::string(road.product) + " on interface code " + std::to_string(road.code);
}

class OfflineRoadTest : public EngineTest {
  protected:
    void TearDown() override {
        std::memset(gSharedVars.supportPath, 0, sizeof gSharedVars.supportPath);
        EngineTest::TearDown();
    }

    // The schema the conversions use: the third argument of xml2bin and the one the handle's options name.
    void useSchema(const std::string& path) {
        xsd = path;
        std::snprintf(gSharedVars.supportPath, sizeof gSharedVars.supportPath, "%s", xsd.c_str());
    }

    // One conversion through an expander of the interface code opened for it alone.
    template <typename Operation> Converted run(uint32_t interfaceCode, Operation operation) {
        Converted result;
        ZELKOR_INSTANCE* handle = nullptr;
        ::testing::internal::CaptureStdout();
        const ZELKOR_STATUS opened = zelkor_open(interfaceCode, 0, &handle, nullptr, nullptr);
        if (opened == 0)
            result.status = operation(handle);
        if (handle != nullptr)
            zelkor_close(handle);
        result.printed = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(opened, 0u);
        EXPECT_TRUE(std::filesystem::is_empty(dir.file("tmp"))) << "an intermediate outlived its conversion";
        return result;
    }

    Converted toImage(const std::string& user, uint32_t interfaceCode) {
        const std::string out = dir.file("image.bin");
        Converted result = run(interfaceCode, [&](ZELKOR_INSTANCE* handle) -> ZELKOR_STATUS {
            FILE* file = std::fopen(out.c_str(), "wb");
            if (file == nullptr)
                return 1;
            ZELKOR_STATUS status = zelkor_xml2bin(handle, user.c_str(), xsd.c_str(), file, nullptr);
            std::fclose(file);
            return status;
        });
        result.image = readBytes(out);
        return result;
    }

    // The image back to XML with the template given; the document is written to output.
    Converted toXml(const std::string& templatePath, const std::vector<uint8_t>& bytes,
                    uint32_t interfaceCode, const std::string& output) {
        const std::string in = dir.file("back.bin");
        writeText(in, std::string(bytes.begin(), bytes.end()));
        return run(interfaceCode, [&](ZELKOR_INSTANCE* handle) -> ZELKOR_STATUS {
            FILE* file = std::fopen(in.c_str(), "rb");
            if (file == nullptr)
                return 1;
            ZELKOR_STATUS status = zelkor_bin2xml(handle, templatePath.c_str(), output.c_str(), file);
            std::fclose(file);
            return status;
        });
    }

    std::string xsd;
    ScratchDir dir;
    TmpdirOverride tmp{dir.file("tmp")};
};

} // namespace configtest

#endif
