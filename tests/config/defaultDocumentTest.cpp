// The default document built from a schema alone, and the schema lookup it shares with the builders.
#include "chainSupport.h"
#include "config/xsdParser.h"
#include "core/zelkorInternal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

using namespace configtest;

const std::string ROOT_OPEN = "<MANUFACTURING xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                              "xsi:noNamespaceSchemaLocation=\"";

class DefaultDocumentTest : public EngineTest {
  protected:
    ZELKOR_STATUS build(const std::string& schemaText, std::string& printed) {
        writeText(schema, schemaText);
        ::testing::internal::CaptureStdout();
        ZELKOR_STATUS status = pageengine::xsdCreateDefaultXml(schema.c_str(), output.c_str(), nullptr);
        printed = ::testing::internal::GetCapturedStdout();
        return status;
    }
    ScratchDir dir;
    std::string schema = dir.file("region.xsd");
    std::string output = dir.file("default.xml");
};

TEST_F(DefaultDocumentTest, EveryDeclaredElementWithItsDefaultRepeatedAsDeclared) {
    const std::string types =
        "<xs:complexType name=\"DWORD\"><xs:sequence><xs:element name=\"inner\" type=\"xs:string\" minOccurs=\"0\"/>"
        "</xs:sequence></xs:complexType>"
        "<xs:complexType name=\"pairType\"><xs:sequence><xs:element name=\"a\" type=\"xs:string\" default=\"1\"/>"
        "<xs:element name=\"b\" type=\"xs:string\" default=\"2\"/></xs:sequence></xs:complexType>"
        "<xs:complexType name=\"pageType\"><xs:sequence>"
        "<xs:element name=\"three\" default=\"00\" maxOccurs=\"3\"><xs:complexType><xs:simpleContent>"
        "<xs:extension base=\"xs:string\"><xs:attribute name=\"INDEX\" type=\"xs:string\"/></xs:extension>"
        "</xs:simpleContent></xs:complexType></xs:element>"
        "<xs:element name=\"many\" type=\"xs:string\" default=\"1\" maxOccurs=\"unbounded\"/>"
        "<xs:element name=\"none\" type=\"xs:string\" minOccurs=\"0\" maxOccurs=\"0\"/>"
        "<xs:element name=\"amp\" type=\"xs:string\" default=\"A&amp;B &lt;c&gt;\"/>"
        "<xs:element name=\"dw\" type=\"DWORD\"/>"
        "<xs:element name=\"pair\" type=\"pairType\"/>"
        "</xs:sequence><xs:attribute name=\"UNIT\" type=\"xs:string\" fixed=\"TRUE\"/>"
        "<xs:attribute name=\"INDEX\" type=\"xs:string\"/></xs:complexType>";
    const std::string rootAttributes = "<xs:attribute name=\"Product\" type=\"xs:string\" fixed=\"Quenza\"/>"
                                       "<xs:attribute name=\"OFFSET\" type=\"xs:string\" fixed=\"4\"/>";
    std::string printed;
    std::string text = regionSchema("<xs:element name=\"page1\" type=\"pageType\"/>", rootAttributes, types);
    ASSERT_EQ(build(text, printed), 0u);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(body(output), ROOT_OPEN + schema +
                                "\" Product=\"Quenza\"><page1 UNIT=\"TRUE\"><three INDEX=\"0\">00</three>"
                                "<three INDEX=\"1\">00</three><three INDEX=\"2\">00</three><many>1</many>"
                                "<amp>A&amp;B &lt;c&gt;</amp><dw/><pair><a>1</a><b>2</b></pair></page1>"
                                "</MANUFACTURING>");
    EXPECT_TRUE(xmllintAccepts(output, schema)) << readText(output);

    // A commented, indented copy of the same schema builds the same document; so does a second build.
    std::string first = readText(output);
    std::string commented = text;
    for (std::string tag : {"<xs:sequence>", "<xs:complexType>", "</xs:element>"}) {
        for (size_t from = 0; (from = commented.find(tag, from)) != std::string::npos;) {
            commented.insert(from + tag.size(), "\n   <!-- note -->\n   ");
            from += tag.size();
        }
    }
    ASSERT_EQ(build(commented, printed), 0u);
    EXPECT_EQ(readText(output), first);
}

TEST_F(DefaultDocumentTest, SchemaShapesAndTheirStatuses) {
    const std::string loop = "<xs:complexType name=\"loop\"><xs:sequence><xs:element name=\"again\" type=\"loop\" "
                             "minOccurs=\"0\"/></xs:sequence></xs:complexType>";
    struct Case {
        const char* what;
        std::string schema;
        ZELKOR_STATUS status;
        std::string body;               // checked when the status is 0
        const char* printed = nullptr; // what a refusal prints, where it prints
    };
    const Case cases[] = {
        {"no annotation: a bare root",
         "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element name=\"MANUFACTURING\">"
         "<xs:complexType><xs:sequence><xs:element name=\"page1\" type=\"xs:string\"/></xs:sequence>"
         "</xs:complexType></xs:element></xs:schema>",
         0, ROOT_OPEN + schema + "\"/>"},
        {"no global element", "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:complexType name=\"t\"/>"
                              "</xs:schema>",
         36, ""},
        // Global elements but none named MANUFACTURING: no root is made, and the document is written
        // without one (the complete document's step then cannot read it).
        {"no MANUFACTURING", "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element name=\"OTHER\"/>"
                             "</xs:schema>",
         0, "<no root>"},
        {"a type that contains itself", regionSchema("<xs:element name=\"page1\" type=\"loop\"/>", "", loop), 40, "",
         "\nERROR : Type \"loop\" contains itself.\n"},
        {"more occurrences than a page holds",
         regionSchema("<xs:element name=\"page1\" type=\"xs:string\" maxOccurs=\"65532\"/>"), 40, "",
         "\nERROR : Element \"page1\" repeats more often than a page can hold.\n"},
        {"repetitions nested in repetitions beyond what a build makes",
         regionSchema("<xs:element name=\"page1\" maxOccurs=\"3000\"><xs:complexType><xs:sequence><xs:element "
                      "name=\"b\" type=\"xs:string\" maxOccurs=\"3000\"/></xs:sequence></xs:complexType></xs:element>"),
         40, ""},
        {"the most a page holds",
         regionSchema("<xs:element name=\"page1\"><xs:complexType><xs:sequence><xs:element name=\"b\" "
                      "type=\"xs:string\" maxOccurs=\"2\"/></xs:sequence></xs:complexType></xs:element>"),
         0, ROOT_OPEN + schema + "\"><page1><b INDEX=\"0\"/><b INDEX=\"1\"/></page1></MANUFACTURING>"},
        // A reference stands for the global declaration it names (its name, default and type), repeated as
        // often as the reference says; so does a page declared by reference.
        {"references",
         regionSchema("<xs:element ref=\"page1\"/>", "",
                      "<xs:element name=\"page1\"><xs:complexType><xs:sequence><xs:element ref=\"g\" maxOccurs=\"2\"/>"
                      "<xs:element ref=\"h\"/></xs:sequence></xs:complexType></xs:element>"
                      "<xs:element name=\"g\" type=\"xs:string\" default=\"7\"/><xs:element name=\"h\" type=\"hType\"/>"
                      "<xs:complexType name=\"hType\"><xs:sequence><xs:element name=\"in\" type=\"xs:string\" "
                      "default=\"1\"/></xs:sequence></xs:complexType>"),
         0,
         ROOT_OPEN + schema + "\"><page1><g INDEX=\"0\">7</g><g INDEX=\"1\">7</g><h><in>1</in></h></page1></MANUFACTURING>"},
        {"an element referred to within its own content",
         regionSchema("<xs:element ref=\"self\"/>", "",
                      "<xs:element name=\"self\"><xs:complexType><xs:sequence><xs:element ref=\"self\" minOccurs=\"0\"/>"
                      "</xs:sequence></xs:complexType></xs:element>"),
         40, "", "\nERROR : Element \"self\" contains itself.\n"},
        // A sequence nested in a sequence stands for its elements, in their place, at any depth.
        {"nested sequences",
         regionSchema("<xs:element name=\"page1\"><xs:complexType><xs:sequence>"
                      "<xs:element name=\"a\" type=\"xs:string\" default=\"1\"/><xs:sequence>"
                      "<xs:element name=\"b\" type=\"xs:string\" default=\"2\"/><xs:sequence>"
                      "<xs:element name=\"c\" type=\"xs:string\" default=\"3\"/></xs:sequence></xs:sequence>"
                      "<xs:element name=\"d\" type=\"xs:string\" default=\"4\"/></xs:sequence></xs:complexType>"
                      "</xs:element>"),
         0, ROOT_OPEN + schema + "\"><page1><a>1</a><b>2</b><c>3</c><d>4</d></page1></MANUFACTURING>"},
        // A choice stands for each of its alternatives, in their place: an element, a sequence's elements,
        // a nested choice's alternatives.
        {"choices",
         regionSchema("<xs:element name=\"page1\"><xs:complexType><xs:sequence>"
                      "<xs:element name=\"a\" type=\"xs:string\" default=\"1\"/><xs:choice>"
                      "<xs:element name=\"b\" type=\"xs:string\" default=\"2\"/><xs:sequence>"
                      "<xs:element name=\"c\" type=\"xs:string\" default=\"3\"/></xs:sequence><xs:choice>"
                      "<xs:element name=\"d\" type=\"xs:string\" default=\"4\" maxOccurs=\"2\"/></xs:choice>"
                      "</xs:choice><xs:element name=\"e\" type=\"xs:string\" default=\"5\"/></xs:sequence>"
                      "</xs:complexType></xs:element>"),
         0,
         ROOT_OPEN + schema +
             "\"><page1><a>1</a><b>2</b><c>3</c><d INDEX=\"0\">4</d><d INDEX=\"1\">4</d><e>5</e></page1>"
             "</MANUFACTURING>"},
        {"not a schema", "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element/></xs:schema>", 41, ""},
        {"not XML", "<xs:schema", 41, ""},
    };
    for (const Case& c : cases) {
        std::string printed;
        EXPECT_EQ(build(c.schema, printed), c.status) << c.what;
        if (c.printed != nullptr) {
            EXPECT_EQ(printed, c.printed) << c.what;
        }
        if (c.status == 0 && c.body == "<no root>") {
            EXPECT_EQ(readText(output), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") << c.what;
        } else if (c.status == 0) {
            EXPECT_EQ(body(output), c.body) << c.what;
        }
    }
}

// A declared name that no reader takes as an element name (the schema compiler lets blanks around a name
// through) is refused before anything is written, with the schema's status.
const std::string BLANK_NAMED_PAGE =
    "<xs:element name=\"page1\"><xs:complexType><xs:sequence>"
    "<xs:element name=\"NAME\" default=\"01\" minOccurs=\"0\"><xs:complexType><xs:simpleContent>"
    "<xs:extension base=\"xs:string\"><xs:attribute name=\"TYPE\" type=\"xs:string\" fixed=\"BYTE\"/>"
    "<xs:attribute name=\"LENGTH\" type=\"xs:string\" fixed=\"1\"/></xs:extension></xs:simpleContent>"
    "</xs:complexType></xs:element></xs:sequence><xs:attribute name=\"ID\" type=\"xs:string\" default=\"0010\"/>"
    "</xs:complexType></xs:element>";

std::string blankNamed(const std::string& name) {
    std::string pages = BLANK_NAMED_PAGE;
    pages.replace(pages.find("NAME"), 4, name);
    return regionSchema(pages, "<xs:attribute name=\"SchemaVersion\" type=\"xs:string\"/>"
                               "<xs:attribute name=\"Product\" type=\"xs:string\"/>");
}

TEST_F(DefaultDocumentTest, ANameNoReaderTakesIsRefused) {
    struct Case {
        const char* what;
        std::string declared; // as written in the schema
        std::string printed;  // the name as the builder read it
    };
    const Case cases[] = {
        {"a leading blank", " a", "\nERROR : Invalid element name \" a\".\n"},
        {"a trailing blank", "a ", "\nERROR : Invalid element name \"a \".\n"},
        {"a leading tab", "&#9;a", "\nERROR : Invalid element name \"\ta\".\n"},
    };
    for (const Case& c : cases) {
        std::string printed;
        EXPECT_EQ(build(blankNamed(c.declared), printed), 41u) << c.what;
        EXPECT_EQ(printed, c.printed) << c.what;
        EXPECT_EQ(readText(output), "") << c.what << ": nothing is written";
    }
    std::string printed;
    ASSERT_EQ(build(blankNamed("a"), printed), 0u) << "the same schema with a plain name";
    EXPECT_EQ(selectText(output, "//page1/a"), "01");
}

// Through the conversion that builds the default document (a Quenza document on an offline expander):
// the refusal is the whole of what is printed, no image and no intermediate is left, and no parser
// complains of a document the builder wrote.
TEST_F(DefaultDocumentTest, ANameNoReaderTakesEndsTheConversionThatBuildsTheDefaultDocument) {
    TmpdirOverride tmp(dir.file("tmp"));
    writeText(schema, blankNamed(" a"));
    const std::string user = dir.file("user.xml"), image = dir.file("image.bin");
    writeText(user, userDocument("<page1/>"));
    ASSERT_TRUE(xmllintAccepts(user, schema)) << "the user document is valid under its schema";
    std::snprintf(gSharedVars.supportPath, sizeof gSharedVars.supportPath, "%s", schema.c_str());

    ZELKOR_INSTANCE* handle = nullptr;
    ZELKOR_STATUS status = 1;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const ZELKOR_STATUS opened = zelkor_open(ZELKOR_INTERFACE_OFFLINE_QUENZA, 0, &handle, nullptr, nullptr);
    FILE* file = std::fopen(image.c_str(), "wb");
    if (opened == 0 && file != nullptr)
        status = zelkor_xml2bin(handle, user.c_str(), schema.c_str(), file, nullptr);
    if (file != nullptr)
        std::fclose(file);
    if (handle != nullptr)
        zelkor_close(handle);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    std::memset(gSharedVars.supportPath, 0, sizeof gSharedVars.supportPath);

    EXPECT_EQ(opened, 0u);
    EXPECT_EQ(status, 41u);
    EXPECT_EQ(printed, "\nERROR : Invalid element name \" a\".\n");
    EXPECT_EQ(errors, "") << "no parser read a document the builder wrote";
    EXPECT_TRUE(readBytes(image).empty()) << "a refused conversion writes no image";
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("tmp"))) << "an intermediate outlived its conversion";
}

TEST_F(DefaultDocumentTest, ArgumentsAndOutputFile) {
    writeText(schema, regionSchema("<xs:element name=\"page1\" type=\"xs:string\"/>"));
    EXPECT_EQ(pageengine::xsdCreateDefaultXml(nullptr, output.c_str(), nullptr), 5u);
    EXPECT_EQ(pageengine::xsdCreateDefaultXml(schema.c_str(), nullptr, nullptr), 5u);
    ::testing::internal::CaptureStdout();
    std::string unwritable = dir.file("missing/default.xml");
    EXPECT_EQ(pageengine::xsdCreateDefaultXml(schema.c_str(), unwritable.c_str(), nullptr), 1u);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Unable to open file :" + unwritable + "\n");
    EXPECT_EQ(pageengine::xsdCreateDefaultXml(schema.c_str(), "/dev/full", nullptr), 41u);
}

// A schema that is not where it is named is looked for under ZELKOR_SUPPORT_FILES.
TEST_F(DefaultDocumentTest, SupportFileLookup) {
    writeText(schema, regionSchema("<xs:element name=\"page1\" type=\"xs:string\" default=\"x\"/>"));
    const char* saved = std::getenv("ZELKOR_SUPPORT_FILES");
    std::string savedValue = saved != nullptr ? saved : "";
    std::string directory = schema.substr(0, schema.rfind('/'));
    struct Case {
        const char* what;
        std::optional<std::string> variable;
        ZELKOR_STATUS status;
    };
    const Case cases[] = {
        {"variable not set", std::nullopt, 52},
        {"found under it", directory, 0},
        {"found under it, trailing slash", directory + "/", 0},
        {"not under it", directory + "/elsewhere", 53},
        {"path too long", std::string(600, 'd'), 58},
    };
    for (const Case& c : cases) {
        if (c.variable)
            setenv("ZELKOR_SUPPORT_FILES", c.variable->c_str(), 1);
        else
            unsetenv("ZELKOR_SUPPORT_FILES");
        std::remove(output.c_str());
        EXPECT_EQ(pageengine::xsdCreateDefaultXml("region.xsd", output.c_str(), nullptr), c.status) << c.what;
        if (c.status == 0) {
            EXPECT_EQ(selectText(output, "//page1"), "x") << c.what;
        }
        std::string found;
        EXPECT_EQ(pageengine::fetchFileFromEnvironmantVariable("region.xsd", found), c.status) << c.what;
        if (c.status == 0) {
            EXPECT_EQ(found, directory + "/region.xsd");
        }
    }
    if (saved != nullptr)
        setenv("ZELKOR_SUPPORT_FILES", savedValue.c_str(), 1);
    else
        unsetenv("ZELKOR_SUPPORT_FILES");
}

TEST(StandardDataType, NamesWithoutRegardToCase) {
    struct Case {
        const char* name;
        bool standard;
    };
    const Case cases[] = {{"dword", true}, {"DWORD", true}, {"Hex", true},   {"UNICHARV", true}, {"char_null_pad", true},
                          {"U32", false},  {"", false},     {nullptr, false}, {"DWORDS", false}};
    for (const Case& c : cases)
        EXPECT_EQ(pageengine::isStandardDataType(c.name), c.standard) << (c.name ? c.name : "null");
}

} // namespace
