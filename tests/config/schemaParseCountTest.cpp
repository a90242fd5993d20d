// How often a conversion compiles its schema: every libxml2 schema compile of this process passes through
// the xmlSchemaParse below, which counts it and hands it on to libxml2's own. A conversion compiles its
// XSD once and shares it among its checks and stamp passes.
#include "chainSupport.h"
#include "core/zelkorInternal.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <libxml/xmlschemas.h>

#include <cstring>
#include <utility>

namespace {

int gSchemaParses = 0;

} // namespace

extern "C" xmlSchemaPtr xmlSchemaParse(xmlSchemaParserCtxtPtr context) {
    using Parse = xmlSchemaPtr (*)(xmlSchemaParserCtxtPtr);
    static const auto real = reinterpret_cast<Parse>(dlsym(RTLD_NEXT, "xmlSchemaParse"));
    ++gSchemaParses;
    return real(context);
}

namespace {

using namespace configtest;

ZELKOR_STATUS answerDword(void*, char** value, const char*, uint32_t) {
    std::strcpy(*value, "0x1234");
    return 0;
}

class SchemaParseCount : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        writeText(xsd, readText(fixture("chain/region.xsd")));
        // A field of each stamp whose name is no type name, so that each looks its type up in the schema.
        std::string text = readText(fixture("chain/user.xml"));
        for (const auto& [from, to] : {std::pair<std::string, std::string>{
                                           "<count>12345678</count>", "<count FORMAT=\"Dec\">4660</count>"},
                                       {"<serial>A1B2C3D4</serial>", "<serial QUERY=\"TRUE\"/>"},
                                       {"<small>7F</small>", "<small DEFINE=\"s\">7F</small>"},
                                       {"<blob>0A0B0C</blob>", "<blob USE=\"s\"/>"}}) {
            ASSERT_NE(text.find(from), std::string::npos) << from;
            text.replace(text.find(from), from.size(), to);
        }
        writeText(user, text);
        ASSERT_TRUE(xmllintAccepts(user, xsd));
    }
    void TearDown() override {
        std::memset(gSharedVars.supportPath, 0, sizeof gSharedVars.supportPath);
        EngineTest::TearDown();
    }

    ScratchDir dir;
    TmpdirOverride tmp{dir.file("tmp")};
    std::string xsd = dir.file("region.xsd");
    std::string user = dir.file("user.xml");
};

TEST_F(SchemaParseCount, Xml2xmlCompilesItsSchemaOnce) {
    const std::string resolved = dir.file("resolved.xml");
    uint32_t chipType = 0;
    gSchemaParses = 0;
    ::testing::internal::CaptureStdout();
    const ZELKOR_STATUS status =
        zelkor_xml2xml(user.c_str(), xsd.c_str(), resolved.c_str(), answerDword, &chipType);
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0u);
    EXPECT_EQ(gSchemaParses, 1) << "the schema check, QUERY, USE and FORMAT share one compile";
    // Every stamp was resolved through that one schema.
    const std::string text = readText(resolved);
    EXPECT_NE(text.find("<serial QUERY=\"FALSE\">1234</serial>"), std::string::npos) << text;
    EXPECT_NE(text.find("<blob>7F</blob>"), std::string::npos) << text;
    EXPECT_EQ(chipType, ZELKOR_CHIP_QUENZA);
}

TEST_F(SchemaParseCount, ManufacturingValidationCompilesItsSchemaOnce) {
    gSchemaParses = 0;
    ::testing::internal::CaptureStdout();
    const ZELKOR_STATUS status = zelkor_upMfgXmlValidation(user.c_str(), xsd.c_str());
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(gSchemaParses, 1);
}

// The conversion to an image on the road of dynamic pages: the default document, the stamps and the
// peppered document share one compile too.
TEST_F(SchemaParseCount, Xml2binOfDynamicPagesCompilesItsSchemaOnce) {
    std::string text = readText(user);
    const std::string query = "<serial QUERY=\"TRUE\"/>";
    writeText(user, text.replace(text.find(query), query.size(), "<serial>A1B2C3D4</serial>"));
    std::snprintf(gSharedVars.supportPath, sizeof gSharedVars.supportPath, "%s", xsd.c_str());
    ZELKOR_INSTANCE* handle = nullptr;
    ASSERT_EQ(zelkor_open(ZELKOR_INTERFACE_OFFLINE_QUENZA, 0, &handle, nullptr, nullptr), 0u);
    const std::string image = dir.file("image.bin");
    FILE* file = std::fopen(image.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    gSchemaParses = 0;
    ::testing::internal::CaptureStdout();
    const ZELKOR_STATUS status = zelkor_xml2bin(handle, user.c_str(), xsd.c_str(), file, nullptr);
    ::testing::internal::GetCapturedStdout();
    std::fclose(file);
    zelkor_close(handle);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(gSchemaParses, 1);
    EXPECT_FALSE(readBytes(image).empty());
}

} // namespace
