// Region images back to XML: statuses, the image read, text XML cannot carry, the user's elements kept,
// and the schema check with xmllint as the reference.
#include "chainSupport.h"
#include "config/binaryToXml.h"

#include <gtest/gtest.h>

#include <libxml/xmlschemas.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace configtest;

const std::string XSD = fixture("chain/region.xsd");
// The pages as the road of static pages takes them (one place for the repeatable field).
const std::string USER = fixture("chain/static_user.xml");

struct RawPage {
    uint16_t id;
    std::vector<uint8_t> data; // a multiple of 4 bytes
};

std::vector<uint8_t> makeImage(const std::vector<RawPage>& pages) {
    std::vector<uint8_t> image = {0xF9, 0x04, 0x10, 0x08, 0xFF, 0xFF, 0x00, 0x01};
    for (const RawPage& page : pages) {
        uint16_t length = static_cast<uint16_t>(page.data.size() + 4);
        std::vector<uint8_t> counted = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                                        static_cast<uint8_t>(page.id), static_cast<uint8_t>(page.id >> 8)};
        counted.insert(counted.end(), page.data.begin(), page.data.end());
        uint8_t sum = 0;
        for (uint8_t byte : counted)
            sum = static_cast<uint8_t>(sum + byte);
        image.insert(image.end(), {0xF9, sum, 0xFF, 0xFF});
        image.insert(image.end(), counted.begin(), counted.end());
    }
    return image;
}

class BinaryToXmlTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        pageengine::XmlDocPtr user = parseFile(USER);
        ASSERT_EQ(pageengine::createPepperedXml(XSD.c_str(), user.get(), peppered.c_str(), 1), 0u);
        ASSERT_EQ(pepperedToImage(peppered.c_str(), image), 0u);
        pageengine::resetEngineState();
        ASSERT_EQ(pageengine::createPepperedXml(XSD.c_str(), user.get(), peppered.c_str(), 1), 0u);
    }
    ZELKOR_STATUS convert(const std::string& imagePath, const std::string& user = USER,
                          const std::string& pepperedPath = "") {
        ::testing::internal::CaptureStdout();
        ZELKOR_STATUS status =
            imageToXml(user, output, imagePath, pepperedPath.empty() ? peppered : pepperedPath);
        printed = ::testing::internal::GetCapturedStdout();
        return status;
    }
    // Lists the user's pages again, as a fresh peppered build would.
    void relist() {
        pageengine::XmlDocPtr user = parseFile(USER);
        ASSERT_EQ(pageengine::createPepperedXml(XSD.c_str(), user.get(), peppered.c_str(), 1), 0u);
    }
    std::string writeImage(const std::vector<uint8_t>& bytes, const char* name = "made.bin") {
        std::string path = dir.file(name);
        writeText(path, std::string(bytes.begin(), bytes.end()));
        return path;
    }

    ScratchDir dir;
    std::string peppered = dir.file("peppered.xml");
    std::string image = dir.file("image.bin");
    std::string output = dir.file("out.xml");
    std::string printed;
};

TEST_F(BinaryToXmlTest, DescriptionErrors) {
    std::string bad = dir.file("bad.xml");
    struct Case {
        const char* what;
        std::string peppered; // "" keeps the built one
        std::vector<uint8_t> image;
        ZELKOR_STATUS status;
        std::string printed;
    };
    const std::vector<uint8_t> twice = makeImage({{0xFE01, {1, 2, 3, 4}}, {0xFE01, {1, 2, 3, 4}}});
    const Case cases[] = {
        {"same page id twice in the image", "", twice, 38,
         "\nERROR : Page ID \"FE01\" is used for multiple pages.\n\nThe XML file failed Schema validation.\n"},
        {"no schema location", "<MANUFACTURING><PAGE NAME=\"a\" ID=\"1\"/></MANUFACTURING>", twice, 36,
         "\n1: element MANUFACTURING: Schemas validity error : element MANUFACTURING: "
         "'xsi:noNamespaceSchemaLocation' is required but missing\n"},
        {"no PAGE", userDocument(""), twice, 40, "\nERROR : XML does not contain any page.\nInvalid XML file.\n"},
        {"page without ID", userDocument("<PAGE NAME=\"a\"><DWORD NAME=\"x\"/></PAGE>"), twice, 37,
         "\nERROR : Page ID is missing for page \"a\".\n\nThe XML file failed Schema validation.\n"},
        {"invalid ID", userDocument("<PAGE NAME=\"a\" ID=\"FG01\"><DWORD NAME=\"x\"/></PAGE>"), twice, 40,
         "\nERROR : Invalid Page ID for page \"a\".\n\nThe XML file failed Schema validation.\n"},
        {"one id, two names", userDocument("<PAGE NAME=\"a\" ID=\"FE01\"><DWORD NAME=\"x\"/></PAGE>"
                                           "<PAGE NAME=\"b\" ID=\"1FE01\"><DWORD NAME=\"x\"/></PAGE>"),
         makeImage({{0xFE01, {1, 2, 3, 4}}}), 38,
         "\nERROR : Page ID \"FE01\" is used for multiple pages.\n\nThe XML file failed Schema validation.\n"},
        {"peppered not XML", "<MANUFACTURING", twice, 41, ""},
    };
    for (const Case& c : cases) {
        std::string pepperedPath = peppered;
        if (!c.peppered.empty()) {
            writeText(bad, c.peppered);
            pepperedPath = bad;
        }
        EXPECT_EQ(convert(writeImage(c.image), USER, pepperedPath), c.status) << c.what;
        EXPECT_EQ(printed, c.printed) << c.what;
    }
    LogCapture log;
    EXPECT_EQ(convert(image, dir.file("missing.xml")), 41u);
    EXPECT_EQ(pageengine::zelkor_CreateOutputXMLFile(nullptr, USER.c_str(), output.c_str(), nullptr, peppered.c_str()), 5u);
    FILE* file = std::fopen(image.c_str(), "rb");
    EXPECT_EQ(pageengine::zelkor_CreateOutputXMLFile(nullptr, nullptr, output.c_str(), file, peppered.c_str()), 5u);
    std::string logged = log.text();
    EXPECT_NE(logged.find(engineLogLine("LIBXML2 failed to parse the XML file " + dir.file("missing.xml") + ".\n", "ERROR",
                                        "zelkor_hal_bin2xml")),
              std::string::npos)
        << logged;
    EXPECT_NE(logged.find(engineLogLine("File Name missing.\n", "ERROR", "zelkor_hal_bin2xml")), std::string::npos)
        << logged;
    EXPECT_EQ(pageengine::zelkor_CreateOutputXMLFile(nullptr, USER.c_str(), output.c_str(), file, nullptr), 5u);
    std::fclose(file);
}

TEST_F(BinaryToXmlTest, ImagesThatCannotBeReadWhole) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::vector<uint8_t> bytes = readBytes(image);
    ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fds[1]);
    FILE* pipeEnd = fdopen(fds[0], "rb");
    EXPECT_EQ(pageengine::zelkor_CreateOutputXMLFile(nullptr, USER.c_str(), output.c_str(), pipeEnd, peppered.c_str()),
              43u);
    std::fclose(pipeEnd);

    // Opened for writing only: measurable, but its bytes cannot be read.
    FILE* writeOnly = std::fopen(dir.file("write_only.bin").c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), writeOnly);
    EXPECT_EQ(pageengine::zelkor_CreateOutputXMLFile(nullptr, USER.c_str(), output.c_str(), writeOnly,
                                                     peppered.c_str()),
              43u);
    std::fclose(writeOnly);

    std::string huge = dir.file("huge.bin");
    FILE* sparse = std::fopen(huge.c_str(), "wb");
    ASSERT_EQ(ftruncate(fileno(sparse), pageengine::MAX_IMAGE_SIZE + 1), 0);
    std::fclose(sparse);
    EXPECT_EQ(convert(huge), 43u);
}

TEST_F(BinaryToXmlTest, TextThatXmlCannotCarryIsRefused) {
    // page2's peppered page holds one DWORD; a CHAR page describes the 0xFF bytes.
    std::string pepperedChar = dir.file("char.xml");
    writeText(pepperedChar, userDocument("<PAGE NAME=\"text\" ID=\"0101\"><CHAR NAME=\"name\" LENGTH=\"4\"/></PAGE>"
                                         "<PAGE NAME=\"wide\" ID=\"0102\"><UNICHARV NAME=\"w\" LENGTH=\"2\"/></PAGE>"));
    const std::string charRefused = "\nERROR : Invalid content for element \"name\" in page \"text\".\n\n";
    const std::string wideRefused = "\nERROR : Invalid content for element \"w\" in page \"wide\".\n\n";
    struct Case {
        const char* what;
        uint16_t page;
        std::vector<uint8_t> data;
        ZELKOR_STATUS status;
        std::string printed;
    };
    const Case cases[] = {
        {"erased bytes", 0x0101, {0xFF, 0xFF, 0xFF, 0xFF}, 40, charRefused},
        {"a control character", 0x0101, {'a', 0x01, 'b', 0x00}, 40, charRefused},
        {"UTF-8 text", 0x0101, {0xC3, 0xA9, 'e', 0x00}, 0, ""},
        // Well-formed UTF-8 byte patterns of what is no XML character, or no character at all.
        {"an encoded surrogate", 0x0101, {0xED, 0xA0, 0x80, 0x00}, 40, charRefused},
        {"U+FFFE", 0x0101, {0xEF, 0xBF, 0xBE, 0x00}, 40, charRefused},
        {"an overlong letter", 0x0101, {0xC1, 0x81, 0x00, 0x00}, 40, charRefused},
        {"an overlong NUL", 0x0101, {0xE0, 0x80, 0x80, 0x00}, 40, charRefused},
        {"above U+10FFFF", 0x0101, {0xF4, 0x90, 0x80, 0x80}, 40, charRefused},
        {"a four-byte character", 0x0101, {0xF0, 0x9F, 0x98, 0x80}, 0, ""},
        {"plain text", 0x0101, {'a', 'b', ' ', 0x00}, 0, ""},
        {"a wide control character", 0x0102, {0x01, 0x00, 0x00, 0x00}, 40, wideRefused},
        {"a wide letter", 0x0102, {'h', 0x00, 0x00, 0x00}, 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(convert(writeImage(makeImage({{c.page, c.data}})), USER, pepperedChar), c.status) << c.what;
        EXPECT_EQ(printed, c.printed) << c.what;
        if (c.status == 0) {
            EXPECT_TRUE(xmllintAccepts(output)) << c.what;
        }
    }
}

TEST_F(BinaryToXmlTest, EmptyImageGivesABareRootAndUnwritableOutputFails) {
    pageengine::conversionCarry().gStrSchemaVersion = "03";
    pageengine::conversionCarry().gStrProductName = "Quenza";
    EXPECT_EQ(convert(writeImage({})), 0u);
    EXPECT_EQ(body(output), "<MANUFACTURING xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                            "xsi:noNamespaceSchemaLocation=\"" + XSD + "\" SchemaVersion=\"03\" Product=\"Quenza\"/>");
    EXPECT_TRUE(xmllintAccepts(output, XSD));
    relist();
    output = "/dev/full";
    EXPECT_EQ(convert(image), 1u);
}

TEST_F(BinaryToXmlTest, BadSecondPageKeepsTheFirstAndUndescribedPagesAreSkipped) {
    std::vector<WalkedPage> pages = walkImageIndependently(readBytes(image));
    ASSERT_EQ(pages.size(), 2u);
    std::vector<uint8_t> bytes = makeImage({{0x1234, {9, 9, 9, 9}}, {pages[0].id, pages[0].data}, {pages[1].id, pages[1].data}});
    bytes.back() ^= 0x01; // page2's checksum no longer holds
    std::string user = dir.file("user.xml");
    writeText(user, userDocument("<page1><count USE=\"s\"/></page1>"));
    EXPECT_EQ(convert(writeImage(bytes), user), 1u);
    // The region header, the undescribed page and page1, each page with its 8-byte header.
    const std::size_t badOffset = 8 + (8 + 4) + (8 + pages[0].data.size());
    EXPECT_EQ(printed, "\nERROR : The page at offset " + std::to_string(badOffset) +
                           " of the image is not valid: its flags, length or checksum do not hold.\n");
    EXPECT_EQ(selectText(output, "//page1/count"), "12345678");
    EXPECT_EQ(selectText(output, "//page2"), "<none>");
    EXPECT_NE(pageengine::findXmlNode(parseFile(output).get(), "//count[@USE]"), nullptr) << "kept after a bad page";

    relist();
    EXPECT_EQ(convert(image, user), 0u);
    EXPECT_EQ(pageengine::findXmlNode(parseFile(output).get(), "//count[@USE]"), nullptr) << "removed after success";
    EXPECT_EQ(selectText(output, "//page1/count"), "12345678");
}

// The user's page keeps its names; a reserved field keeps the user's text; a user element that matches
// no field does not stop the fields after it. A listed page the user's file lacks takes the peppered form.
TEST_F(BinaryToXmlTest, UserElementsAreFilledFieldByField) {
    std::string user = dir.file("user.xml");
    writeText(user, userDocument("<page1><count>0</count><unknown>u</unknown><label>old</label>"
                                 "<flags><high>0</high></flags><reserved0>CAFE</reserved0></page1>"));
    EXPECT_EQ(convert(image, user), 0u);
    EXPECT_EQ(body(output).substr(body(output).find("<page1")),
              "<page1><count>12345678</count><unknown>u</unknown><label>A&amp;B &lt;c&gt;</label>"
              "<flags><high>A</high></flags><reserved0>CAFE</reserved0></page1>"
              "<PAGE NAME=\"page2\" ID=\"FE01\"><DWORD NAME=\"value\" LENGTH=\"1\">CAFEF00D</DWORD></PAGE>"
              "</MANUFACTURING>");
}

// Each template element reads the field the way in wrote it to, whatever order the template gives: the
// field of its name, and of several, the one of its INDEX or of its order among the elements of its name.
// A CONFIGSET group of the page pairs with the template's element of its NAME, and its fields with that
// element's children; a group that no element takes is opened in place, its fields paired with the
// page's own elements. A reserved field takes no element.
TEST_F(BinaryToXmlTest, TemplateElementsReadTheFieldsTheyWereWrittenTo) {
    const std::string described = dir.file("groups.xml");
    const std::string set = "<CONFIGSET NAME=\"set\"><BYTE NAME=\"a\">00</BYTE><BYTE NAME=\"b\">00</BYTE></CONFIGSET>";
    const std::string repeated = "<BYTE NAME=\"rep\" INDEX=\"0\">00</BYTE><BYTE NAME=\"rep\" INDEX=\"1\">00</BYTE>"
                                 "<BYTE NAME=\"rep\" INDEX=\"2\">00</BYTE>"
                                 "<BYTE NAME=\"plain\">00</BYTE><BYTE NAME=\"plain\">00</BYTE>";
    writeText(described, userDocument("<PAGE NAME=\"flat\" ID=\"0E10\"><BYTE NAME=\"lead\">00</BYTE>" + set + set +
                                      "<BYTE NAME=\"tail\">00</BYTE><BYTE NAME=\"Reserved\">00</BYTE>" + repeated +
                                      "</PAGE>"));
    const std::string bytes = writeImage(makeImage({{0x0E10,
                                                     {0x01,             // lead
                                                      0x0A, 0x0B,       // first set: a, b
                                                      0x1A, 0x1B,       // second set: a, b
                                                      0x03,             // tail
                                                      0x77,             // Reserved
                                                      0x11, 0x7F, 0x33, // rep, INDEX 0, 1, 2
                                                      0x44, 0x55}}}));  // plain twice, no INDEX
    struct Case {
        const char* page;
        const char* back;
    };
    const Case cases[] = {
        // No group element: the groups open in place; a and b take the first group's bytes, the second
        // group's are passed over.
        {"<flat><a>0</a><b>0</b><tail>0</tail></flat>", "<flat><a>0A</a><b>0B</b><tail>03</tail></flat>"},
        // Each group element pairs with a group in turn; a field its element lacks is passed over.
        {"<flat><set><a>0</a></set><set><b>0</b></set><tail>0</tail></flat>",
         "<flat><set><a>0A</a></set><set><b>1B</b></set><tail>03</tail></flat>"},
        // An element the page does not describe keeps its text and holds nothing back.
        {"<flat><lead>0</lead><other>x</other><set><b>0</b></set></flat>",
         "<flat><lead>01</lead><other>x</other><set><b>0B</b></set></flat>"},
        // Elements in another order than the fields: each still reads the field of its name.
        {"<flat><tail>0</tail><lead>0</lead></flat>", "<flat><tail>03</tail><lead>01</lead></flat>"},
        // An element named like the reserved field keeps its text, and as one no field takes it holds
        // back none of the elements after it.
        {"<flat><Reserved>EE</Reserved><lead>0</lead><tail>0</tail></flat>",
         "<flat><Reserved>EE</Reserved><lead>01</lead><tail>03</tail></flat>"},
        // Entries the template gives by INDEX read their own bytes; entry 1, which it does not give, is
        // passed over.
        {"<flat><rep INDEX=\"0\">0</rep><rep INDEX=\"2\">0</rep></flat>",
         "<flat><rep INDEX=\"0\">11</rep><rep INDEX=\"2\">33</rep></flat>"},
        {"<flat><rep INDEX=\"2\">0</rep><plain>0</plain></flat>",
         "<flat><rep INDEX=\"2\">33</rep><plain>44</plain></flat>"},
        // Without INDEX on either side the entries pair with the elements in turn.
        {"<flat><rep>0</rep><rep>0</rep></flat>", "<flat><rep>11</rep><rep>7F</rep></flat>"},
        {"<flat><plain INDEX=\"1\">0</plain><plain INDEX=\"0\">0</plain></flat>",
         "<flat><plain INDEX=\"1\">44</plain><plain INDEX=\"0\">55</plain></flat>"},
        // Entries given by INDEX in reversed order read their own entries, not the template's order.
        {"<flat><rep INDEX=\"2\">0</rep><rep INDEX=\"0\">0</rep></flat>",
         "<flat><rep INDEX=\"2\">33</rep><rep INDEX=\"0\">11</rep></flat>"},
        // An element without INDEX beside one with: it reads entry 0, as the way in writes it there.
        {"<flat><rep INDEX=\"1\">0</rep><rep>0</rep></flat>",
         "<flat><rep INDEX=\"1\">7F</rep><rep>11</rep></flat>"},
        // The groups read in turn whatever fields each element gives and in whatever order.
        {"<flat><tail>0</tail><set><b>0</b><a>0</a></set><set><a>0</a></set><lead>0</lead></flat>",
         "<flat><tail>03</tail><set><b>0B</b><a>0A</a></set><set><a>1A</a></set><lead>01</lead></flat>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        const std::string user = dir.file("flat.xml");
        writeText(user, userDocument(c.page));
        pageengine::PAGE_RECORD listed;
        listed.name = "flat";
        pageengine::conversionCarry().gStaticPageList.push_back(listed);
        EXPECT_EQ(convert(bytes, user, described), 0u);
        EXPECT_EQ(printed, "");
        const std::string text = body(output);
        EXPECT_EQ(text.substr(std::min(text.find("<flat>"), text.size())),
                  std::string(c.back) + "</MANUFACTURING>");
    }
}

// A template element that no field of its name is left for has no value the image could give it: the
// conversion is refused naming it, instead of answering 0 with the template's text.
TEST_F(BinaryToXmlTest, TemplateElementsWithoutAFieldOfTheirOwnAreRefused) {
    const std::string described = dir.file("described.xml");
    writeText(described,
              userDocument("<PAGE NAME=\"flat\" ID=\"0E10\"><BYTE NAME=\"lead\">00</BYTE>"
                           "<BYTE NAME=\"rep\" INDEX=\"0\">00</BYTE><BYTE NAME=\"rep\" INDEX=\"1\">00</BYTE>"
                           "<BYTE NAME=\"tail\">00</BYTE></PAGE>"));
    const std::string bytes = writeImage(makeImage({{0x0E10, {0x01, 0x11, 0x22, 0x03}}}));
    const char* templates[] = {
        "<flat><rep INDEX=\"5\">x</rep><rep INDEX=\"1\">0</rep></flat>", // an INDEX the page does not give
        "<flat><rep INDEX=\"1\">0</rep><rep INDEX=\"1\">0</rep></flat>", // one INDEX twice
        "<flat><rep>0</rep><rep>0</rep><rep>0</rep></flat>",             // more than the entries
        "<flat><lead>0</lead><tail>0</tail><lead>0</lead></flat>",       // a field given twice
    };
    for (const char* page : templates) {
        SCOPED_TRACE(page);
        const std::string user = dir.file("flat.xml");
        writeText(user, userDocument(page));
        pageengine::PAGE_RECORD listed;
        listed.name = "flat";
        pageengine::conversionCarry().gStaticPageList.push_back(listed);
        EXPECT_EQ(convert(bytes, user, described), 40u);
        const std::string name = std::string(page).find("lead") != std::string::npos ? "lead" : "rep";
        EXPECT_EQ(printed, "\nERROR : Element \"" + name + "\" has no place in page \"flat\".\n");
    }
}

TEST_F(BinaryToXmlTest, IsValidAgreesWithXmllint) {
    struct Case {
        const char* what;
        std::string document;
    };
    const Case cases[] = {
        {"the user document", readText(USER)},
        {"an unknown field", userDocument("<page1><nothing/></page1>")},
        {"a bad hexadecimal value", userDocument("<page1><count>XYZ</count></page1>")},
        {"fields out of order", userDocument("<page1><word>1</word><count>1</count></page1>")},
        {"an empty root", userDocument("")},
    };
    for (const Case& c : cases) {
        std::string path = dir.file("candidate.xml");
        writeText(path, c.document);
        pageengine::XmlDocPtr document = parseFile(path);
        EXPECT_EQ(pageengine::is_valid(document.get(), XSD.c_str()) == 6, xmllintAccepts(path, XSD)) << c.what;
    }
    pageengine::XmlDocPtr document = parseFile(USER);
    EXPECT_EQ(pageengine::is_valid(document.get(), XSD.c_str()), 6);
    EXPECT_EQ(pageengine::is_valid(nullptr, XSD.c_str()), 5);
    EXPECT_EQ(pageengine::is_valid(document.get(), nullptr), 1);
    EXPECT_EQ(pageengine::is_valid(document.get(), dir.file("none.xsd").c_str()), 1);
    EXPECT_EQ(pageengine::is_valid(document.get(), USER.c_str()), 3) << "a document that is not a schema";
}

// Cleaning up the engine leaves libxml2 usable: a schema compiled before still validates. In a child
// process, so that a hang ends in the alarm instead of the test run.
TEST_F(BinaryToXmlTest, SchemaParsedBeforeCleanupStillValidates) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(20);
        pageengine::XmlDocPtr schemaDocument(xmlReadFile(XSD.c_str(), nullptr, XML_PARSE_NONET));
        xmlSchemaParserCtxt* parser = xmlSchemaNewDocParserCtxt(schemaDocument.get());
        xmlSchema* schema = xmlSchemaParse(parser);
        pageengine::zelkor_CleanXmlParser();
        pageengine::XmlDocPtr document = parseFile(USER);
        xmlSchemaValidCtxt* validation = xmlSchemaNewValidCtxt(schema);
        int result = xmlSchemaValidateDoc(validation, document.get());
        xmlSchemaFreeValidCtxt(validation);
        xmlSchemaFree(schema);
        xmlSchemaFreeParserCtxt(parser);
        _exit(result == 0 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // What the cleanup does free: the engine's lists.
    EXPECT_EQ(pageengine::conversionCarry().gStaticPageList.size(), 2u);
    EXPECT_EQ(pageengine::zelkor_CleanXmlParser(), 0u);
    EXPECT_TRUE(pageengine::conversionCarry().gStaticPageList.empty());
}

} // namespace
